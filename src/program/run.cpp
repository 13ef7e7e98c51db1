#include "program/run.hpp"

#include <openssl/ssl.h>
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <thread>

#include "app/state.hpp"
#include "db/freetds_profiles.hpp"
#include "lib/crash.hpp"
#include "lib/heap_trim.hpp"
#include "lib/paths.hpp"
#include "lib/process_locale.hpp"
#include "mcp/stdio_bridge.hpp"
#include "program/dispatch.hpp"
#include "program/setup.hpp"
#include "runtime/runtime.hpp"
#include "shell/shell.hpp"
#include "workspace/workspace_file.hpp"

namespace pallwyn {
namespace {

bool has_arg(const std::vector<std::string>& argv, std::string_view flag) {
  return std::find(argv.begin(), argv.end(), flag) != argv.end();
}

// The terminal's "gpu" setting as stored; on when absent or unreadable (the page's default).
bool stored_gpu_setting() {
  auto dir = resolve_data_dir();
  if (!dir) return true;
  auto doc = workspace::load_workspace_file(*dir);
  if (!doc) return true;
  const Json* terminal = nullptr;
  if (auto s = doc->find("settings"); s != doc->end() && s->is_object())
    if (auto t = s->find("terminal"); t != s->end() && t->is_object()) terminal = &*t;
  if (!terminal) return true;
  auto gpu = terminal->find("gpu");
  return gpu == terminal->end() || !gpu->is_boolean() || gpu->get<bool>();
}

}  // namespace

int run(int argc, char** argv) {
  // Before any thread starts: setlocale is not safe while another thread formats a number.
  use_environment_locale();
  tune_heap();
  // The TLS library's default provider; a second initialisation is harmless.
  OPENSSL_init_ssl(0, nullptr);
  std::vector<std::string> args(argv, argv + argc);
  if (has_arg(args, "--mcp-stdio")) {
    return mcp::run_stdio_bridge();
  }
  // FreeTDS finds its configuration through the environment: set while no other thread runs.
  (void)db::prepare_freetds_config();
  auto app = std::make_shared<AppContext>();
  app->argv = args;
  app->runtime = std::make_shared<runtime::Runtime>();
  shell::ShellOptions options;
  // Started first: the toolkit's own start-up runs while the renderer is probed.
  options.drawing = std::make_shared<shell::DrawingProbe>(stored_gpu_setting);
  options.automation = has_arg(args, "--automation");
  options.socket_calls = socket_call_names();
  // WebDriver starts the program itself and must get a fresh instance of its own; a test of
  // the hand-over asks for the single instance on its private session bus.
  options.single_instance = !options.automation || has_arg(args, "--automation-single-instance");
  shell::ShellHooks hooks;
  hooks.setup = setup_app;
  hooks.dispatch = dispatch_command;
  hooks.on_second_instance = on_second_instance;
  hooks.on_new_page = on_new_page;
  hooks.on_main_window_destroyed = on_main_window_destroyed;
  return shell::run_shell(argc, argv, app, std::move(options), std::move(hooks));
}

}  // namespace pallwyn
