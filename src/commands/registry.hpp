#pragma once
// Every area's command list; adding an area means adding its list here.
#include <array>
#include <span>

#include "app/command.hpp"
#include "commands/ai.hpp"
#include "commands/connections.hpp"
#include "commands/db.hpp"
#include "commands/desktop.hpp"
#include "commands/disk.hpp"
#include "commands/files.hpp"
#include "commands/health.hpp"
#include "commands/local.hpp"
#include "commands/projects.hpp"
#include "commands/remote_exec.hpp"
#include "commands/ssh.hpp"
#include "commands/terminal.hpp"
#include "commands/text.hpp"
#include "commands/tools.hpp"
#include "commands/tunnels.hpp"
#include "commands/vault.hpp"
#include "commands/vault_items.hpp"
#include "commands/web.hpp"
#include "commands/workspace.hpp"
#include "shell/shell_commands.hpp"

namespace pallwyn {

std::span<const Command> app_commands();

inline auto all_command_lists() {
  return std::array{
      app_commands(),          workspace_commands(), connection_commands(),  vault_commands(),
      ssh_commands(),          terminal_commands(),  files_commands(),       local_commands(),
      project_commands(),      text_commands(),      vault_item_commands(),  desktop_commands(),
      tunnel_commands(),       db_commands(),        tool_commands(),        disk_commands(),
      ai_commands(),           web_commands(),       remote_exec_commands(), health_commands(),
      shell::shell_commands(),
  };
}

}  // namespace pallwyn
