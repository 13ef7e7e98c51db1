#pragma once
// The GTK file dialogs the program opens, found by their title and answered with xdotool's keys
// as a user would type them.
#include <gtest/gtest.h>

#include <string>

namespace pallwyn::test {

// The visible window whose title starts with `title`, or "".
std::string window_titled(const std::string& title);

// Answers the GTK file dialog whose title starts with `title`: types `path` into its location
// field when given (an open dialog), then confirms with Enter (a save dialog proposes the name).
// Keys that reach a dialog still being mapped are lost, so it is answered again until it goes.
::testing::AssertionResult answer_file_dialog(const std::string& title, const std::string& path);

}  // namespace pallwyn::test
