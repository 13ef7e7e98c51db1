#pragma once
// workspace_load, workspace_save, notes_load, notes_save.
#include <span>

#include "lib/dispatch.hpp"

namespace pallwyn {

std::span<const Command> workspace_commands();

}  // namespace pallwyn
