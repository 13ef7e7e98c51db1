// A small program on the real window shell, started by the gui tests as separate processes.
//   instance_helper instance <app id> <folder> [args...]
//     single instance: the first prints "ready", then each later launch's arguments as one
//     JSON line and ends; a later launch hands its arguments over and ends at once.
//   instance_helper storage <folder> write <value> | read
//     writes or reads the page's local storage, printing what it read.
//   instance_helper restart <app id> <folder> [args...]
//     prints "run N" (N counted in the folder); the first run's page asks for a restart,
//     the second ends.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "program/dispatch.hpp"
#include "shell/shell.hpp"

using namespace pallwyn;

namespace {

constexpr const char* kPage =
    "<!doctype html><meta charset=\"utf-8\"><script src=\"page.js\"></script>";
constexpr const char* kStorageScript = R"(
  const P = window.__PALLWYN__;
  const mode = new URLSearchParams(location.search).get('mode');
  if (mode === 'read') {
    P.invoke('report', { value: localStorage.getItem('pallwyn.test') });
  } else {
    localStorage.setItem('pallwyn.test', new URLSearchParams(location.search).get('value'));
    P.invoke('report', { value: 'written' });
  }
)";

shell::AssetLookup assets(const std::string& script) {
  return [script](std::string_view path) -> shell::BytesPtr {
    if (path == "index.html") return shell::BytesPtr(g_bytes_new(kPage, std::strlen(kPage)));
    if (path == "page.js") return shell::BytesPtr(g_bytes_new(script.data(), script.size()));
    return nullptr;
  };
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: instance_helper instance|storage ...\n";
    return 2;
  }
  const std::string_view mode = argv[1];
  auto app = std::make_shared<AppContext>();
  app->argv.assign(argv, argv + argc);
  shell::ShellOptions options;
  shell::ShellHooks hooks;

  if (mode == "instance" && argc >= 4) {
    options.app_id = argv[2];
    options.website_data_dir = std::string(argv[3]) + "/web";
    options.assets = assets("");
    hooks.setup = [](const AppHandle&) -> VoidResult {
      std::cout << "ready" << std::endl;
      return {};
    };
    hooks.on_second_instance = [](const AppHandle& app, std::vector<std::string> args) {
      std::cout << Json(args).dump() << std::endl;
      app->shell->exit(0);
    };
  } else if (mode == "storage" && argc >= 4) {
    options.single_instance = false;
    options.app_id = "com.pallwyn.test.storage";
    options.website_data_dir = std::string(argv[2]) + "/web";
    options.assets = assets(kStorageScript);
    const std::string action = argv[3];
    options.start_page = "index.html?mode=" + action + "&value=" + (argc > 4 ? argv[4] : "");
    hooks.dispatch = [](CommandCall call) {
      if (call.name != "report") return false;
      std::cout << call.args["value"].dump() << std::endl;
      call.reply->resolve(nullptr);
      call.app->shell->exit(0);
      return true;
    };
  } else if (mode == "restart" && argc >= 4) {
    options.app_id = argv[2];
    const std::string folder = argv[3];
    options.website_data_dir = folder + "/web";
    options.assets = assets(R"(
      const P = window.__PALLWYN__;
      P.invoke('started').then((first) => P.invoke(first ? 'shell:restart' : 'shell:exit', { code: 0 }));
    )");
    auto runs = std::make_shared<int>(0);
    hooks.setup = [folder, runs](const AppHandle& app) -> VoidResult {
      const std::string counter = folder + "/runs";
      if (FILE* f = std::fopen(counter.c_str(), "r")) {
        if (std::fscanf(f, "%d", runs.get()) != 1) *runs = 0;
        std::fclose(f);
      }
      ++*runs;
      if (FILE* f = std::fopen(counter.c_str(), "w")) {
        std::fprintf(f, "%d", *runs);
        std::fclose(f);
      }
      std::cout << "run " << *runs << " " << Json(app->argv).dump() << std::endl;
      return {};
    };
    hooks.dispatch = [runs](CommandCall call) {
      if (call.name.starts_with("shell:")) return dispatch_command(std::move(call));
      if (call.name != "started") return false;
      call.reply->resolve(*runs == 1);
      return true;
    };
  } else {
    std::cerr << "bad arguments\n";
    return 2;
  }
  return shell::run_shell(argc, argv, app, std::move(options), std::move(hooks));
}
