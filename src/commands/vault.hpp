#pragma once
// Commands of the vault: lifecycle and connection secrets.
#include <span>

#include "app/command.hpp"

namespace pallwyn {

std::span<const Command> vault_commands();

}  // namespace pallwyn
