#pragma once
// AI provider and MCP server commands: ai_request, ai_key_save, ai_key_status, ai_audit,
// ai_audit_path, mcp_config, mcp_claude_desktop_config, mcp_start, mcp_stop, mcp_status,
// mcp_respond.
#include <span>

#include "app/command.hpp"

namespace pallwyn {

std::span<const Command> ai_commands();

}  // namespace pallwyn
