#pragma once
// The assistant's remote commands: ai_exec, ai_exec_cancel, ai_close_all.
#include <span>

#include "app/command.hpp"

namespace pallwyn {

std::span<const Command> remote_exec_commands();

}  // namespace pallwyn
