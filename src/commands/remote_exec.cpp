#include "commands/remote_exec.hpp"

#include <array>

#include "app/state.hpp"
#include "commands/target.hpp"
#include "records/connection.hpp"
#include "remote_exec/ai_exec.hpp"

namespace pallwyn {
namespace {

asio::awaitable<Result<Json>> ai_exec(AppHandle app, Args args) {
  auto id = args.string("execId");
  if (!id) co_return fail(id.error());
  auto target = read_target(args);
  if (!target) co_return fail(target.error());
  auto command = args.string("command");
  if (!command) co_return fail(command.error());
  auto timeout = args.number<std::uint64_t>("timeoutMs");
  if (!timeout) co_return fail(timeout.error());
  auto out = co_await remote_exec::ai_exec(
      app, remote_exec::AiExecRequest(std::move(*id), std::move(target->connection),
                                      std::move(target->secret), std::move(*command), *timeout));
  if (!out) co_return fail(out.error());
  co_return ssh::to_json(*out);
}

Result<Json> ai_exec_cancel(const AppHandle& app, Args& args) {
  auto id = args.string("execId");
  if (!id) return fail(id.error());
  remote_exec::ai_exec_cancel(*app->state, *id);
  return Json(nullptr);
}

asio::awaitable<Result<Json>> ai_close_all(AppHandle app, Args) {
  remote_exec::ai_stop_all(*app->state);
  co_return Json(nullptr);
}

}  // namespace

std::span<const Command> remote_exec_commands() {
  // ai_exec carries a secret, and its command and output are wiped with it.
  static const std::array<Command, 3> commands = {{
      {"ai_exec", RunMode::Task, {}, ai_exec, true},
      {"ai_exec_cancel", RunMode::Inline, ai_exec_cancel, {}},
      {"ai_close_all", RunMode::Task, {}, ai_close_all},
  }};
  return commands;
}

}  // namespace pallwyn
