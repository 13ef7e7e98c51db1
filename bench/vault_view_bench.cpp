// The vault view with 100, 1,000 and 5,000 items in 20 folders, in the real window, beside a
// plain list of the same titles in the same page (a field whose input handler hides the list
// items that do not match, no framework):
//   - open: from the real X click on the vault's button in the activity bar to the end of the
//     first frame showing the list's rows; the plain list: from its creation to the frame that
//     shows it;
//   - key to painted: real X keys typed into "Buscar no cofre" one every 150 ms — "item 12" and
//     then BackSpace until it is empty — each from its press to the end of the frame that drew
//     its result;
//   - the web process's memory (VmRSS of the window's WebKitWebProcess): what opening the view
//     adds, and what the plain list adds;
//   - a copy: the real X click on the selected card's user name copy button to the page's
//     "copied" notice (the back end answers once the clipboard holds it).
// Each round starts the program once per size, the sizes' order turned each round
// (PALLWYN_BENCH_ROUNDS, default 3); figures are medians over the rounds. PALLWYN_BENCH_EXE
// measures another build. Run under Xvfb and a session bus (scripts/run-bench does).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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
#include "text/base64.hpp"
#include "vault/vault_file.hpp"
#include "web_process.hpp"

namespace pallwyn {
namespace {

using bench::percentile;
using bench::web_process_mib;

constexpr const char* kBenchName = "vault view bench";

constexpr int kFolders = 20;
constexpr std::chrono::milliseconds kPerKey{150};
constexpr const char* kTyped = "item 12";

std::string title(int n) { return "Item " + std::to_string(n); }

// The vault file, sealed with the master password the harness types (cheap key costs: the
// bench is about the view, not the key).
bool seed(const std::filesystem::path& data, int items) {
  vault::UnlockedVault v;
  v.kdf = {"argon2id", base64_encode(std::string_view("bench-salt-16byt")), 8, 1, 1};
  auto key = vault::derive_vault_key(v.kdf, test::kMasterPassword);
  if (!key) return false;
  v.key = *key;
  for (int f = 0; f < kFolders; ++f) v.folders.push_back("Pasta " + std::to_string(f));
  for (int n = 0; n < items; ++n) {
    vault::VaultItem& item = v.items.emplace_back();
    item.id = "item-" + std::to_string(n);
    item.kind = "login";
    item.title = title(n);
    item.username = "user" + std::to_string(n);
    item.url = "https://host-" + std::to_string(n) + ".example.test/";
    item.folder = v.folders[static_cast<std::size_t>(n % kFolders)];
    item.password = "password-" + std::to_string(n);
    item.created = item.updated = 1700000000;
  }
  const auto dir = data / "com.pallwyn.app";
  std::filesystem::create_directories(dir);
  return save_vault(dir / "vault.json", v).has_value();
}

// From the next press on the element named by the script's argument (the real one that follows)
// until `ready` holds, to the end of that frame. Answers the ms through window.__took.
std::string time_click_until(const std::string& ready) {
  return "window.__took = null;"
         "const target = document.querySelector(arguments[0]);"
         "target.addEventListener('mousedown', () => {"
         "  const t0 = performance.now();"
         "  const check = () => { if (!(" +
         ready +
         ")) return false;"
         "    requestAnimationFrame(() => setTimeout(() => { window.__took = performance.now() - "
         "t0; }, 0)); return true; };"
         "  if (check()) return;"
         "  const mo = new MutationObserver(() => { if (check()) mo.disconnect(); });"
         "  mo.observe(document.body, {childList: true, subtree: true, characterData: true});"
         "}, {once: true, capture: true}); return true;";
}

struct Figures {
  double open = 0, plain_shown = 0, copy = 0;
  std::vector<double> keys, plain_keys;
  double open_adds_mib = 0, plain_adds_mib = 0;
};

bool click_and_time(test::Page& page, test::RealInput& input, const std::string& css,
                    const std::string& ready, double& took) {
  BENCH_STEP(page.js(time_click_until(ready), Json::array({css})));
  BENCH_STEP(input.click_element(css));
  BENCH_STEP(page.wait_true("window.__took !== null", 120));
  took = test::js_value(page, "return window.__took;").get<double>();
  return true;
}

bool measure(int items, Figures& f) {
  test::TempDir data;
  BENCH_STEP(seed(data.path(), items));
  test::Page page(data.path(), bench::program_options());
  BENCH_STEP(page.ok());
  BENCH_STEP(page.pass_lock_screen({.create = false, .portuguese = true}));
  BENCH_STEP(page.resize(1600, 1000));
  (void)page.settle();
  test::RealInput input(page);
  BENCH_STEP(input.attach());
  const double before = web_process_mib();
  BENCH_STEP(click_and_time(page, input, "button[aria-label='Cofre de senhas']",
                            "document.querySelector('#vault-tree .vault-row')", f.open));
  (void)page.settle();
  f.open_adds_mib = web_process_mib() - before;

  BENCH_STEP(bench::type_and_clear(page, input, "#vault-search", kTyped, kPerKey, f.keys));
  BENCH_STEP(page.wait_true("document.getElementById('vault-search').value === ''"));
  (void)page.settle();

  // A card's copy button: the first item selected, then its user name copied.
  BENCH_STEP(input.click_element("#vault-tree [data-item-id]"));
  BENCH_STEP(page.wait_for("#vault-card [data-copy='username']"));
  (void)page.settle();
  BENCH_STEP(click_and_time(page, input, "#vault-card [data-copy='username']",
                            "[...document.querySelectorAll('.toast')].some((t) => "
                            "t.textContent.includes('Copiado'))",
                            f.copy));

  const double with_view = web_process_mib();
  Json names = Json::array();
  for (int n = 0; n < items; ++n) names.push_back(title(n));
  auto shown = page.js_async(bench::kPlainList, Json::array({names}));
  BENCH_STEP(shown);
  f.plain_shown = shown->get<double>();
  BENCH_STEP(
      bench::type_and_clear(page, input, "#bench-plain-filter", kTyped, kPerKey, f.plain_keys));
  (void)page.settle();
  f.plain_adds_mib = web_process_mib() - with_view;
  (void)page.end_program();
  return true;
}

double median(std::vector<double> v) { return percentile(std::move(v), 0.5); }

int run() {
  const std::vector<int> sizes = {100, 1000, 5000};
  std::map<int, std::vector<Figures>> by_size;
  std::printf("%s build, load %s, window 1600x1000, a key every %lld ms\n", PALLWYN_BUILD_TYPE,
              bench::load_1min().c_str(), static_cast<long long>(kPerKey.count()));
  for (int r = 0; r < bench::page_rounds(); ++r)
    for (std::size_t k = 0; k < sizes.size(); ++k) {
      const int n = sizes[(k + static_cast<std::size_t>(r)) % sizes.size()];
      Figures f;
      if (!measure(n, f)) {
        std::fprintf(stderr, "vault view bench: the run with %d items failed\n", n);
        return 1;
      }
      std::printf(
          "round %d, %4d items: open %.0f ms (+%.1f MiB); keys p50 %.0f p95 %.0f max %.0f ms;"
          " copy %.0f ms; plain list shown %.0f ms (+%.1f MiB), keys p50 %.0f p95 %.0f ms"
          " (load %s)\n",
          r + 1, n, f.open, f.open_adds_mib, percentile(f.keys, 0.5), percentile(f.keys, 0.95),
          percentile(f.keys, 1), f.copy, f.plain_shown, f.plain_adds_mib,
          percentile(f.plain_keys, 0.5), percentile(f.plain_keys, 0.95),
          bench::load_1min().c_str());
      by_size[n].push_back(std::move(f));
    }
  std::map<int, double> open_mib;
  for (int n : sizes) {
    std::vector<double> open, plain_shown, keys, plain_keys, copy, mib, plain_mib;
    for (const auto& f : by_size[n]) {
      open.push_back(f.open);
      plain_shown.push_back(f.plain_shown);
      keys.insert(keys.end(), f.keys.begin(), f.keys.end());
      plain_keys.insert(plain_keys.end(), f.plain_keys.begin(), f.plain_keys.end());
      copy.push_back(f.copy);
      mib.push_back(f.open_adds_mib);
      plain_mib.push_back(f.plain_adds_mib);
    }
    const std::string at = std::to_string(n) + " items";
    bench::row("vault view open → rows painted, " + at + ", vs a plain list shown", median(open),
               median(plain_shown), "ms");
    bench::row("vault search key → painted p50, " + at + ", vs a plain list's filter",
               percentile(keys, 0.5), percentile(plain_keys, 0.5), "ms");
    bench::row("vault search key → painted max, " + at + ", vs the plain list's p95",
               percentile(keys, 1), percentile(plain_keys, 0.95), "ms");
    bench::row("vault view open adds to the web process, " + at + ", vs what a plain list adds",
               median(mib), median(plain_mib), "MiB");
    bench::row_alone("vault card copy → copied, " + at, median(copy), "ms");
    open_mib[n] = median(mib);
  }
  bench::row_alone("vault view open growth per 1,000 items (1,000 → 5,000)",
                   (open_mib[5000] - open_mib[1000]) / 4.0, "MiB");
  return 0;
}

}  // namespace
}  // namespace pallwyn

int main() { return pallwyn::run(); }
