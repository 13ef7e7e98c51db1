#pragma once
// workspace_load, workspace_save, notes_load, notes_save.
#include <span>

#include "app/command.hpp"

namespace pallwyn {

std::span<const Command> workspace_commands();

}  // namespace pallwyn
