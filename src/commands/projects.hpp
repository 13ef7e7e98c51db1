#pragma once
// export_projects, import_peek, import_file, startup_open_connection, create_desktop_shortcut.
#include <span>

#include "app/command.hpp"

namespace pallwyn {

std::span<const Command> project_commands();

}  // namespace pallwyn
