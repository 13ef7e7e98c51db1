#include "mcp/jsonrpc.hpp"

#include <array>

#include "app/state.hpp"
#include "lib/crash.hpp"
#include "lib/ids.hpp"
#include "mcp/state.hpp"

namespace pallwyn::mcp {
namespace {

constexpr std::array<std::string_view, 3> kVersions = {"2025-06-18", "2025-03-26", "2024-11-05"};

// Texts for the client's model: sent as written, never translated.
constexpr std::string_view kVaultLocked =
    "O cofre do Pallwyn está bloqueado. Peça ao usuário para desbloquear (senha mestre) e tente "
    "de novo.";
constexpr std::string_view kNotRelayed = "O Pallwyn não conseguiu repassar o pedido à interface.";
constexpr std::string_view kNoAnswer = "Sem resposta do usuário no Pallwyn (tempo esgotado).";

const Json* member(const Json& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

Json tool_result(std::string_view text, bool is_error) {
  Json content = Json::array();
  Json item = Json::object();
  item["type"] = "text";
  item["text"] = std::string(text);
  content.push_back(std::move(item));
  Json out = Json::object();
  out["content"] = std::move(content);
  out["isError"] = is_error;
  return out;
}

Json initialize(const Json* params, const AppHandle& app) {
  std::string version(kVersions[0]);
  if (const Json* asked = params ? member(*params, "protocolVersion") : nullptr;
      asked && asked->is_string()) {
    for (auto v : kVersions) {
      if (asked->get_ref<const std::string&>() == v) version = v;
    }
  }
  std::optional<std::string> client;
  if (const Json* info = params ? member(*params, "clientInfo") : nullptr) {
    if (const Json* name = member(*info, "name"); name && name->is_string()) {
      client = name->get<std::string>();
    }
  }
  Json instructions = nullptr;
  {
    auto& st = mcp_state();
    std::lock_guard lock(st.mutex);
    st.status.client = client;
    if (st.server) instructions = st.server->instructions;
  }
  emit_status(app);
  Json result = Json::object();
  result["protocolVersion"] = version;
  result["capabilities"] = {{"tools", {{"listChanged", false}}}};
  Json server = Json::object();
  server["name"] = "pallwyn";
  server["title"] = "Pallwyn";
  server["version"] = std::string(kProgramVersion);
  result["serverInfo"] = std::move(server);
  result["instructions"] = std::move(instructions);
  return result;
}

Json list_tools() {
  auto& st = mcp_state();
  std::lock_guard lock(st.mutex);
  if (!st.server) return {{"tools", Json::array()}};
  return {{"tools", st.server->tools}};
}

void forget(const std::string& call_id) {
  CallSlot slot;  // dropped after the lock
  auto& st = mcp_state();
  std::lock_guard lock(st.mutex);
  if (auto it = st.pending.find(call_id); it != st.pending.end()) {
    slot = std::move(it->second);
    st.pending.erase(it);
  }
}

asio::awaitable<Json> call_tool(const Json* params, AppHandle app, std::chrono::milliseconds wait) {
  std::string name;
  if (const Json* n = params ? member(*params, "name") : nullptr; n && n->is_string()) {
    name = n->get<std::string>();
  }
  Json arguments = Json::object();
  if (const Json* a = params ? member(*params, "arguments") : nullptr) arguments = *a;

  bool unlocked = false;
  {
    auto guard = co_await app->state->vault.mutex.lock();
    unlocked = app->state->vault.unlocked != nullptr;
  }
  if (!unlocked) co_return tool_result(kVaultLocked, true);

  const std::string call_id = random_uuid_v4();
  auto slot = std::make_shared<runtime::OneShot<CallResult>>();
  Json client = nullptr;
  {
    auto& st = mcp_state();
    std::lock_guard lock(st.mutex);
    st.pending[call_id] = slot;
    if (st.status.client) client = *st.status.client;
  }
  if (!app->shell) {
    forget(call_id);
    co_return tool_result(kNotRelayed, true);
  }
  Json event = Json::object();
  event["callId"] = call_id;
  event["name"] = name;
  event["arguments"] = std::move(arguments);
  event["client"] = std::move(client);
  app->shell->emit("mcp://call", std::move(event));

  auto answer = co_await slot->wait(wait);
  if (!answer) {
    forget(call_id);
    co_return tool_result(kNoAnswer, true);
  }
  co_return tool_result(answer->text, answer->is_error);
}

}  // namespace

Json jsonrpc_result(const Json& id, Json result) {
  Json out = Json::object();
  out["jsonrpc"] = "2.0";
  out["id"] = id;
  out["result"] = std::move(result);
  return out;
}

Json jsonrpc_error(const Json& id, RpcCode code, std::string_view message) {
  Json error = Json::object();
  error["code"] = static_cast<int>(code);
  error["message"] = std::string(message);
  Json out = Json::object();
  out["jsonrpc"] = "2.0";
  out["id"] = id;
  out["error"] = std::move(error);
  return out;
}

asio::awaitable<std::optional<Json>> dispatch_jsonrpc(Json message, AppHandle app,
                                                      std::chrono::milliseconds wait) {
  const Json* id = member(message, "id");
  if (!id) co_return std::nullopt;
  const Json* method = member(message, "method");
  if (!method && (member(message, "result") || member(message, "error"))) co_return std::nullopt;
  if (!method || !method->is_string()) {
    co_return jsonrpc_error(*id, RpcCode::InvalidRequest,
                            "invalid request: the method must be a string");
  }
  const Json* params = member(message, "params");
  const std::string& name = method->get_ref<const std::string&>();
  if (name == "initialize") co_return jsonrpc_result(*id, initialize(params, app));
  if (name == "ping") co_return jsonrpc_result(*id, Json::object());
  if (name == "tools/list") co_return jsonrpc_result(*id, list_tools());
  if (name == "tools/call") {
    Json result = co_await call_tool(params, app, wait);
    co_return jsonrpc_result(*id, std::move(result));
  }
  if (name == "resources/list") co_return jsonrpc_result(*id, {{"resources", Json::array()}});
  if (name == "prompts/list") co_return jsonrpc_result(*id, {{"prompts", Json::array()}});
  co_return jsonrpc_error(*id, RpcCode::MethodNotFound, "method not found: " + name);
}

}  // namespace pallwyn::mcp
