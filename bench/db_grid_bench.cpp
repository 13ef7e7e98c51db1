// The result grid while scrolling, in the real window: a database tab against PostgreSQL 15
// (started by the tests' harness on loopback) runs a query of 100,000 rows x 5 columns with
// the row limit at 100,000, then the page scrolls the grid by script, one step per animation
// frame, and measures in the page:
//   - the frame interval (requestAnimationFrame to requestAnimationFrame) while scrolling;
//   - the cost of one step: from the start of the scroll event's dispatch until the grid's new
//     rows are in the DOM and laid out (a MutationObserver, then a forced layout).
// Reference in the same run, interleaved: the same scroll over a plain element of the same
// height holding no rows, which shows the web view's own frame pacing on this machine.
// Run under Xvfb and a session bus (scripts/run-bench does).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "harness/db_servers.hpp"
#include "harness/page.hpp"
#include "harness/temp_dir.hpp"
#include "program_options.hpp"
#include "timing_reporter.hpp"

namespace pallwyn {
namespace {

constexpr const char* kQuery =
    "SELECT g, g * 2 AS twice, md5(g::text) AS digest, now() AS at, g::float8 / 3 AS third "
    "FROM generate_series(1, 100000) AS g";
constexpr int kRows = 100000;
constexpr int kRounds = 3;
constexpr int kFrames = 240;  // per round and subject, about 4 s at 60 frames a second

// Scrolls `target` (the grid, or a plain element of its size) one step per frame and keeps
// the frame intervals and, for the grid, each step's cost until its rows are laid out.
constexpr const char* kScroll = R"JS(
  const [which, frames] = arguments;
  const grid = document.querySelector("[data-testid='db-grid']");
  let el = grid;
  if (which === 'plain') {
    el = document.getElementById('bench-plain');
    if (!el) {
      el = document.createElement('div');
      el.id = 'bench-plain';
      const r = grid.getBoundingClientRect();
      Object.assign(el.style, { position: 'fixed', left: r.left + 'px', top: r.top + 'px',
        width: r.width + 'px', height: r.height + 'px', overflow: 'auto', zIndex: 50,
        background: 'inherit' });
      const inner = document.createElement('div');
      inner.style.height = grid.scrollHeight + 'px';
      el.append(inner);
      document.body.append(el);
    }
    el.style.display = 'block';
  }
  el.scrollTop = 0;
  const out = window.__gridBench = { intervals: [], steps: [], done: false, drawnMax: 0 };
  let last = 0, n = 0, stepStart = 0;
  const body = el.querySelector('.db-grid-body') || el.firstChild;
  const mo = new MutationObserver(() => {
    if (!stepStart) return;
    void el.offsetHeight;            // style and layout of the new rows
    out.steps.push(performance.now() - stepStart);
    out.drawnMax = Math.max(out.drawnMax, body.childElementCount);
    stepStart = 0;
  });
  mo.observe(body, { childList: true });
  // The first listener the scroll event reaches: its dispatch starts here.
  const started = (e) => { if (e.target === el) stepStart = performance.now(); };
  window.addEventListener('scroll', started, true);
  // Steps like a fast wheel: 5 rows, with a page jump every 30th frame.
  const tick = (t) => {
    if (last) out.intervals.push(t - last);
    last = t;
    if (n++ >= frames) {
      mo.disconnect();
      window.removeEventListener('scroll', started, true);
      if (which === 'plain') el.style.display = 'none';
      out.done = true;
      return;
    }
    el.scrollTop += n % 30 === 0 ? el.clientHeight : 120;
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
  return true;)JS";

struct Figures {
  std::vector<double> intervals, steps;
  int drawn_max = 0;
};

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

int over(const std::vector<double>& v, double limit) {
  return static_cast<int>(std::count_if(v.begin(), v.end(), [&](double x) { return x > limit; }));
}

bool scroll_round(test::Page& page, const char* which, Figures& into) {
  if (!page.js(kScroll, Json::array({which, kFrames}))) return false;
  if (!page.wait_true("window.__gridBench && window.__gridBench.done", 120)) return false;
  auto r = page.js("return window.__gridBench");
  if (!r || !r->is_object()) return false;
  for (const auto& x : (*r)["intervals"]) into.intervals.push_back(x.get<double>());
  for (const auto& x : (*r)["steps"]) into.steps.push_back(x.get<double>());
  into.drawn_max = std::max(into.drawn_max, (*r)["drawnMax"].get<int>());
  return true;
}

void print(const char* name, const Figures& f) {
  std::printf(
      "%-22s frame interval p50 %.1f ms, p95 %.1f ms, p99 %.1f ms, max %.1f ms, "
      "%d of %zu over 16.7 ms, %d over 25 ms\n",
      name, percentile(f.intervals, 0.5), percentile(f.intervals, 0.95),
      percentile(f.intervals, 0.99), percentile(f.intervals, 1.0), over(f.intervals, 16.7),
      f.intervals.size(), over(f.intervals, 25.0));
}

int run() {
  test::PostgresServer server;
  if (!server.ok()) {
    std::fprintf(stderr, "PostgreSQL did not start\n%s\n", server.log().c_str());
    return 1;
  }
  test::TempDir data;
  const Json node = {{"kind", "connection"},
                     {"id", "c-db"},
                     {"name", "bench"},
                     {"protocol", "db"},
                     {"db",
                      {{"engine", "postgres"},
                       {"host", "127.0.0.1"},
                       {"port", server.port()},
                       {"database", server.database()},
                       {"username", server.user()},
                       {"tls", "prefer"},
                       {"connectTimeoutSecs", 15}}}};
  const Json workspace = {
      {"version", 1},
      {"projects", Json::array({{{"id", "p1"}, {"name", "B"}, {"nodes", Json::array({node})}}})}};
  std::filesystem::create_directories(data.path() / "com.pallwyn.app");
  test::write_file(data.path() / "com.pallwyn.app" / "workspace.json", workspace.dump(2));

  test::Page page(data.path(), bench::program_options());
  auto fail = [&](const std::string& what) {
    std::fprintf(stderr, "db grid bench: %s\n", what.c_str());
    page.save_screenshot("db_grid_bench_failed.png");
    return 1;
  };
  if (!page.error().empty()) return fail(page.error());
  if (auto p = page.pass_lock_screen({.portuguese = true}); !p) return fail(p.error());
  if (auto r = page.resize(1600, 1000); !r) return fail(r.error());
  // The tab's saved state: one query tab holding the query, and the row limit at 100,000.
  const Json state = {
      {"tabs", Json::array({{{"id", "t1"}, {"title", "Consulta 1"}, {"sql", kQuery}}})},
      {"active", "t1"},
      {"editorHeight", 150},
      {"limit", kRows}};
  if (!page.js("localStorage.setItem('pallwyn.dbstate.c-db', arguments[0]); return true;",
               Json::array({state.dump()})))
    return fail("could not seed the pane state");
  if (auto w = page.wait_for("[data-kind='connection'][data-node-id='c-db']"); !w)
    return fail(w.error());
  if (!page.js("document.querySelector(\"[data-node-id='c-db']\").dispatchEvent("
               "new MouseEvent('dblclick', { bubbles: true })); return true;"))
    return fail("could not open the tab");
  if (auto t = page.type("#prompt-dialog input[type='password']", server.password()); !t)
    return fail(t.error());
  if (auto c = page.click("#prompt-dialog button[type='submit']"); !c) return fail(c.error());
  if (auto w = page.wait_for("[data-testid='db-pane'][data-status='connected']"); !w)
    return fail(w.error());
  if (auto w = page.wait_for("[data-testid='db-run'][data-running='no']:not([disabled])"); !w)
    return fail(w.error());
  if (auto c = page.click("[data-testid='db-run']"); !c) return fail(c.error());
  if (auto w = page.wait_true("document.querySelector(\"[data-testid='db-grid']\")?.dataset.rows "
                              "=== '" +
                                  std::to_string(kRows) + "'",
                              180);
      !w)
    return fail(w.error());
  (void)page.settle();

  Figures grid, plain;
  for (int round = 0; round < kRounds; ++round) {
    if (!scroll_round(page, "grid", grid)) return fail("grid scroll round failed");
    if (!scroll_round(page, "plain", plain)) return fail("plain scroll round failed");
  }
  std::printf("%s build, load %s, window 1600x1000, %d rows x 5 columns, %d rounds of %d frames\n",
              PALLWYN_BUILD_TYPE, bench::load_average().c_str(), kRows, kRounds, kFrames);
  print("grid:", grid);
  print("plain element (ref):", plain);
  std::printf(
      "grid step (scroll event to new rows laid out): p50 %.2f ms, p95 %.2f ms, max %.2f ms "
      "over %zu steps; at most %d rows drawn\n",
      percentile(grid.steps, 0.5), percentile(grid.steps, 0.95), percentile(grid.steps, 1.0),
      grid.steps.size(), grid.drawn_max);
  const double ref = percentile(plain.intervals, 0.95);
  std::printf("grid frame p95 / plain element frame p95: %.2f (aim: grid frames <= 16 ms)\n",
              ref > 0 ? percentile(grid.intervals, 0.95) / ref : 0.0);
  page.request_exit();
  return 0;
}

}  // namespace
}  // namespace pallwyn

int main() { return pallwyn::run(); }
