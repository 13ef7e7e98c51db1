#include "mcp/state.hpp"

namespace pallwyn::mcp {

Json status_to_json(const McpStatus& s) {
  Json out = Json::object();
  out["running"] = s.running;
  out["port"] = s.port ? Json(*s.port) : Json(nullptr);
  out["client"] = s.client ? Json(*s.client) : Json(nullptr);
  out["lastSeen"] = s.last_seen ? Json(*s.last_seen) : Json(nullptr);
  out["error"] = s.error ? Json(*s.error) : Json(nullptr);
  out["portHeldBy"] = s.port_held_by ? Json(*s.port_held_by) : Json(nullptr);
  return out;
}

McpState& mcp_state() {
  // Never destroyed: a listener still held at exit must not outlive its runtime in a static
  // destructor.
  static McpState* state = new McpState;
  return *state;
}

McpStatus status_copy() {
  auto& st = mcp_state();
  std::lock_guard lock(st.mutex);
  return st.status;
}

bool emit_status(const AppHandle& app) {
  Json payload = status_to_json(status_copy());
  if (!app || !app->shell) return false;
  app->shell->emit("mcp://status", std::move(payload));
  return true;
}

std::optional<std::uint16_t> replace_running_token(const std::string& token) {
  auto& st = mcp_state();
  std::lock_guard lock(st.mutex);
  if (!st.server) return std::nullopt;
  st.server->token = token;
  return st.server->port;
}

}  // namespace pallwyn::mcp
