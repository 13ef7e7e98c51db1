#include "program/dispatch.hpp"

#include <asio/co_spawn.hpp>
#include <exception>
#include <unordered_map>
#include <vector>

#include "commands/registry.hpp"
#include "lib/crash.hpp"
#include "runtime/runtime.hpp"

namespace pallwyn {
namespace {

using CommandIndex = std::unordered_map<std::string_view, const Command*>;

// Built once from every area's list; read-only afterwards.
const CommandIndex& command_index() {
  static const CommandIndex index = [] {
    CommandIndex map;
    for (auto list : all_command_lists())
      for (const auto& cmd : list) map.emplace(cmd.name, &cmd);
    return map;
  }();
  return index;
}

void answer(const ReplyPtr& reply, Result<Json> result) {
  if (result) {
    reply->resolve(std::move(*result));
  } else {
    reply->reject(error_text(result.error()));
  }
}

std::string stray_exception_text(std::string_view command, std::exception_ptr e) {
  std::string what = "unknown exception";
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    what = ex.what();
  } catch (...) {
  }
  write_crash_record(std::string("command ") + std::string(command), what);
  return std::string(command) + ": " + what;
}

asio::awaitable<void> run_task(const Command* cmd, AppHandle app, Args args, ReplyPtr reply) {
  std::exception_ptr stray;
  try {
    answer(reply, co_await cmd->run_task(app, std::move(args)));
  } catch (...) {
    stray = std::current_exception();
  }
  if (stray) reply->reject(stray_exception_text(cmd->name, stray));
}

}  // namespace

const Command* find_command(std::string_view name) {
  const auto& index = command_index();
  auto it = index.find(name);
  return it == index.end() ? nullptr : it->second;
}

bool dispatch_command(CommandCall call) {
  const Command* cmd = find_command(call.name);
  if (!cmd) return false;
  run_command(*cmd, std::move(call));
  return true;
}

void run_command(const Command& command, CommandCall call) {
  const Command* cmd = &command;
  Args args(call.name, std::move(call.args), call.app);
  if (cmd->mode == RunMode::Inline) {
    try {
      answer(call.reply, cmd->run_inline(call.app, args));
    } catch (...) {
      call.reply->reject(stray_exception_text(cmd->name, std::current_exception()));
    }
    return;
  }
  auto& runtime = *call.app->runtime;
  runtime.spawn(run_task(cmd, call.app, std::move(args), std::move(call.reply)));
}

}  // namespace pallwyn
