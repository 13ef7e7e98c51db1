#include "program/setup.hpp"

#include <glib.h>
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <thread>

#include "ai/request.hpp"
#include "app/launch.hpp"
#include "app/state.hpp"
#include "dbclient/session.hpp"
#include "lib/atomic_file.hpp"
#include "lib/crash.hpp"
#include "lib/paths.hpp"
#include "mcp/config.hpp"
#include "mcp/file_lifetime.hpp"
#include "mcp/server.hpp"
#include "pdf/note_pdf.hpp"
#include "runtime/runtime.hpp"
#include "terminal/session.hpp"
#include "text/text.hpp"

namespace pallwyn {

std::optional<std::string> selftest_pdf_path(const std::vector<std::string>& argv) {
  auto it = std::find(argv.begin(), argv.end(), "--selftest-pdf");
  if (it == argv.end() || std::next(it) == argv.end()) return std::nullopt;
  return *std::next(it);
}

void main_window_watchdog(const AppHandle& app) {
  std::this_thread::sleep_for(std::chrono::seconds(5));
  if (!app->shell) return;
  if (app->shell->main_window_visible()) return;
  // A page that never renders is a fault; say so, then show what there is.
  g_warning("the page did not render within 5 s; the window is shown without it");
  app->shell->show_main_window();
}

VoidResult setup_app(const AppHandle& app) {
  auto data_dir = resolve_data_dir();
  if (!data_dir) return fail(data_dir.error());
  if (auto made = create_data_dir(*data_dir); !made) return made;
  (void)remove_stale_atomic_siblings(*data_dir);
  mcp::clear_stale_mcp_file(*data_dir);
  mcp::install_mcp_file_cleanup(*data_dir / mcp::kMcpFile);

  install_crash_hook(*data_dir / "crash.log");
  app->runtime->set_task_failure_hook(
      [](std::string_view what) { write_crash_record("runtime task", what); });

  if (auto out = selftest_pdf_path(app->argv)) {
    app->runtime->spawn([](AppHandle app, std::string out) -> asio::awaitable<void> {
      pdf::run_selftest(app, out);
      co_return;
    }(app, *out));
  }

  auto state = load_app_state(*data_dir);
  if (!state) {
    write_crash_record("setup", display_app_error(state.error()));
    return fail(state.error());
  }
  app->state = std::move(*state);

  std::thread watchdog([app] {
    pthread_setname_np(pthread_self(), "pw-watchdog");
    main_window_watchdog(app);
  });
  watchdog.detach();
  return {};
}

void on_new_page(const AppHandle& app) {
  // A new page knows none of the last page's terminals and cannot reach them: they would run
  // on, each with its connection or child process, until the program ends.
  if (!app->state) return;
  terminal::close_all_terminals(*app->state);
  // Nobody waits for the last page's assistant requests; each would hold the AI lane.
  ai::ai_cancel_all(*app->state);
}

void on_main_window_destroyed(const AppHandle& app) {
  // What outlives the window's page ends with it: the MCP server and the database sessions.
  mcp::mcp_stop_server(app);
  close_all_database_sessions(app);
}

void on_second_instance(const AppHandle& app, std::vector<std::string> argv) {
  if (!app->shell) return;
  // Un-minimises, shows and focuses; the page is told even when there is no window.
  app->shell->show_main_window();
  if (auto id = parse_open_arg(argv)) {
    app->shell->emit("app://open-connection", Json(utf8_lossy(*id)));
  }
}

}  // namespace pallwyn
