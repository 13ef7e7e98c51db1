// Each end-to-end test process gets an X display of its own, so that the real window it drives
// takes no keys, pointer, focus or clipboard from the windows of tests running beside it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "harness/rdp_harness.hpp"
#include "harness/x_input.hpp"

namespace pallwyn::test {
namespace {

// A new X server puts the pointer in the middle of the screen, where the window opens, and a
// test that drove the pointer leaves it where it was last: pages would change under a pointer
// that never moves (a tooltip left standing, a desktop tab sent a move). Each test starts with
// it outside the window, until the test moves it.
class ParkPointer : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { park_pointer(); }
};

class OwnDisplay : public ::testing::Environment {
 public:
  void SetUp() override {
    display_ = std::make_unique<XvfbDisplay>();
    if (!display_->ok()) return;
    ::setenv("DISPLAY", display_->display().c_str(), 1);
    ::testing::UnitTest::GetInstance()->listeners().Append(new ParkPointer);
  }
  void TearDown() override { display_.reset(); }

 private:
  std::unique_ptr<XvfbDisplay> display_;
};

[[maybe_unused]] ::testing::Environment* const kOwnDisplay =
    ::testing::AddGlobalTestEnvironment(new OwnDisplay);

}  // namespace
}  // namespace pallwyn::test
