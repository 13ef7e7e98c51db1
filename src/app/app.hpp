#pragma once
// The application handle every command receives: the shared state and what the back end
// may ask of the window shell. The shell implements AppShell; modules never include shell/.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/channel.hpp"
#include "json/json.hpp"

namespace pallwyn {

struct AppState;
namespace runtime {
class Runtime;
}
namespace shell {
class WindowShell;
}

class AppShell {
 public:
  virtual ~AppShell() = default;
  // Event to the main view only. Any thread.
  virtual void emit(std::string_view event, Json payload) = 0;
  // The channel the page created under this id. Any thread.
  virtual ChannelPtr channel(std::uint64_t id) = 0;
  // Window `main`. Any thread; visibility is false when it cannot be asked.
  virtual void show_main_window() = 0;
  virtual bool main_window_visible() = 0;
  // Ends the event loop and the process with this status. Any thread.
  virtual void exit(int status) = 0;
  // The window itself, for the commands of the floors that know its type (the shell's own and
  // the web views'); null for a shell without a window, as in tests.
  virtual shell::WindowShell* window_shell() { return nullptr; }
  // How the window draws, chosen at start-up: {"state", "webgl", "renderer"}; null when the
  // shell has no view. GUI thread.
  virtual Json drawing() { return nullptr; }
};

struct AppContext {
  std::vector<std::string> argv;  // program path included
  std::shared_ptr<AppShell> shell;
  std::shared_ptr<runtime::Runtime> runtime;
  std::shared_ptr<AppState> state;  // set once by the setup step
};
using AppHandle = std::shared_ptr<AppContext>;

}  // namespace pallwyn
