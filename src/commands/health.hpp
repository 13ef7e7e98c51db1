#pragma once
// Server health commands: health_sample, health_close.
#include <span>

#include "app/command.hpp"

namespace pallwyn {

std::span<const Command> health_commands();

}  // namespace pallwyn
