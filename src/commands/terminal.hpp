#pragma once
// Commands of every terminal kind: the shared input commands and the openers.
#include <span>

#include "app/command.hpp"

namespace pallwyn {

std::span<const Command> terminal_commands();

}  // namespace pallwyn
