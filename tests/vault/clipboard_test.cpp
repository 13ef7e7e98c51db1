#include "shell/clipboard.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "lib/gui_thread.hpp"

namespace pallwyn::vault {
namespace {

using shell::ClipboardTiming;
using shell::copy_to_clipboard_with_clear;

// Without a display (GTK never opened one) the copy fails at once with the reason.
TEST(TimedClipboardWithoutDisplay, FailsWithTheReason) {
  VoidResult r;
  std::thread([&] {
    gui::mark_gui_thread();
    r = copy_to_clipboard_with_clear("secret");
  }).join();
  ASSERT_FALSE(r);
  EXPECT_EQ(error_text(r.error()), "não foi possível copiar: no display");
}

}  // namespace
}  // namespace pallwyn::vault
