// SSH terminal output through the real window: a terminal tab opened from the tree against
// OpenSSH on loopback runs `stty raw -echo; cat FILE` (about 200 MB) and is timed from the
// Enter key until the marker printed after the file is text in the emulator's buffer (the time
// its bytes reached the page's output handler beside it). Baseline in the same run:
// `ssh -tt host 'stty raw -echo; cat FILE' > /dev/null`, a terminal's pty on the server and no
// drawing at all. The two take turns, one run each per round (PALLWYN_BENCH_ROUNDS, 3 unless
// told). Run under Xvfb and a session bus (scripts/run-bench does).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_row.hpp"
#include "harness/sshd_harness.hpp"
#include "harness/temp_dir.hpp"
#include "harness/webdriver.hpp"
#include "program_options.hpp"
#include "timing_reporter.hpp"

namespace pallwyn {
namespace {

namespace fs = std::filesystem;
using test::Outcome;

constexpr int kRounds = 3;

// PALLWYN_BENCH_ROUNDS: fewer rounds for a short run.
int rounds() {
  if (const char* n = std::getenv("PALLWYN_BENCH_ROUNDS"); n && std::atoi(n) > 0)
    return std::atoi(n);
  return kRounds;
}
constexpr const char* kElementKey = "element-6066-11e4-a52e-4f735466cecf";
constexpr const char* kMasterPassword = "correct horse battery staple";

// Counts the bytes every byte channel hands the page and notes when the marker went by.
constexpr const char* kHook = R"JS(
  const P = window.__PALLWYN__;
  const b = window.__bench = { bytes: 0, start: 0, done: 0, tail: '', errors: [] };
  window.addEventListener('error', (e) => b.errors.push(String(e.message)));
  const latin1 = new TextDecoder('latin1');
  Object.defineProperty(P.Channel.prototype, 'onbytes', {
    configurable: true,
    get() { return this.__onbytes; },
    set(fn) {
      this.__onbytes = typeof fn !== 'function' ? fn : (u8) => {
        b.bytes += u8.length;
        if (b.start && !b.done) {
          const text = b.tail + latin1.decode(u8.subarray(Math.max(0, u8.length - 64)));
          if (text.includes('PW-END-42')) b.done = performance.now();
          b.tail = text.slice(-16);
        }
        fn(u8);
      };
    },
  });
  return true;)JS";

class Window {
 public:
  explicit Window(const fs::path& data) {
    auto d = test::WebDriver::start({{"XDG_DATA_HOME", data.string()}, {"LANG", "C.UTF-8"}});
    if (!d) {
      error_ = d.error();
      return;
    }
    driver_ = std::move(*d);
    auto session =
        driver_->new_session(test::WebDriver::capabilities_for(bench::program_exe().string()));
    if (!session) {
      error_ = session.error();
      return;
    }
    session_ = *session;
  }
  const std::string& error() const { return error_; }

  Outcome<void> wait(const std::string& script, int seconds = 60) {
    return driver_->wait_until(script, seconds);
  }
  Outcome<Json> js(const std::string& script) { return driver_->execute(script); }
  Outcome<std::string> find(const std::string& css) {
    if (auto ready = wait("return document.querySelector(" + Json(css).dump() + ") !== null");
        !ready)
      return std::unexpected(ready.error());
    auto v = driver_->command("POST", "/session/" + session_ + "/element",
                              Json{{"using", "css selector"}, {"value", css}});
    if (!v) return std::unexpected(v.error());
    if (!v->is_object() || !(*v)[kElementKey].is_string()) return std::unexpected("no " + css);
    return (*v)[kElementKey].get<std::string>();
  }
  Outcome<void> click(const std::string& css) {
    auto el = find(css);
    if (!el) return std::unexpected(el.error());
    auto r = driver_->command("POST", "/session/" + session_ + "/element/" + *el + "/click",
                              Json::object());
    if (!r) return std::unexpected(r.error());
    return {};
  }
  Outcome<void> type(const std::string& css, const std::string& text) {
    auto el = find(css);
    if (!el) return std::unexpected(el.error());
    auto r = driver_->command("POST", "/session/" + session_ + "/element/" + *el + "/value",
                              Json{{"text", text}});
    if (!r) return std::unexpected(r.error());
    return {};
  }
  Outcome<void> actions(const std::string& type, const std::string& id, Json list,
                        Json parameters = nullptr) {
    Json source = {{"type", type}, {"id", id}, {"actions", std::move(list)}};
    if (!parameters.is_null()) source["parameters"] = std::move(parameters);
    auto r = driver_->command("POST", "/session/" + session_ + "/actions",
                              Json{{"actions", Json::array({source})}});
    if (!r) return std::unexpected(r.error());
    return {};
  }
  Outcome<void> double_click(const std::string& css) {
    auto el = find(css);
    if (!el) return std::unexpected(el.error());
    Json list = Json::array(
        {Json{{"type", "pointerMove"}, {"origin", {{kElementKey, *el}}}, {"x", 0}, {"y", 0}}});
    for (int i = 0; i < 2; ++i) {
      list.push_back({{"type", "pointerDown"}, {"button", 0}});
      list.push_back({{"type", "pointerUp"}, {"button", 0}});
    }
    return actions("pointer", "mouse", std::move(list), Json{{"pointerType", "mouse"}});
  }
  Outcome<void> keys(const std::string& text) {
    Json list = Json::array();
    for (char c : text) {
      const std::string key = c == '\r' ? std::string("\uE007") : std::string(1, c);
      list.push_back({{"type", "keyDown"}, {"value", key}});
      list.push_back({{"type", "keyUp"}, {"value", key}});
    }
    return actions("key", "keyboard", std::move(list));
  }
  Outcome<void> pass_lock_screen() {
    if (auto r = wait("return document.readyState === 'complete' && !!window.__PALLWYN__ && "
                      "!!document.querySelector('.lock-screen')");
        !r)
      return r;
    (void)js(
        "localStorage.setItem('pallwyn.lang', 'pt');"
        "localStorage.setItem('pallwyn.lastVersion', '999.0.0');"
        "location.reload(); return true;");
    if (auto r = wait("return document.readyState === 'complete' && "
                      "!!document.querySelector('#lock-password')");
        !r)
      return r;
    if (auto r = type("#lock-password", kMasterPassword); !r) return r;
    if (auto r = type("#lock-confirm", kMasterPassword); !r) return r;
    if (auto r = click("#lock-submit"); !r) return r;
    return wait("return document.querySelector('#connections-sidebar') !== null");
  }

 private:
  std::unique_ptr<test::WebDriver> driver_;
  std::string session_;
  std::string error_;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

int fail(const std::string& what) {
  std::fprintf(stderr, "terminal window bench failed: %s\n", what.c_str());
  return 1;
}

int run() {
  test::TempDir dir, data;
  ::chmod(dir.path().c_str(), 0755);
  const fs::path file = dir.path() / "data.bin";
  // PALLWYN_BENCH_MB: less output for a short run (200 MB unless told).
  long mb = 200;
  if (const char* n = std::getenv("PALLWYN_BENCH_MB"); n && std::atol(n) > 0) mb = std::atol(n);
  test::run_program({"/bin/sh", "-c",
                     "head -c " + std::to_string(mb * 750000) + " /dev/urandom | base64 -w 100 > " +
                         file.string() + "; chmod 644 " + file.string()});
  const auto bytes = fs::file_size(file);
  const fs::path key = dir.path() / "id";
  test::make_key(key);
  test::SshdOptions opts;
  opts.authorized_keys.push_back(test::read_file(key.string() + ".pub"));
  test::Sshd sshd(opts);
  if (!sshd.ok()) return fail(sshd.log());
  const auto& account = test::ssh_test_account();

  const std::string ssh =
      "/usr/bin/ssh -tt -o BatchMode=yes -o StrictHostKeyChecking=no"
      " -o UserKnownHostsFile=/dev/null -o LogLevel=ERROR -i " +
      key.string() + " -p " + std::to_string(sshd.port()) + " " + account.user +
      "@127.0.0.1 'stty raw -echo; cat " + file.string() + "' > /dev/null";
  const auto baseline_turn = [&ssh] {
    const auto t0 = std::chrono::steady_clock::now();
    test::run_program({"/bin/sh", "-c", ssh});
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  };

  const Json connection = {{"kind", "connection"},
                           {"id", "c-bench"},
                           {"name", "bench"},
                           {"protocol", "ssh"},
                           {"ssh",
                            {{"host", "127.0.0.1"},
                             {"port", sshd.port()},
                             {"username", account.user},
                             {"auth", {{"method", "privateKey"}, {"keyPath", key.string()}}},
                             {"connectTimeoutSecs", 15}}}};
  const Json workspace = {
      {"version", 1},
      {"projects",
       Json::array({{{"id", "p1"}, {"name", "Bench"}, {"nodes", Json::array({connection})}}})}};
  fs::create_directories(data.path() / "com.pallwyn.app");
  test::write_file(data.path() / "com.pallwyn.app" / "workspace.json", workspace.dump(2));

  Window w(data.path());
  if (!w.error().empty()) return fail(w.error());
  if (auto r = w.pass_lock_screen(); !r) return fail(r.error());
  if (auto r = w.js(kHook); !r) return fail(r.error());
  if (auto r = w.double_click("[data-kind='connection'][data-node-id='c-bench']"); !r)
    return fail(r.error());
  if (auto r = w.click("#hostkey-prompt .dialog-footer button.primary"); !r) return fail(r.error());
  if (auto r = w.wait("return document.querySelector('.terminal-pane .xterm') !== null && "
                      "window.__bench.bytes > 0");
      !r)
    return fail(r.error());
  if (auto r = w.click(".terminal-pane .xterm"); !r) return fail(r.error());

  // Each round's end marker is its own: an earlier one may still be in the scrollback.
  const auto marked = [](int round) {
    return "document.querySelector('.terminal-host').terminalText.includes('PW-END-42-R" +
           std::to_string(round) + "-')";
  };
  std::vector<double> baseline, ours, on_screen;
  const int total = rounds();
  for (int i = 0; i < total; ++i) {
    std::printf("-- turn %d of %d, load %s\n", i + 1, total, bench::load_average().c_str());
    std::fflush(stdout);
    baseline.push_back(baseline_turn());
    if (auto r = w.keys("stty raw -echo; cat " + file.string() +
                        "; stty sane; echo PW-END-$((6*7))-R" + std::to_string(i) + "-");
        !r)
      return fail(r.error());
    (void)w.js(
        "window.__bench.done = 0; window.__bench.tail = ''; window.__bench.bytes = 0;"
        "window.__bench.start = performance.now(); return true;");
    if (auto r = w.keys("\r"); !r) return fail(r.error());
    // Progress every 10 s, so a slow run still shows its rate.
    for (int waited = 0;; waited += 10) {
      if (w.wait("return window.__bench.done > 0", 10)) break;
      auto now = w.js("return [performance.now() - window.__bench.start, window.__bench.bytes];");
      if (now) {
        std::printf("  %.0f s: %.0f MB at the page\n", (*now)[0].get<double>() / 1000,
                    (*now)[1].get<double>() / 1e6);
        std::fflush(stdout);
      }
      if (waited > 900) return fail("no end marker after 900 s");
    }
    auto took = w.js("return [window.__bench.done - window.__bench.start, window.__bench.bytes];");
    if (!took) return fail(took.error());
    if ((*took)[1].get<double>() < static_cast<double>(bytes)) return fail("output incomplete");
    ours.push_back((*took)[0].get<double>() / 1000);
    // The same output once the emulator has parsed it: the round's marker is in its buffer.
    if (auto r = w.wait("return " + marked(i), 900); !r)
      return fail("the marker never reached the terminal's buffer: " + r.error());
    auto shown = w.js("return [performance.now() - window.__bench.start, window.__bench.errors];");
    if (!shown) return fail(shown.error());
    on_screen.push_back((*shown)[0].get<double>() / 1000);
    if (!(*shown)[1].empty()) return fail("the page reported errors: " + (*shown)[1].dump());
    std::printf("  ssh -tt %.2f s; tab: bytes at the page %.2f s, text in the emulator %.2f s\n",
                baseline.back(), ours.back(), on_screen.back());
    std::fflush(stdout);
    // Let the emulator catch up before the next round is typed.
    std::this_thread::sleep_for(std::chrono::seconds(2));
  }

  const double base = median(baseline), mine = median(ours), shown = median(on_screen);
  std::printf("%s build, load %s\n", PALLWYN_BUILD_TYPE, bench::load_average().c_str());
  std::printf("ssh -tt, raw pty, %.0f MB to /dev/null: median %.2f s (%d runs)\n",
              static_cast<double>(bytes) / 1e6, base, total);
  std::printf("(%d rounds, each one run of ssh -tt and one through the window)\n", total);
  std::printf(
      "terminal tab in the window, until the marker is text in the emulator: median %.2f s, "
      "%.1f MB/s, %.2f x ssh -tt throughput (aim >= 0.8)\n",
      shown, static_cast<double>(bytes) / 1e6 / shown, base / shown);
  std::printf("(its bytes at the page's output handler after %.2f s, %.2f x ssh -tt)\n", mine,
              base / mine);
  bench::row("SSH flood to the emulator's text, tab vs ssh -tt to /dev/null", shown, base, "s");
  return 0;
}

}  // namespace
}  // namespace pallwyn

int main() { return pallwyn::run(); }
