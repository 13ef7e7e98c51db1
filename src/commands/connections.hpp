#pragma once
// What this computer offers for local connections: serial_ports, local_shells, wsl_list.
#include <span>

#include "app/command.hpp"

namespace pallwyn {

std::span<const Command> connection_commands();

}  // namespace pallwyn
