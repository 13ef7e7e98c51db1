#include "commands/ai.hpp"

#include <array>

#include "ai/audit.hpp"
#include "ai/request.hpp"
#include "app/state.hpp"
#include "json/record.hpp"
#include "mcp/config.hpp"
#include "mcp/server.hpp"
#include "mcp/state.hpp"
#include "text/utf8.hpp"

namespace pallwyn {
namespace {

Result<ai::AiProvider> read_provider(const json::Value& v) {
  static constexpr auto kTags = json::make_tags<ai::AiProvider>(
      "AiProvider", {{"anthropic", ai::AiProvider::Anthropic}, {"openai", ai::AiProvider::OpenAi}});
  return kTags(v);
}

Result<mcp::CallResult> read_call_result(const json::Value& v) {
  return json::read_record<mcp::CallResult>(
      v, "CallResult", json::Form::Object, json::required("text", &mcp::CallResult::text),
      json::with_default("isError", &mcp::CallResult::is_error, false));
}

asio::awaitable<Result<Json>> ai_request(AppHandle app, Args args) {
  auto provider = args.record("provider", read_provider);
  if (!provider) co_return fail(provider.error());
  auto base = args.string("baseUrl");
  if (!base) co_return fail(base.error());
  auto body = args.value("body");
  if (!body) co_return fail(body.error());
  auto beta = args.opt_string("beta");
  if (!beta) co_return fail(beta.error());
  auto request_id = args.opt_string("requestId");
  if (!request_id) co_return fail(request_id.error());
  ai::AiRequest request{*provider, std::move(*base), std::move(*body), std::move(*beta),
                        request_id->value_or("")};
  // Passed, not defaulted: GCC 12 leaves a coroutine's defaulted parameter unbuilt in its frame.
  ai::AiRequestOptions options;
  co_return co_await ai::ai_request(std::move(app), std::move(request), std::move(options));
}

Result<Json> ai_cancel(const AppHandle& app, Args& args) {
  auto id = args.string("requestId");
  if (!id) return fail(id.error());
  ai::ai_cancel(*app->state, *id);
  return Json(nullptr);
}

asio::awaitable<Result<Json>> ai_key_save(AppHandle app, Args args) {
  auto provider = args.record("provider", read_provider);
  if (!provider) co_return fail(provider.error());
  auto base = args.string("baseUrl");
  if (!base) co_return fail(base.error());
  auto key = args.secret("key");
  if (!key) co_return fail(key.error());
  auto saved =
      co_await ai::ai_key_save(std::move(app), *provider, std::move(*base), std::move(*key));
  if (!saved) co_return fail(saved.error());
  co_return Json(nullptr);
}

// {"stored", "provider" (null when unbound), "origin", "matches"}: never the key.
asio::awaitable<Result<Json>> ai_key_status(AppHandle app, Args args) {
  auto provider = args.record("provider", read_provider);
  if (!provider) co_return fail(provider.error());
  auto base = args.string("baseUrl");
  if (!base) co_return fail(base.error());
  auto status = co_await ai::ai_key_status(std::move(app), *provider, std::move(*base));
  if (!status) co_return fail(status.error());
  Json out = Json::object();
  out["stored"] = status->stored;
  out["provider"] = status->bound_provider
                        ? Json(std::string(ai::provider_text(*status->bound_provider)))
                        : Json(nullptr);
  out["origin"] = status->bound_origin;
  out["matches"] = status->matches;
  co_return out;
}

asio::awaitable<Result<Json>> ai_audit(AppHandle app, Args args) {
  auto entry = args.value("entry");
  if (!entry) co_return fail(entry.error());
  auto done = co_await ai::ai_audit(std::move(app), std::move(*entry));
  if (!done) co_return fail(done.error());
  co_return Json(nullptr);
}

Result<Json> ai_audit_path(const AppHandle& app, Args&) {
  return Json(utf8_lossy(ai::audit_path(app->state->data_dir).string()));
}

asio::awaitable<Result<Json>> mcp_config(AppHandle app, Args args) {
  auto port = args.number<std::uint16_t>("port");
  if (!port) co_return fail(port.error());
  auto regenerate = args.boolean("regenerate");
  if (!regenerate) co_return fail(regenerate.error());
  co_return co_await mcp::mcp_config(std::move(app), *port, *regenerate);
}

Result<Json> mcp_claude_desktop_config(const AppHandle&, Args&) {
  return mcp::claude_desktop_config(mcp::config_dir_inputs_from_environment());
}

asio::awaitable<Result<Json>> mcp_start(AppHandle app, Args args) {
  auto port = args.number<std::uint16_t>("port");
  if (!port) co_return fail(port.error());
  auto tools = args.get<std::vector<Json>>("tools");
  if (!tools) co_return fail(tools.error());
  auto instructions = args.string("instructions");
  if (!instructions) co_return fail(instructions.error());
  Json list = Json::array();
  for (auto& t : *tools) list.push_back(std::move(t));
  auto started =
      co_await mcp::mcp_start(std::move(app), *port, std::move(list), std::move(*instructions));
  if (!started) co_return fail(started.error());
  co_return Json(nullptr);
}

Result<Json> mcp_stop(const AppHandle& app, Args&) {
  mcp::mcp_stop_server(app);
  return Json(nullptr);
}

Result<Json> mcp_status(const AppHandle&, Args&) { return mcp::status_to_json(mcp::status_copy()); }

Result<Json> mcp_respond(const AppHandle&, Args& args) {
  auto id = args.string("callId");
  if (!id) return fail(id.error());
  auto result = args.record("result", read_call_result);
  if (!result) return fail(result.error());
  mcp::mcp_respond(*id, std::move(*result));
  return Json(nullptr);
}

}  // namespace

std::span<const Command> ai_commands() {
  static const std::array<Command, 12> commands = {{
      {"ai_request", RunMode::Task, {}, ai_request},
      {"ai_cancel", RunMode::Inline, ai_cancel, {}},
      {"ai_key_save", RunMode::Task, {}, ai_key_save, true, Lane::Vault},
      {"ai_key_status", RunMode::Task, {}, ai_key_status, false, Lane::Vault},
      {"ai_audit", RunMode::Task, {}, ai_audit},
      {"ai_audit_path", RunMode::Inline, ai_audit_path, {}},
      {"mcp_config", RunMode::Task, {}, mcp_config, true},
      {"mcp_claude_desktop_config", RunMode::Inline, mcp_claude_desktop_config, {}},
      {"mcp_start", RunMode::Task, {}, mcp_start},
      {"mcp_stop", RunMode::Inline, mcp_stop, {}},
      {"mcp_status", RunMode::Inline, mcp_status, {}},
      {"mcp_respond", RunMode::Inline, mcp_respond, {}},
  }};
  return commands;
}

}  // namespace pallwyn
