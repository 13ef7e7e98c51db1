#include "program/dispatch.hpp"

#include <asio/bind_executor.hpp>
#include <asio/co_spawn.hpp>
#include <exception>
#include <unordered_map>
#include <vector>

#include "app/state.hpp"
#include "commands/registry.hpp"
#include "lib/crash.hpp"
#include "lib/gui_thread.hpp"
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
    reply->reject_error(result.error());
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

// `turn` is the call's place in its lane, held until the call is answered.
asio::awaitable<void> run_task(const Command* cmd, AppHandle app, Args args, ReplyPtr reply,
                               runtime::AsyncMutex::Guard turn) {
  std::exception_ptr stray;
  try {
    if (cmd->run_text_task) {
      auto text = co_await cmd->run_text_task(app, std::move(args));
      if (text) {
        reply->resolve_text(std::move(*text));
      } else {
        reply->reject_error(text.error());
      }
    } else {
      answer(reply, co_await cmd->run_task(app, std::move(args)));
    }
  } catch (...) {
    stray = std::current_exception();
  }
  if (stray) reply->reject(stray_exception_text(cmd->name, stray));
  turn.unlock();
}

}  // namespace

const Command* find_command(std::string_view name) {
  const auto& index = command_index();
  auto it = index.find(name);
  return it == index.end() ? nullptr : it->second;
}

std::vector<std::string> socket_call_names() {
  std::vector<std::string> names;
  for (auto list : all_command_lists())
    for (const auto& cmd : list)
      if (cmd.carries_secrets || cmd.lane == Lane::Vault || cmd.run_text_task)
        names.emplace_back(cmd.name);
  return names;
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
  if (cmd->carries_secrets) {
    args.wipe_when_dropped();
    call.reply->carry_secrets();
  }
  if (cmd->mode == RunMode::Gui) {
    auto start = [cmd, app = call.app, args = std::move(args), reply = call.reply]() mutable {
      ReplyPtr keep = reply;  // answers an error even when the handler took the reply
      try {
        auto started = cmd->run_gui(app, args, reply);
        if (!started) keep->reject_error(started.error());
      } catch (...) {
        keep->reject(stray_exception_text(cmd->name, std::current_exception()));
      }
    };
    if (gui::on_gui_thread()) {
      start();
    } else {
      gui::post(std::move(start));
    }
    return;
  }
  if (cmd->mode == RunMode::Inline) {
    try {
      answer(call.reply, cmd->run_inline(call.app, args));
    } catch (...) {
      call.reply->reject(stray_exception_text(cmd->name, std::current_exception()));
    }
    return;
  }
  auto& runtime = *call.app->runtime;
  if (cmd->lane == Lane::Vault && call.app->state) {
    // The place in the lane is taken here, on the thread that receives the calls in the order
    // they were sent; the task starts once the calls before it have been answered.
    auto start = [cmd, app = call.app, args = std::move(args), reply = std::move(call.reply)](
                     std::error_code, runtime::AsyncMutex::Guard turn) mutable {
      app->runtime->spawn(run_task(cmd, app, std::move(args), std::move(reply), std::move(turn)));
    };
    call.app->state->vault.order.async_lock(
        asio::bind_executor(runtime.executor(), std::move(start)));
    return;
  }
  runtime.spawn(run_task(cmd, call.app, std::move(args), std::move(call.reply), {}));
}

}  // namespace pallwyn
