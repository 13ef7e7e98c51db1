#pragma once
// Runs a registered command by name for code inside the back end (tool calls, relays) without
// depending on the dispatch that implements it; reached through AppContext::commands.
#include <asio/awaitable.hpp>
#include <string>

#include "json/json.hpp"
#include "lib/error.hpp"

namespace pallwyn {

class CommandRunner {
 public:
  virtual ~CommandRunner() = default;
  // Runs the command as a page call would (its mode, lane and argument rules) and answers what
  // the page would get: the value, or the answer's error text as a message; an unknown name
  // answers "Command <name> not found". Inline and Gui commands run on the GUI thread once
  // there is a window. Resumes on the caller's executor. Any thread.
  virtual asio::awaitable<Result<Json>> run(std::string name, Json args) = 0;
};

}  // namespace pallwyn
