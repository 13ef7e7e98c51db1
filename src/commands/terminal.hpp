#pragma once
// Commands of every terminal kind: the shared input commands and the openers.
#include <span>

#include "lib/dispatch.hpp"

namespace pallwyn {

std::span<const Command> terminal_commands();

}  // namespace pallwyn
