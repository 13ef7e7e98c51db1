#pragma once
// Commands of the database tabs: opening, testing and closing sessions, switching database,
// running a statement and cancelling it, the schema listings, exports and scripts.
#include <span>

#include "app/command.hpp"

namespace pallwyn {

std::span<const Command> db_commands();

}  // namespace pallwyn
