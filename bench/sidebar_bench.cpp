// The side bar's tree with 1,000, 5,000 and 10,000 connections in 50 open folders, in the real
// window, beside a plain list of the same names in the same page (a field whose input handler
// hides the list items that do not match, no framework):
//   - reload → rows painted: from the navigation's start to the first frame that shows tree
//     rows (the workspace loaded and the tree drawn); the plain list: from its creation to the
//     frame that shows it;
//   - key to painted: real X keys (XTEST) typed into the filter one every 150 ms — "server-12"
//     and then BackSpace until it is empty — each timed from its press to the end of the frame
//     that drew its result (so keys held back while the page was busy count); the last
//     BackSpace, which brings the whole tree back, on its own;
//   - the web process's memory (VmRSS of the window's WebKitWebProcess) with the tree shown,
//     and what the plain list adds; the cost per 1,000 connections from the growth between the
//     sizes.
// Each round starts the program once per size, the sizes' order turned each round
// (PALLWYN_BENCH_ROUNDS, default 3); figures are medians over the rounds. PALLWYN_BENCH_EXE
// measures another build. Run under Xvfb and a session bus (scripts/run-bench does).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench_row.hpp"
#include "bench_step.hpp"
#include "field_keys.hpp"
#include "harness/page.hpp"
#include "harness/temp_dir.hpp"
#include "harness/x_input.hpp"
#include "program_options.hpp"
#include "web_process.hpp"

namespace pallwyn {
namespace {

using bench::percentile;
using bench::web_process_mib;

constexpr const char* kBenchName = "side bar bench";

constexpr int kFolders = 50;
constexpr std::chrono::milliseconds kPerKey{150};
constexpr const char* kTyped = "server-12";

void seed(const std::filesystem::path& data, int connections) {
  Json folders = Json::array();
  const int per = connections / kFolders;
  for (int f = 0; f < kFolders; ++f) {
    Json children = Json::array();
    for (int i = 0; i < per; ++i) {
      const int n = f * per + i;
      children.push_back({{"kind", "connection"},
                          {"id", "c" + std::to_string(n)},
                          {"name", "server-" + std::to_string(n)},
                          {"protocol", "ssh"},
                          {"notes", "rack " + std::to_string(n % 40)},
                          {"ssh",
                           {{"host", "10." + std::to_string(f) + "." + std::to_string(i / 250) +
                                         "." + std::to_string(i % 250)},
                            {"port", 22},
                            {"username", "user" + std::to_string(n % 37)},
                            {"auth", {{"method", "password"}}}}}});
    }
    folders.push_back({{"kind", "folder"},
                       {"id", "f" + std::to_string(f)},
                       {"name", "site " + std::to_string(f)},
                       {"expanded", true},
                       {"children", children}});
  }
  const Json workspace = {
      {"version", 1},
      {"projects", Json::array({{{"id", "p1"}, {"name", "Fleet"}, {"nodes", folders}}})},
      {"settings", {{"sftp", {{"openOnConnect", false}}}}}};
  std::filesystem::create_directories(data / "com.pallwyn.app");
  test::write_file(data / "com.pallwyn.app" / "workspace.json", workspace.dump());
}

struct Figures {
  double reload_to_rows = 0, plain_list_shown = 0;
  std::vector<double> keys, clear, plain_keys, plain_clear;
  double web_mib = 0, plain_adds_mib = 0;
};

bool measure(int connections, Figures& f) {
  test::TempDir data;
  seed(data.path(), connections);
  test::Page page(data.path(), bench::program_options());
  BENCH_STEP(page.ok());
  BENCH_STEP(page.pass_lock_screen({.portuguese = true}));
  BENCH_STEP(page.resize(1600, 1000));
  BENCH_STEP(page.wait_for(".tree-row"));
  // A reload (the vault stays open): from the navigation's start to the frame showing rows.
  BENCH_STEP(page.reload());
  auto rows = page.js_async(R"JS(
        const done = arguments[arguments.length - 1];
        const painted = () => requestAnimationFrame(() => setTimeout(() => done(performance.now()), 0));
        if (document.querySelector('.tree-row')) return painted();
        const mo = new MutationObserver(() => {
          if (!document.querySelector('.tree-row')) return;
          mo.disconnect();
          painted();
        });
        mo.observe(document.body, {childList: true, subtree: true});)JS");
  BENCH_STEP(rows);
  f.reload_to_rows = rows->get<double>();
  (void)page.settle();

  test::RealInput input(page);
  BENCH_STEP(input.attach());
  BENCH_STEP(bench::type_and_clear(page, input, "#tree-filter", kTyped, kPerKey, f.keys, &f.clear));
  (void)page.settle();
  f.web_mib = web_process_mib();

  Json names = Json::array();
  for (int n = 0; n < connections; ++n) names.push_back("server-" + std::to_string(n));
  auto shown = page.js_async(bench::kPlainList, Json::array({names}));
  BENCH_STEP(shown);
  f.plain_list_shown = shown->get<double>();
  if (!bench::type_and_clear(page, input, "#bench-plain-filter", kTyped, kPerKey, f.plain_keys,
                             &f.plain_clear))
    return false;
  (void)page.settle();
  f.plain_adds_mib = web_process_mib() - f.web_mib;
  (void)page.end_program();
  return true;
}

double median(std::vector<double> v) { return percentile(std::move(v), 0.5); }

// With no connection at all: the tree's filter against two bare fields of the page, a text field
// and a search field (the filter's kind), with no handler of their own.
bool measure_empty(std::map<std::string, std::vector<double>>& keys) {
  test::TempDir data;
  test::Page page(data.path(), bench::program_options());
  if (!page.ok() || !page.pass_lock_screen({.portuguese = true}) || !page.resize(1600, 1000))
    return false;
  if (!page.js("for (const type of ['text', 'search']) {"
               " const e = document.createElement('input'); e.type = type; e.id = 'bench-' + type;"
               " Object.assign(e.style, {position: 'fixed', left: type === 'text' ? '700px' : "
               "'900px', top: '8px', zIndex: 90}); document.body.append(e); }"
               "const s = document.createElement('input'); s.id = 'bench-in-sidebar';"
               "document.querySelector('.tree-filter').prepend(s); return true;"))
    return false;
  test::RealInput input(page);
  BENCH_STEP(input.attach());
  for (const auto& [name, css] :
       {std::pair{"tree filter", "#tree-filter"}, std::pair{"bare text field", "#bench-text"},
        std::pair{"bare search field", "#bench-search"},
        std::pair{"bare field in the side bar", "#bench-in-sidebar"}}) {
    std::vector<double> clear;
    BENCH_STEP(bench::type_and_clear(page, input, css, kTyped, kPerKey, keys[name], &clear));
    keys[name].insert(keys[name].end(), clear.begin(), clear.end());
  }
  (void)page.end_program();
  return true;
}

int run() {
  std::vector<int> sizes = {1000, 5000, 10000};
  // For a quick look at the empty tree only.
  if (const char* only = std::getenv("PALLWYN_BENCH_EMPTY_ONLY"); only && *only) sizes.clear();
  std::map<int, std::vector<Figures>> by_size;
  std::printf("%s build, load %s, window 1600x1000, a key every %lld ms\n", PALLWYN_BUILD_TYPE,
              bench::load_1min().c_str(), static_cast<long long>(kPerKey.count()));
  for (int r = 0; r < bench::page_rounds() && !sizes.empty(); ++r)
    for (std::size_t k = 0; k < sizes.size(); ++k) {
      const int n = sizes[(k + r) % sizes.size()];
      Figures f;
      if (!measure(n, f)) {
        std::fprintf(stderr, "side bar bench: the run with %d connections failed\n", n);
        return 1;
      }
      std::printf(
          "round %d, %5d connections: reload → rows %.0f ms; keys p50 %.0f p95 %.0f max %.0f ms,"
          " clearing key %.0f ms; plain list shown %.0f ms, keys p50 %.0f p95 %.0f ms, clearing"
          " %.0f ms; web process %.1f MiB, plain list adds %.1f MiB (load %s)\n",
          r + 1, n, f.reload_to_rows, percentile(f.keys, 0.5), percentile(f.keys, 0.95),
          percentile(f.keys, 1), f.clear.empty() ? 0 : f.clear[0], f.plain_list_shown,
          percentile(f.plain_keys, 0.5), percentile(f.plain_keys, 0.95),
          f.plain_clear.empty() ? 0 : f.plain_clear[0], f.web_mib, f.plain_adds_mib,
          bench::load_1min().c_str());
      by_size[n].push_back(std::move(f));
    }
  std::map<std::string, std::vector<double>> empty;
  for (int r = 0; r < bench::page_rounds(); ++r)
    if (!measure_empty(empty)) {
      std::fprintf(stderr, "side bar bench: the run with no connections failed\n");
      return 1;
    }
  for (const auto& [name, keys] : empty)
    std::printf("no connections, %s: key to painted p50 %.0f ms, p95 %.0f ms (%zu keys)\n",
                name.c_str(), percentile(keys, 0.5), percentile(keys, 0.95), keys.size());
  bench::row("side bar filter key → painted p50, no connections, vs a bare text field",
             percentile(empty["tree filter"], 0.5), percentile(empty["bare text field"], 0.5),
             "ms");
  bench::row("bare search field key → painted p50, vs a bare text field",
             percentile(empty["bare search field"], 0.5), percentile(empty["bare text field"], 0.5),
             "ms");
  std::map<int, double> web;
  for (int n : sizes) {
    const auto& runs = by_size[n];
    std::vector<double> rows, plain_shown, keys, plain_keys, clear, plain_clear, mib, plain_mib;
    for (const auto& f : runs) {
      rows.push_back(f.reload_to_rows);
      plain_shown.push_back(f.plain_list_shown);
      keys.insert(keys.end(), f.keys.begin(), f.keys.end());
      plain_keys.insert(plain_keys.end(), f.plain_keys.begin(), f.plain_keys.end());
      clear.insert(clear.end(), f.clear.begin(), f.clear.end());
      plain_clear.insert(plain_clear.end(), f.plain_clear.begin(), f.plain_clear.end());
      mib.push_back(f.web_mib);
      plain_mib.push_back(f.plain_adds_mib);
    }
    const std::string at = std::to_string(n) + " connections";
    bench::row("side bar reload → rows painted, " + at + ", vs a plain list shown", median(rows),
               median(plain_shown), "ms");
    bench::row("side bar filter key → painted p50, " + at + ", vs a plain list's filter",
               percentile(keys, 0.5), percentile(plain_keys, 0.5), "ms");
    bench::row("side bar filter key → painted p95, " + at + ", vs a plain list's filter",
               percentile(keys, 0.95), percentile(plain_keys, 0.95), "ms");
    bench::row("side bar key clearing the filter → painted (max), " + at + ", vs a plain list",
               percentile(clear, 1), percentile(plain_clear, 1), "ms");
    bench::row("side bar web process RSS, " + at + ", vs what a plain list adds", median(mib),
               median(plain_mib), "MiB");
    web[n] = median(mib);
  }
  if (!sizes.empty())
    bench::row_alone("side bar web process growth per 1,000 connections (1,000 → 10,000)",
                     (web[10000] - web[1000]) / 9.0, "MiB");
  return 0;
}

}  // namespace
}  // namespace pallwyn

int main() { return pallwyn::run(); }
