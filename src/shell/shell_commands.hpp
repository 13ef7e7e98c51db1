#pragma once
// The window shell's own commands ("shell:" names): window control, native dialogs, clipboard
// text, opener, updates, exit and restart. They run on the GUI thread (RunMode::Gui) and reach
// the window through the AppShell of the call's application.
#include <span>

#include "app/command.hpp"

namespace pallwyn::shell {

std::span<const Command> shell_commands();

}  // namespace pallwyn::shell
