#pragma once
// The local keyboard's active layout and variant as the X server holds them (XKB group state and
// the "_XKB_RULES_NAMES" root-window property), read on the GUI thread.
#include <optional>

#include "rdp/keyboard_layout.hpp"

namespace pallwyn::shell {

// Blocks for at most a second while the GUI thread reads it; never call from the GUI thread.
// None on a display that is not X11 or without the property.
std::optional<rdp::XkbLayout> local_keyboard_layout();

}  // namespace pallwyn::shell
