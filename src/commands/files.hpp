#pragma once
// Commands of remote file sessions: connecting, listing, file operations, walks, transfers.
#include <span>

#include "app/command.hpp"

namespace pallwyn {

std::span<const Command> files_commands();

}  // namespace pallwyn
