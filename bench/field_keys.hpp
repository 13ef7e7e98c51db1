#pragma once
// Real X keys into a field of the window's page, each timed from the moment it is sent to the
// end of the frame after its input event, and the plain list a page view is measured against:
// the same names in a list of its own, filtered by a field of its own, in the same page.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "harness/page.hpp"
#include "harness/x_input.hpp"
#include "web_process.hpp"

namespace pallwyn::bench {

// Wall-clock ms, as the page's Date.now() reads it.
inline double now_ms() {
  return static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count());
}

// Rounds of a page bench: PALLWYN_BENCH_ROUNDS, else 3.
inline int page_rounds() {
  const char* r = std::getenv("PALLWYN_BENCH_ROUNDS");
  return r && std::atoi(r) > 0 ? std::atoi(r) : 3;
}

// The recorder: each key's press (keydown) to the end of the frame after its input event, and
// that time split into the page's handlers, the wait for the frame, and the frame.
inline constexpr const char* kKeyRecorder = R"JS(
  window.__keys = [];
  window.__split = [];
  if (!window.__recorder) {
    window.__recorder = true;
    let down = 0, handled = 0;
    window.addEventListener('keydown', () => { down = performance.now(); }, true);
    // After every handler of the input event (React's on the root among them).
    window.addEventListener('input', () => { handled = performance.now(); });
    window.addEventListener('input', () => {
      requestAnimationFrame(() => {
        const frame = performance.now();
        setTimeout(() => {
          const end = performance.now();
          window.__keys.push(Date.now());
          window.__split.push([handled - down, frame - handled, end - frame]);
        }, 0);
      });
    }, true);
  }
  return true;)JS";

// The plain list of the names (the script's argument) beside the view, filtered by
// "#bench-plain-filter". Answers the ms from its creation to the frame showing it.
inline constexpr const char* kPlainList = R"JS(
  const done = arguments[arguments.length - 1];
  const names = arguments[0];
  const t0 = performance.now();
  const box = document.createElement('div');
  box.id = 'bench-plain';
  Object.assign(box.style, {position: 'fixed', right: '8px', top: '40px', width: '220px',
    bottom: '40px', overflow: 'auto', zIndex: 90, background: '#222', color: '#ddd'});
  const field = document.createElement('input');
  field.id = 'bench-plain-filter';
  const list = document.createElement('ul');
  const items = names.map((n) => { const li = document.createElement('li'); li.textContent = n;
    li.title = n; list.append(li); return li; });
  const lower = names.map((n) => n.toLowerCase());
  field.addEventListener('input', () => {
    const q = field.value.trim().toLowerCase();
    for (let i = 0; i < items.length; i++)
      items[i].style.display = q === '' || lower[i].includes(q) ? '' : 'none';
  });
  box.append(field, list);
  document.body.append(box);
  requestAnimationFrame(() => setTimeout(() => done(performance.now() - t0), 0));)JS";

// Clicks the field at `css` with the real pointer, types `text` and erases it key by key, a key
// each `per_key`; each key's figure goes to `keys`, the last (the one that empties the field)
// to `clear` when one is given. Prints the page's per-key split. False, said on stderr, when a
// step fails.
inline bool type_and_clear(test::Page& page, test::RealInput& input, const std::string& css,
                           const std::string& text, std::chrono::milliseconds per_key,
                           std::vector<double>& keys, std::vector<double>* clear = nullptr) {
  const auto failed = [&](const char* step) {
    std::fprintf(stderr, "keys into %s: %s failed\n", css.c_str(), step);
    return false;
  };
  if (!input.click_element(css)) return failed("the click");
  if (!page.wait_true("document.activeElement === document.querySelector('" + css + "')"))
    return failed("the focus");
  (void)page.settle();
  if (!page.js(kKeyRecorder)) return failed("the recorder");
  std::vector<std::string> chords;
  for (char c : text) chords.emplace_back(1, c);
  for (std::size_t i = 0; i < text.size(); ++i) chords.emplace_back("BackSpace");
  std::vector<double> sent;
  for (const auto& chord : chords) {
    const auto start = std::chrono::steady_clock::now();
    sent.push_back(now_ms());
    if (chord.size() == 1)
      input.type(chord, std::chrono::milliseconds(2));
    else
      input.key(chord);
    std::this_thread::sleep_until(start + per_key);
  }
  if (!page.wait_true("window.__keys.length >= " + std::to_string(chords.size()), 120))
    return failed("a key's frame");
  const Json painted = test::js_value(page, "return window.__keys;");
  const Json split = test::js_value(page, "return window.__split;");
  std::vector<double> script, wait, frame;
  for (const auto& k : split) {
    script.push_back(k[0].get<double>());
    wait.push_back(k[1].get<double>());
    frame.push_back(k[2].get<double>());
  }
  std::printf("  %s: per key p50 script %.1f ms, until the frame %.1f ms, frame %.1f ms\n",
              css.c_str(), percentile(script, 0.5), percentile(wait, 0.5), percentile(frame, 0.5));
  for (std::size_t i = 0; i < chords.size(); ++i) {
    const double ms = painted[i].get<double>() - sent[i];
    (clear && i + 1 == chords.size() ? *clear : keys).push_back(ms);
  }
  return true;
}

}  // namespace pallwyn::bench
