#pragma once
// Commands of the vault's password items, folders, authenticator codes and timed copies.
#include <span>

#include "app/command.hpp"

namespace pallwyn {

std::span<const Command> vault_item_commands();

}  // namespace pallwyn
