#pragma once
// Commands of the vault: lifecycle and connection secrets.
#include <span>

#include "lib/dispatch.hpp"

namespace pallwyn {

std::span<const Command> vault_commands();

}  // namespace pallwyn
