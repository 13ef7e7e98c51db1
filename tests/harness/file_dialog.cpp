#include "harness/file_dialog.hpp"

#include <chrono>

#include "harness/sshd_harness.hpp"
#include "harness/test_app.hpp"

namespace pallwyn::test {
namespace {

constexpr const char* kXdotool = "/usr/bin/xdotool";

}  // namespace

std::string window_titled(const std::string& title) {
  std::string out;
  run_program({kXdotool, "search", "--onlyvisible", "--name", "^" + title}, &out);
  const auto nl = out.find('\n');
  return nl == std::string::npos ? std::string() : out.substr(0, nl);
}

::testing::AssertionResult answer_file_dialog(const std::string& title, const std::string& path) {
  std::string id;
  if (!eventually([&] { return !(id = window_titled(title)).empty(); }, std::chrono::seconds(60),
                  kProgramPoll))
    return ::testing::AssertionFailure() << "no dialog titled " << title;
  for (int attempt = 0; attempt < 3; ++attempt) {
    run_program({kXdotool, "windowfocus", "--sync", id});
    if (!path.empty()) {
      run_program({kXdotool, "key", "--clearmodifiers", "ctrl+l"});
      run_program({kXdotool, "key", "--clearmodifiers", "ctrl+a"});
      run_program({kXdotool, "type", "--delay", "20", path});
    }
    run_program({kXdotool, "key", "--clearmodifiers", "Return"});
    if (eventually([&] { return window_titled(title).empty(); }, std::chrono::seconds(15),
                   kProgramPoll))
      return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "the dialog " << title << " stayed open";
}

}  // namespace pallwyn::test
