#pragma once
// Every page call enters dispatch_command: exact name match over one table, then the
// command runs inline on the GUI thread or as a task on the runtime, answered exactly once.
#include <asio/awaitable.hpp>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "json/json.hpp"
#include "lib/app.hpp"
#include "lib/args.hpp"
#include "lib/error.hpp"

namespace pallwyn {

// The answer handle of one call. Implementations answer once; later answers are dropped.
class Reply {
 public:
  virtual ~Reply() = default;
  virtual void resolve(Json value) = 0;
  virtual void reject(std::string text) = 0;
};
using ReplyPtr = std::shared_ptr<Reply>;

struct CommandCall {
  std::string name;
  Json args;  // an object (anything else reads as an object without members)
  ReplyPtr reply;
  AppHandle app;
};

enum class RunMode { Inline, Task, TaskBlocking };

using InlineHandler = std::function<Result<Json>(const AppHandle&, Args&)>;
using TaskHandler = std::function<asio::awaitable<Result<Json>>(AppHandle, Args)>;

struct Command {
  std::string_view name;
  RunMode mode;
  InlineHandler run_inline;  // for Inline
  TaskHandler run_task;      // for Task and TaskBlocking
};

// The command of that exact name, or null. Allocates nothing.
const Command* find_command(std::string_view name);

// Returns false, answering nothing, when the name is not a command.
bool dispatch_command(CommandCall call);

// Runs one command the way its mode says and answers the call once; a stray exception
// becomes an error answer and a crash-log record.
void run_command(const Command& command, CommandCall call);

// The text the window shell answers for a name that was not handled.
std::string command_not_found_text(std::string_view name);

}  // namespace pallwyn
