// Notes in the real window: a Markdown page of 0.5 MB and of 5 MB, and a board of 2,000 cards,
// each beside a plain field of the same content in the same page:
//   - shown: from the click that opens the notes tab to the end of the first frame that shows
//     the page's preview (or the board's cards); the plain text area: from its creation with the
//     text to the end of the frame showing it. Beside it the longest gap between frames in the
//     two seconds after (a window frozen by the rest of the page's drawing shows there);
//   - key to painted: real X keys (XTEST) into the page's text area in edit mode, caret at the
//     end of the text, one every 150 ms ("nota" and four BackSpaces), each from its press to the
//     end of the frame after its input event; the plain text area with the same text likewise;
//     for the board, into a column's title beside a bare field;
//   - the web process's growth over those keys (VmRSS of the window's WebKitWebProcess).
// Each round starts the program once per case, the cases' order turned each round
// (PALLWYN_BENCH_ROUNDS, default 3); figures are medians over the rounds.
// PALLWYN_BENCH_BEFORE=<program> adds, each round and case, a turn of an earlier build (the
// order of the two turned each round), for before/after figures from one run.
// Run under Xvfb and a session bus (scripts/run-bench does).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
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

constexpr const char* kBenchName = "notes bench";

constexpr std::chrono::milliseconds kPerKey{150};
constexpr const char* kTyped = "nota";
constexpr int kCards = 2000;

struct Case {
  std::string name;
  std::size_t page_bytes = 0;  // 0: the board
};

// Sections of a runbook, as a user pastes them, until the page has `bytes`.
std::string runbook(std::size_t bytes) {
  static const char* kSection =
      "## Servidor {n}\n\n"
      "Passos para **reiniciar** o serviço em [[servidor web]] e conferir o *status* com "
      "`systemctl`.\nVeja também [a documentação](https://example.org/docs/{n}).\n\n"
      "- [ ] parar o serviço\n- [x] trocar o certificado\n  - conferir a data ~~antiga~~\n"
      "1. anotar o horário\n2. avisar o time\n\n"
      "| Host | Porta | Estado |\n|:-----|------:|:------:|\n| web-{n} | 443 | ok |\n"
      "| db-{n} | 5432 | lento |\n\n"
      "> Atenção: não reinicie em horário comercial.\n\n"
      "```sh\nsudo systemctl restart nginx\njournalctl -u nginx --since \"10 min ago\"\n```\n\n";
  std::string out;
  for (int n = 0; out.size() < bytes; ++n) {
    std::string s = kSection;
    for (std::size_t at; (at = s.find("{n}")) != std::string::npos;)
      s.replace(at, 3, std::to_string(n));
    out += s;
  }
  out.resize(bytes);
  return out;
}

Json board() {
  Json columns = Json::array();
  const int per = kCards / 4;
  for (int c = 0; c < 4; ++c) {
    Json cards = Json::array();
    for (int i = 0; i < per; ++i) {
      const int n = c * per + i;
      Json card = {{"id", "k" + std::to_string(n)}, {"title", "cartão " + std::to_string(n)}};
      if (n % 3 == 0) card["description"] = "- [ ] passo\n- [x] feito " + std::to_string(n);
      cards.push_back(card);
    }
    columns.push_back({{"id", "col" + std::to_string(c)},
                       {"title", "Coluna " + std::to_string(c)},
                       {"cards", cards}});
  }
  return {{"id", "b1"},
          {"kind", "board"},
          {"title", "Quadro"},
          {"columns", columns},
          {"categories", Json::array()},
          {"expanded", false},
          {"updatedAt", 1},
          {"children", Json::array()}};
}

void seed(const std::filesystem::path& data, const Case& c) {
  const auto app = data / "com.pallwyn.app";
  std::filesystem::create_directories(app);
  Json node = c.page_bytes ? Json{{"id", "n1"},
                                  {"kind", "page"},
                                  {"title", "Runbook"},
                                  {"content", runbook(c.page_bytes)},
                                  {"expanded", false},
                                  {"updatedAt", 1},
                                  {"children", Json::array()}}
                           : board();
  test::write_file(app / "notes.json", Json{{"version", 1}, {"nodes", Json::array({node})}}.dump());
}

// Records, from now, the time to the end of the first frame that shows `selector`, and the
// longest gap between the frames of the two seconds after it; the answer lands in
// window.__show = [ms to shown, longest gap].
constexpr const char* kShowWatch = R"JS(
  const selector = arguments[0];
  window.__show = undefined;
  const t0 = performance.now();
  let last = t0, gap = 0, shownAt = 0;
  const frame = () => {
    const now = performance.now();
    // Only the gaps after the frame that showed it: the wait for that one is the show time.
    if (shownAt && last >= shownAt) gap = Math.max(gap, now - last);
    last = now;
    if (!shownAt && document.querySelector(selector)) {
      setTimeout(() => { shownAt = performance.now(); }, 0);
    }
    if (shownAt && now - shownAt > 2000) { window.__show = [shownAt - t0, gap]; return; }
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  return true;)JS";

// The plain text area over the page, holding the note's text (the argument).
constexpr const char* kPlainArea = R"JS(
  const text = arguments[0];
  window.__show = undefined;
  const t0 = performance.now();
  const a = document.createElement('textarea');
  a.id = 'bench-plain-area';
  Object.assign(a.style, {position: 'fixed', left: '700px', top: '120px', width: '600px',
    height: '500px', zIndex: 90});
  a.value = text;
  document.body.append(a);
  requestAnimationFrame(() => setTimeout(() => { window.__show = [performance.now() - t0, 0]; }, 0));
  return true;)JS";

// Each key's press to the end of the frame after the field changed: its input event, or a
// change of its content (the editing component handles BackSpace itself, with no input event).
constexpr const char* kKeyRecorder = R"JS(
  const field = document.querySelector(arguments[0]);
  window.__keys = [];
  window.__split = [];
  window.__waiting = false;
  // The time to the field's change (the page's handlers), to the frame, and the frame.
  const mark = () => {
    if (!window.__waiting) return;
    window.__waiting = false;
    const changed = performance.now(), down = window.__down;
    requestAnimationFrame(() => {
      const frame = performance.now();
      setTimeout(() => {
        window.__keys.push(Date.now());
        window.__split.push([changed - down, frame - changed, performance.now() - frame]);
      }, 0);
    });
  };
  if (!window.__notesRecorder) {
    window.__notesRecorder = true;
    window.addEventListener('keydown', () => { window.__waiting = true; window.__down = performance.now(); }, true);
    window.addEventListener('input', () => setTimeout(mark, 0), true);
  }
  window.__fieldWatch?.disconnect();
  window.__fieldWatch = new MutationObserver(() => mark());
  window.__fieldWatch.observe(field, {subtree: true, childList: true, characterData: true});
  return true;)JS";

struct Figures {
  double shown = 0, gap = 0, plain_shown = 0;
  std::vector<double> keys, plain_keys;
  double grew_mib = 0, plain_grew_mib = 0;
};

// Real keys into the field at `css` with the caret at the end of its text: clicked with the
// pointer, then Ctrl+End.
bool keys_at_end(test::Page& page, test::RealInput& input, const std::string& css,
                 std::vector<double>& keys) {
  // The editing component's content is as tall as the whole text: its first line is clicked.
  const std::string target = css.find("cm-content") != std::string::npos ? css + " .cm-line" : css;
  if (!input.click_element(target)) return false;
  if (!page.wait_true("document.activeElement?.closest('" + css + "') != null")) return false;
  input.key("ctrl+End");
  (void)page.settle();
  if (!page.js(kKeyRecorder, Json::array({css}))) return false;
  std::vector<std::string> chords;
  for (const char* c = kTyped; *c; ++c) chords.emplace_back(1, *c);
  for (const char* c = kTyped; *c; ++c) chords.emplace_back("BackSpace");
  std::vector<double> sent;
  for (const auto& chord : chords) {
    const auto start = std::chrono::steady_clock::now();
    sent.push_back(bench::now_ms());
    if (chord.size() == 1)
      input.type(chord, std::chrono::milliseconds(2));
    else
      input.key(chord);
    std::this_thread::sleep_until(start + kPerKey);
  }
  // An earlier build takes seconds a key on the big page.
  if (!page.wait_true("window.__keys.length >= " + std::to_string(chords.size()), 900))
    return false;
  const Json painted = test::js_value(page, "return window.__keys;");
  for (std::size_t i = 0; i < chords.size(); ++i)
    keys.push_back(painted[i].get<double>() - sent[i]);
  std::vector<double> script, wait, frame;
  for (const auto& k : test::js_value(page, "return window.__split;")) {
    script.push_back(k[0].get<double>());
    wait.push_back(k[1].get<double>());
    frame.push_back(k[2].get<double>());
  }
  std::printf("  %s: per key p50 to the change %.1f ms, then to the frame %.1f ms, frame %.1f ms\n",
              css.c_str(), percentile(script, 0.5), percentile(wait, 0.5), percentile(frame, 0.5));
  return true;
}

bool shown_when(test::Page& page, Figures& f, double& shown, double* gap) {
  BENCH_STEP(page.wait_true("window.__show !== undefined", 600));
  const Json s = test::js_value(page, "return window.__show;");
  shown = s[0].get<double>();
  if (gap) *gap = s[1].get<double>();
  (void)f;
  return true;
}

bool measure(const Case& c, const std::optional<std::string>& exe, Figures& f) {
  test::TempDir data;
  seed(data.path(), c);
  auto options = bench::program_options();
  if (exe) options.binary = *exe;
  test::Page page(data.path(), options);
  BENCH_STEP(page.ok());
  BENCH_STEP(page.pass_lock_screen({.portuguese = true}));
  BENCH_STEP(page.resize(1600, 1000));
  const std::string shows = c.page_bytes ? ".note-preview .md > *" : ".board-card";
  BENCH_STEP(page.js(kShowWatch, Json::array({shows})));
  BENCH_STEP(
      page.js(R"(const b = document.querySelector('svg.lucide-notebook-pen')?.closest('button');
                        if (!b) return false; b.click(); return true;)"));
  BENCH_STEP(shown_when(page, f, f.shown, &f.gap));
  (void)page.settle();

  test::RealInput input(page);
  BENCH_STEP(input.attach());
  if (c.page_bytes) {
    BENCH_STEP(page.js("document.querySelector('[data-mode=edit]').click(); return true;"));
    BENCH_STEP(page.wait_for(".note-text"));
    (void)page.settle();
    // A text area in the earlier build, the editing component in this one.
    const Json area =
        test::js_value(page, "return !!document.querySelector('textarea.note-text');");
    const std::string field = area.get<bool>() ? "textarea.note-text" : ".note-text .cm-content";
    const double before = web_process_mib();
    BENCH_STEP(keys_at_end(page, input, field, f.keys));
    (void)page.settle();
    f.grew_mib = web_process_mib() - before;

    BENCH_STEP(page.js(kPlainArea, Json::array({runbook(c.page_bytes)})));
    BENCH_STEP(shown_when(page, f, f.plain_shown, nullptr));
    (void)page.settle();
    const double plain_before = web_process_mib();
    BENCH_STEP(keys_at_end(page, input, "#bench-plain-area", f.plain_keys));
    (void)page.settle();
    f.plain_grew_mib = web_process_mib() - plain_before;
  } else {
    BENCH_STEP(keys_at_end(page, input, ".board-column .column-title", f.keys));
    BENCH_STEP(page.js(R"(const e = document.createElement('input'); e.id = 'bench-bare';
        Object.assign(e.style, {position: 'fixed', left: '700px', top: '8px', zIndex: 90});
        document.body.append(e); return true;)"));
    BENCH_STEP(keys_at_end(page, input, "#bench-bare", f.plain_keys));
  }
  (void)page.end_program();
  return true;
}

double median(std::vector<double> v) { return percentile(std::move(v), 0.5); }

struct Summary {
  double shown, gap, plain_shown, p50, p95, plain_p50, plain_p95, grew, plain_grew;
};

Summary summarise(const std::vector<Figures>& runs) {
  std::vector<double> shown, gap, plain_shown, keys, plain_keys, grew, plain_grew;
  for (const auto& f : runs) {
    shown.push_back(f.shown);
    gap.push_back(f.gap);
    plain_shown.push_back(f.plain_shown);
    keys.insert(keys.end(), f.keys.begin(), f.keys.end());
    plain_keys.insert(plain_keys.end(), f.plain_keys.begin(), f.plain_keys.end());
    grew.push_back(f.grew_mib);
    plain_grew.push_back(f.plain_grew_mib);
  }
  return {median(shown),
          median(gap),
          median(plain_shown),
          percentile(keys, 0.5),
          percentile(keys, 0.95),
          percentile(plain_keys, 0.5),
          percentile(plain_keys, 0.95),
          median(grew),
          median(plain_grew)};
}

int run() {
  std::vector<Case> cases = {
      {"0.5 MB page", 512 * 1024}, {"5 MB page", 5 * 1024 * 1024}, {"board of 2,000 cards", 0}};
  // For a quick look at some cases: PALLWYN_BENCH_NOTES=board (a part of their names).
  if (const char* only = std::getenv("PALLWYN_BENCH_NOTES"); only && *only)
    std::erase_if(cases, [&](const Case& c) { return c.name.find(only) == std::string::npos; });
  std::vector<std::optional<std::string>> programs = {std::nullopt};
  if (const char* b = std::getenv("PALLWYN_BENCH_BEFORE"); b && *b) programs.emplace_back(b);
  std::map<std::pair<std::string, std::size_t>, std::vector<Figures>> by;
  std::printf("%s build, load %s, window 1600x1000, a key every %lld ms\n", PALLWYN_BUILD_TYPE,
              bench::load_1min().c_str(), static_cast<long long>(kPerKey.count()));
  for (int r = 0; r < bench::page_rounds(); ++r)
    for (std::size_t k = 0; k < cases.size(); ++k) {
      const Case& c = cases[(k + r) % cases.size()];
      for (std::size_t p = 0; p < programs.size(); ++p) {
        const std::size_t which = (p + r) % programs.size();
        Figures f;
        if (!measure(c, programs[which], f)) {
          std::fprintf(stderr, "notes bench: the %s run failed\n", c.name.c_str());
          return 1;
        }
        std::printf(
            "round %d, %s, %s: shown %.0f ms (longest frame gap after %.0f ms), keys p50 %.0f "
            "p95 %.0f max %.0f ms, web process +%.1f MiB; plain field shown %.0f ms, keys p50 "
            "%.0f p95 %.0f ms, +%.1f MiB (load %s)\n",
            r + 1, c.name.c_str(), which ? "earlier build" : "this build", f.shown, f.gap,
            percentile(f.keys, 0.5), percentile(f.keys, 0.95), percentile(f.keys, 1), f.grew_mib,
            f.plain_shown, percentile(f.plain_keys, 0.5), percentile(f.plain_keys, 0.95),
            f.plain_grew_mib, bench::load_1min().c_str());
        std::fflush(stdout);
        by[{c.name, which}].push_back(std::move(f));
      }
    }
  std::map<std::string, Summary> ours;
  for (const auto& c : cases) {
    const Summary s = summarise(by[{c.name, 0}]);
    ours[c.name] = s;
    const std::string at = "notes, " + c.name;
    if (c.page_bytes) {
      bench::row(at + ": notes tab opened → preview painted, vs a plain text area shown", s.shown,
                 s.plain_shown, "ms");
      bench::row_alone(at + ": longest frame gap in the 2 s after it was painted", s.gap, "ms");
      bench::row(at + ": key → painted p50 (edit mode, caret at the end), vs a plain text area",
                 s.p50, s.plain_p50, "ms");
      bench::row(at + ": key → painted p95 (edit mode, caret at the end), vs a plain text area",
                 s.p95, s.plain_p95, "ms");
      bench::row(at + ": web process growth over 8 keys, vs a plain text area's", s.grew,
                 s.plain_grew, "MiB");
    } else {
      bench::row(at + ": notes tab opened → cards painted", s.shown, 0, "ms");
      bench::row(at + ": column title key → painted p50, vs a bare field", s.p50, s.plain_p50,
                 "ms");
      bench::row(at + ": column title key → painted p95, vs a bare field", s.p95, s.plain_p95,
                 "ms");
    }
    if (programs.size() > 1) {
      const Summary b = summarise(by[{c.name, 1}]);
      bench::row(at + ": shown, this build vs the earlier build", s.shown, b.shown, "ms");
      bench::row(at + ": key → painted p50, this build vs the earlier build", s.p50, b.p50, "ms");
      if (c.page_bytes)
        bench::row(at + ": web process growth over 8 keys, this build vs the earlier build", s.grew,
                   b.grew, "MiB");
    }
  }
  if (!ours.contains("0.5 MB page") || !ours.contains("5 MB page")) return 0;
  // How each cost grows with the page: 10 times the text.
  const Summary& small = ours["0.5 MB page"];
  const Summary& large = ours["5 MB page"];
  bench::row("notes page shown, growth from 0.5 to 5 MB, vs a plain text area's",
             large.shown / std::max(small.shown, 1.0),
             large.plain_shown / std::max(small.plain_shown, 1.0), "x");
  bench::row("notes page key → painted p50, growth from 0.5 to 5 MB, vs a plain text area's",
             large.p50 / std::max(small.p50, 1.0), large.plain_p50 / std::max(small.plain_p50, 1.0),
             "x");
  return 0;
}

}  // namespace
}  // namespace pallwyn

int main() { return pallwyn::run(); }
