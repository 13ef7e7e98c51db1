#pragma once
// The window shell's entry: the application, window `main`, the app:// scheme and the bridge.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "app/command.hpp"
#include "lib/error.hpp"
#include "lib/paths.hpp"
#include "shell/assets.hpp"
#include "shell/drawing_choice.hpp"
#include "shell/navigation.hpp"

namespace pallwyn::shell {

struct ShellHooks {
  // Runs once the window exists, before the page loads; a failure ends the program (status 1).
  std::function<VoidResult(const AppHandle&)> setup;
  // A page call; false when the name is no command (the shell then answers "not found").
  std::function<bool(CommandCall)> dispatch;
  // The argument list of a later launch (program path included). GUI thread.
  std::function<void(const AppHandle&, std::vector<std::string> argv)> on_second_instance;
  // A page was committed in the main view (the first, a reload, or one after its web process
  // ended): the channels of the page before it are finished. GUI thread.
  std::function<void(const AppHandle&)> on_new_page;
  // Window `main` is gone. GUI thread.
  std::function<void(const AppHandle&)> on_main_window_destroyed;
};

struct ShellOptions {
  // Driven by WebDriver: the view is marked as automated and the session is answered with it.
  bool automation = false;
  // A later launch hands its arguments to the running instance.
  bool single_instance = true;
  std::string app_id = kAppId;
  std::string start_page = "index.html";
  AssetLookup assets;                      // empty: the front end compiled into the program
  std::filesystem::path website_data_dir;  // empty: "webview-main" in the data directory
  std::filesystem::path data_dir;          // web connections' folders; empty: the data directory
  Opener opener;                           // empty: the desktop's default programs
  bool page_console_to_stdout = false;     // the page's console messages, for tests
  // Commands the page sends over its call connection instead of a script message: those that
  // carry secrets, whose bytes WebKit would otherwise keep copies of in our process.
  std::vector<std::string> socket_calls;
  // Whether the view is composited and the terminal draws with WebGL; none: the plain drawing.
  std::shared_ptr<DrawingProbe> drawing;
};

// Runs the application until its loop ends and returns the exit status. Sets `app->shell`.
// A restart asked by the page re-executes the program with the same arguments instead.
int run_shell(int argc, char** argv, AppHandle app, ShellOptions options, ShellHooks hooks);

}  // namespace pallwyn::shell
