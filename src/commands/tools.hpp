#pragma once
// Network tool commands: tool_resolve, tool_ping, tool_port_check, tool_port_cancel,
// tool_net_scan, tool_mtr_probe, tool_reverse_dns, pick_screen_color, tool_sound_read.
#include <span>

#include "app/command.hpp"

namespace pallwyn {

std::span<const Command> tool_commands();

}  // namespace pallwyn
