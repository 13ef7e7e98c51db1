// The terminal's search box over a full scrollback, in the real window: a local shell tab
// prints 50,000 numbered lines with the scrollback set to 10,000 and to 100,000 lines (10,000
// and 50,000 kept), the box is opened with Ctrl+Shift+F and "line 000123" typed into it and
// erased as real X keys one every 150 ms, each key timed from its press to the end of the
// frame after it. The baseline, in the same page and the same run: a plain field whose input
// handler counts the same term in the same text with a string scan. PALLWYN_BENCH_ROUNDS
// rounds (default 3), the sizes' order turned each round. Run under Xvfb and a session bus
// (scripts/run-bench does).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_row.hpp"
#include "bench_step.hpp"
#include "field_keys.hpp"
#include "harness/e2e_workspace.hpp"
#include "harness/page.hpp"
#include "harness/shell_tab.hpp"
#include "harness/temp_dir.hpp"
#include "harness/x_input.hpp"
#include "program_options.hpp"
#include "web_process.hpp"

namespace pallwyn {
namespace {

using bench::percentile;

constexpr std::chrono::milliseconds kPerKey{150};
constexpr int kPrinted = 50000;
constexpr const char* kTyped = "line 000123";

// The plain field: counts the term in the text (the script's argument) on every input.
constexpr const char* kPlainScan = R"JS(
  const text = arguments[0].toLowerCase();
  const field = document.createElement('input');
  field.id = 'bench-plain-scan';
  Object.assign(field.style, {position: 'fixed', left: '8px', top: '8px', zIndex: 95});
  const out = document.createElement('span');
  Object.assign(out.style, {position: 'fixed', left: '220px', top: '8px', zIndex: 95});
  field.addEventListener('input', () => {
    const q = field.value.toLowerCase();
    let n = 0;
    if (q) for (let i = text.indexOf(q); i >= 0; i = text.indexOf(q, i + 1)) n++;
    out.textContent = String(n);
  });
  document.body.append(field, out);
  return true;)JS";

struct Figures {
  int kept = 0;
  std::vector<double> ours, plain;
};

constexpr const char* kBenchName = "terminal search bench";

bool measure(int scrollback, Figures& f) {
  test::TempDir data;
  test::write_e2e_workspace(
      data.path(), Json::array({test::local_shell_connection("c-shell", "search-shell")}),
      {{"settings", {{"terminal", {{"scrollback", scrollback}}}}}, {"tabGroups", Json::array()}});
  test::Page page(data.path(), bench::program_options());
  BENCH_STEP(page.ok());
  BENCH_STEP(page.pass_lock_screen({.portuguese = true}));
  BENCH_STEP(page.resize(1600, 1000));
  BENCH_STEP(page.wait_for("[data-kind='connection'][data-node-id='c-shell']"));
  test::RealInput input(page);
  BENCH_STEP(input.attach());
  BENCH_STEP(test::open_local_shell_tab(page, input, "c-shell"));
  BENCH_STEP(input.click_element(".terminal-pane .xterm"));
  input.type("seq -f 'line %06g' 1 " + std::to_string(kPrinted) + "; echo fim$((40+2))\n",
             std::chrono::milliseconds(20));
  BENCH_STEP(page.wait_true(
      "(document.querySelector('.terminal-host')?.terminalText ?? '').includes('fim42')", 300));
  const auto text = page.js("return document.querySelector('.terminal-host').terminalText;");
  BENCH_STEP(text);
  const std::string kept = text->get<std::string>();
  f.kept = static_cast<int>(std::count(kept.begin(), kept.end(), '\n'));

  input.key("ctrl+shift+f");
  BENCH_STEP(page.wait_true("document.activeElement?.closest('.terminal-search') != null"));
  BENCH_STEP(bench::type_and_clear(page, input, ".terminal-search input", kTyped, kPerKey, f.ours));
  BENCH_STEP(page.js(kPlainScan, Json::array({kept})));
  BENCH_STEP(bench::type_and_clear(page, input, "#bench-plain-scan", kTyped, kPerKey, f.plain));
  (void)page.end_program();
  return true;
}

}  // namespace
}  // namespace pallwyn

int main() {
  using namespace pallwyn;
  const int sizes[] = {10000, 100000};
  std::vector<Figures> figures(2);
  const int rounds = bench::page_rounds();
  for (int round = 0; round < rounds; ++round)
    for (int i = 0; i < 2; ++i) {
      const int s = (i + round) % 2;
      Figures one;
      if (!measure(sizes[s], one)) return 1;
      figures[s].kept = one.kept;
      figures[s].ours.insert(figures[s].ours.end(), one.ours.begin(), one.ours.end());
      figures[s].plain.insert(figures[s].plain.end(), one.plain.begin(), one.plain.end());
    }
  for (int s = 0; s < 2; ++s) {
    const auto& f = figures[s];
    const std::string lines = std::to_string(f.kept) + " kept lines";
    bench::row("terminal search: key to painted, median, " + lines, percentile(f.ours, 0.5),
               percentile(f.plain, 0.5), "ms");
    bench::row("terminal search: key to painted, max, " + lines,
               *std::max_element(f.ours.begin(), f.ours.end()),
               *std::max_element(f.plain.begin(), f.plain.end()), "ms");
  }
  return 0;
}
