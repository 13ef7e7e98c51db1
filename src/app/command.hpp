#pragma once
// What a command is and how a page call reaches it: the contract between the command lists
// (commands/), the window shell that receives the calls and the dispatch that runs them.
#include <asio/awaitable.hpp>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "app/args.hpp"
#include "json/json.hpp"
#include "lib/error.hpp"

namespace pallwyn {

// An answer already written as JSON text: a large answer (a folder of 100,000 entries) is
// written straight into one buffer, without a tree of values on the way.
struct JsonText {
  std::string text;
};

// The answer handle of one call. Implementations answer once; later answers are dropped.
class Reply {
 public:
  virtual ~Reply() = default;
  virtual void resolve(Json value) = 0;
  virtual void reject(std::string text) = 0;
  // A failure with its kind; answers that carry no kind give its text alone.
  virtual void reject_error(const AppError& error) { reject(error_text(error)); }
  // The answer may hold a secret: its texts are wiped once sent.
  virtual void carry_secrets() {}
  // Replies that send text send it as it is; the others get the value it holds.
  virtual void resolve_text(JsonText answer);
};
using ReplyPtr = std::shared_ptr<Reply>;

struct CommandCall {
  std::string name;
  Json args;  // an object (anything else reads as an object without members)
  ReplyPtr reply;
  AppHandle app;
};

// Inline: answered at once on the thread that received the call. Task: a coroutine on the
// runtime. Gui: started on the GUI thread, answered through the reply, now or later (a dialog);
// an error it returns is the answer.
enum class RunMode { Inline, Task, Gui };

using InlineHandler = std::function<Result<Json>(const AppHandle&, Args&)>;
using TaskHandler = std::function<asio::awaitable<Result<Json>>(AppHandle, Args)>;
using TextTaskHandler = std::function<asio::awaitable<Result<JsonText>>(AppHandle, Args)>;
using GuiHandler = std::function<VoidResult(const AppHandle&, const Args&, ReplyPtr&)>;

// Vault: the call takes its turn behind the vault calls sent before it, so the vault sees
// them in the order the page sent them (an unlock then a lock must end locked).
enum class Lane { Free, Vault };

struct Command {
  std::string_view name;
  RunMode mode;
  InlineHandler run_inline;  // for Inline
  TaskHandler run_task;      // for Task
  // Arguments or answer hold passwords or keys: both are wiped when dropped.
  bool carries_secrets = false;
  Lane lane = Lane::Free;
  GuiHandler run_gui = {};  // for Gui
  // For Task, in place of run_task: a large answer, written as text and sent over the page's
  // call connection (see socket_call_names).
  TextTaskHandler run_text_task = {};
};

// The text the window shell answers for a name that was not handled.
std::string command_not_found_text(std::string_view name);
// That text as an error of kind UnknownCommand.
AppError command_not_found_error(std::string_view name);

}  // namespace pallwyn
