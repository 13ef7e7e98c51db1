// Web connection views on the real shell: time from `web_open` to the page's "load finished"
// for a local page, against a bare WebKitGTK view (its own context and data folder, as ours
// gets) loading the same page in the same run; and the memory of five open views sharing one
// profile against five with profiles of their own (the web and network processes started for
// them). Run under Xvfb and a session bus.
#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "bench_row.hpp"
#include "harness/web_server.hpp"
#include "program/dispatch.hpp"
#include "shell/shell.hpp"
#include "shell/window_shell.hpp"
#include "timing_reporter.hpp"

using namespace pallwyn;

namespace {

constexpr int kRounds = 12;
constexpr int kViews = 5;

class NoReply final : public Reply {
 public:
  void resolve(Json) override {}
  void reject(std::string text) override { std::fprintf(stderr, "web_open: %s\n", text.c_str()); }
};

// Resident memory of this process's children (the web engine's processes), in KiB.
long children_rss_kib() {
  long total = 0;
  const pid_t self = getpid();
  DIR* proc = opendir("/proc");
  if (!proc) return 0;
  while (dirent* e = readdir(proc)) {
    if (!std::isdigit(static_cast<unsigned char>(e->d_name[0]))) continue;
    std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) != 2 || ppid != self)
      continue;
    std::ifstream status(std::string("/proc/") + e->d_name + "/status");
    while (std::getline(status, line)) {
      if (line.rfind("VmRSS:", 0) == 0) total += std::strtol(line.c_str() + 6, nullptr, 10);
    }
  }
  closedir(proc);
  return total;
}

// Calls `done` once `view` has finished its next load.
void on_finished(WebKitWebView* view, std::function<void()> done) {
  auto* fn = new std::function<void()>(std::move(done));
  g_signal_connect_data(view, "load-changed",
                        G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent e, gpointer data) {
                          if (e != WEBKIT_LOAD_FINISHED) return;
                          auto* f = static_cast<std::function<void()>*>(data);
                          g_signal_handlers_disconnect_by_data(v, data);
                          auto run = std::move(*f);
                          delete f;
                          run();
                        }),
                        fn, nullptr, G_CONNECT_DEFAULT);
}

void after_ms(int ms, std::function<void()> fn) {
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, ms,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(fn)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

struct Bench {
  AppHandle app;
  std::string url;
  std::filesystem::path dir;
  std::vector<double> bare_ms, ours_ms;
  long shared_kib = 0, separate_kib = 0;
  int round = 0;

  shell::WindowShell& shell() const { return static_cast<shell::WindowShell&>(*app->shell); }

  void open_ours(const std::string& id, const std::string& profile) {
    Json args = {{"id", id},
                 {"url", url},
                 {"bounds", {{"x", 0}, {"y", 0}, {"width", 800}, {"height", 600}}},
                 {"ignoreCertErrors", false},
                 {"profile", profile}};
    dispatch_command(CommandCall{"web_open", std::move(args), std::make_shared<NoReply>(), app});
  }

  void next_round() {
    if (round == kRounds) return memory_shared();
    const int i = round++;
    // Bare: a context and data manager on a fresh folder, a view over the page, one load.
    const std::string bare_dir = (dir / ("bare-" + std::to_string(i))).string();
    auto* manager = webkit_website_data_manager_new("base-data-directory", bare_dir.c_str(),
                                                    "base-cache-directory",
                                                    (bare_dir + "/cache").c_str(), nullptr);
    auto* context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    auto* view = WEBKIT_WEB_VIEW(g_object_ref_sink(webkit_web_view_new_with_context(context)));
    g_object_unref(context);
    const gint64 t0 = g_get_monotonic_time();
    shell().main_window()->add_child(GTK_WIDGET(view), GdkRectangle{0, 0, 800, 600});
    on_finished(view, [this, view, t0, i] {
      bare_ms.push_back(double(g_get_monotonic_time() - t0) / 1000);
      shell().main_window()->remove_child(GTK_WIDGET(view));
      g_object_unref(view);
      // Ours: the command, a profile of its own (a new folder, as the bare view had).
      const std::string id = "bench-" + std::to_string(i);
      const gint64 t1 = g_get_monotonic_time();
      open_ours(id, "round" + std::to_string(i));
      on_finished(shell().web_views()->find(id), [this, id, t1] {
        ours_ms.push_back(double(g_get_monotonic_time() - t1) / 1000);
        shell().web_views()->close(id);
        after_ms(300, [this] { next_round(); });
      });
    });
    webkit_web_view_load_uri(view, url.c_str());
  }

  void open_five(const std::string& prefix, bool shared, std::function<void(long)> done) {
    const long before = children_rss_kib();
    auto left = std::make_shared<int>(kViews);
    for (int i = 0; i < kViews; ++i) {
      const std::string id = prefix + std::to_string(i);
      open_ours(id, shared ? prefix : prefix + std::to_string(i));
      on_finished(shell().web_views()->find(id), [this, left, before, prefix, done] {
        if (--*left > 0) return;
        after_ms(1500, [this, before, prefix, done] {
          const long used = children_rss_kib() - before;
          for (int j = 0; j < kViews; ++j) shell().web_views()->close(prefix + std::to_string(j));
          after_ms(1500, [done, used] { done(used); });
        });
      });
    }
  }

  void memory_shared() {
    open_five("shared", true, [this](long kib) {
      shared_kib = kib;
      open_five("own", false, [this](long kib2) {
        separate_kib = kib2;
        app->shell->exit(0);
      });
    });
  }
};

}  // namespace

int main(int argc, char** argv) {
  test::WebTestServer server;
  if (!server.ok()) return 1;
  char dir_template[] = "/tmp/pallwyn-bench-web-XXXXXX";
  const std::string dir = mkdtemp(dir_template);

  Bench bench;
  bench.app = std::make_shared<AppContext>();
  bench.app->argv.assign(argv, argv + argc);
  bench.url = server.http() + "/page/bench";
  bench.dir = dir;
  static const char* kPage = "<!doctype html><title>bench</title>";
  shell::ShellOptions options;
  options.single_instance = false;
  options.app_id = "com.pallwyn.bench.web";
  options.website_data_dir = dir + "/web";
  options.data_dir = dir + "/data";
  options.assets = [](std::string_view path) -> shell::BytesPtr {
    if (path == "index.html") return shell::BytesPtr(g_bytes_new_static(kPage, std::strlen(kPage)));
    return nullptr;
  };
  shell::ShellHooks hooks;
  hooks.setup = [&](const AppHandle&) -> VoidResult {
    bench.shell().show_main_window();
    after_ms(500, [&] { bench.next_round(); });
    return {};
  };
  hooks.dispatch = [](CommandCall call) { return dispatch_command(call); };
  const int status = shell::run_shell(argc, argv, bench.app, std::move(options), std::move(hooks));
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  if (status != 0 || bench.ours_ms.empty()) {
    std::fprintf(stderr, "web view bench failed (%d)\n", status);
    return 1;
  }
  const double bare = median(bench.bare_ms);
  const double ours = median(bench.ours_ms);
  std::printf("%s build, load %s\n", PALLWYN_BUILD_TYPE, bench::load_average().c_str());
  std::printf(
      "web_open to load finished, new profile: median %.1f ms; bare WebKitGTK view: "
      "median %.1f ms; ratio %.2f (%d rounds)\n",
      ours, bare, bare > 0 ? ours / bare : 0.0, kRounds);
  std::printf(
      "5 open views: one shared profile %.0f MiB, five profiles %.0f MiB (web engine "
      "processes' resident memory; ratio %.2f)\n",
      bench.shared_kib / 1024.0, bench.separate_kib / 1024.0,
      bench.shared_kib > 0 ? double(bench.separate_kib) / bench.shared_kib : 0.0);
  pallwyn::bench::row("web_open to load finished, ours vs bare WebKitGTK view", ours, bare, "ms");
  return 0;
}
