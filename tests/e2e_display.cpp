// Each end-to-end test process gets an X display of its own, so that the real window it drives
// takes no keys, pointer, focus or clipboard from the windows of tests running beside it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "harness/rdp_harness.hpp"

namespace pallwyn::test {
namespace {

class OwnDisplay : public ::testing::Environment {
 public:
  void SetUp() override {
    display_ = std::make_unique<XvfbDisplay>();
    if (display_->ok()) ::setenv("DISPLAY", display_->display().c_str(), 1);
  }
  void TearDown() override { display_.reset(); }

 private:
  std::unique_ptr<XvfbDisplay> display_;
};

[[maybe_unused]] ::testing::Environment* const kOwnDisplay =
    ::testing::AddGlobalTestEnvironment(new OwnDisplay);

}  // namespace
}  // namespace pallwyn::test
