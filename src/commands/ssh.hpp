#pragma once
// Commands of SSH trust and authentication prompts: host keys, host CAs, keyboard-interactive.
#include <span>

#include "app/command.hpp"

namespace pallwyn {

std::span<const Command> ssh_commands();

}  // namespace pallwyn
