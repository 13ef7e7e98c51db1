#pragma once
// Disk usage commands: disk_scan, disk_cancel, disk_drives, disk_root, disk_children,
// disk_files, disk_top_files, disk_close.
#include <span>

#include "app/command.hpp"

namespace pallwyn {

std::span<const Command> disk_commands();

}  // namespace pallwyn
