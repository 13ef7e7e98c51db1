// A local-shell terminal tab in the real window as a user feels it, each figure beside the
// native terminals (xterm, and sakura on VTE) on the same X display in the same run:
// - keys: key-to-screen latency. An XTest key press, then the terminal's prompt row read back
//   from the X server until it shows the glyph (or, after BackSpace, no longer does); the three
//   terminals, side by side on the screen, take turns of a few keys each, each focused with the
//   pointer inside it and left to settle before its turn. For the tab also the time until the
//   echo's bytes reached the page.
//   As root, the tab also takes turns of its own while another account ("nobody") floods the
//   program's loopback ports (the flood stopped between them): flooded against calm.
// - idle: CPU of 5 idle tabs (back end and web processes) against 5 idle xterms and a bare
//   WebKitGTK view showing a static page (the floor any web view pays), over 10 s; and a bare
//   view with a focused text field, whose caret WebKit blinks for as long as it has the focus
//   (the floor for a terminal with the focus, whose keys go through such a field).
// - memory: PSS of the program and its web processes after each of 5 tabs that each printed
//   10 MB, read once it holds still for 8 s (the median of those readings), against one xterm
//   that printed the same. Per extra tab: the median of the slopes between every two of the
//   five figures, which one late garbage collection in the web process moves less than the
//   difference of the first and the last. Anonymous and shared memory apart from the whole
//   PSS, whose share of the libraries moves with what else runs on the machine.
// - flood: 100 MB `cat` in a local tab and in an SSH tab, timed until the end marker is text in
//   the emulator, against `script -q /dev/null` (the same cat on a pty, copied to /dev/null, no
//   drawing) and sakura drawing it.
// Run under Xvfb and a session bus (scripts/run-bench does); `terminal_feel_bench keys` runs
// one part (`memory` runs the memory figures of `idle` alone). Needs xterm, sakura and xdotool
// (scripts/install-deps).
#include <gtk/gtk.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "background_child.hpp"
#include "bench_row.hpp"
#include "harness/find_program.hpp"
#include "harness/flood.hpp"
#include "harness/page.hpp"
#include "harness/sshd_harness.hpp"
#include "harness/temp_dir.hpp"
#include "program_options.hpp"
#include "timing_reporter.hpp"

// Last: Xlib's macros (None, Status ...) must not meet the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>

namespace pallwyn {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kKeySamples = 60;
constexpr int kKeysPerTurn = 6;
// The window's size for the key figures: the three terminals side by side on a 1600x1000 screen.
constexpr int kKeysWindowW = 900, kKeysWindowH = 600;

// PALLWYN_BENCH_KEYS: fewer keys for a short run.
int key_samples() {
  if (const char* n = std::getenv("PALLWYN_BENCH_KEYS"); n && std::atoi(n) > 0) return std::atoi(n);
  return kKeySamples;
}
constexpr int kTabs = 5;
constexpr int kMemoryTabs = 10;

extern "C" char** environ;

std::string build_note() {
#ifdef __OPTIMIZE__
  return std::string(PALLWYN_BUILD_TYPE) + " (optimised)";
#else
  return std::string(PALLWYN_BUILD_TYPE) + " (unoptimised)";
#endif
}

test::PageOptions page_options(std::map<std::string, std::string> env = {}) {
  test::PageOptions o = bench::program_options();
  o.env = std::move(env);
  return o;
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  if (v.empty()) return 0;
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * (v.size() - 1) + 0.5))];
}

using Child = pallwyn::bench::BackgroundChild;

std::string output_of(const std::vector<std::string>& argv) {
  std::string out;
  test::run_program(argv, &out);
  return out;
}

// ---- processes ------------------------------------------------------------------------------

std::optional<std::vector<std::string>> stat_fields(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string s((std::istreambuf_iterator<char>(f)), {});
  const auto close = s.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(s.substr(close + 2));
  std::vector<std::string> v;
  for (std::string x; rest >> x;) v.push_back(x);
  return v;  // v[0] is field 3 (state)
}

std::vector<pid_t> with_descendants(pid_t root) {
  std::vector<pid_t> out{root};
  for (std::size_t i = 0; i < out.size(); ++i) {
    for (const auto& e : fs::directory_iterator("/proc")) {
      const auto name = e.path().filename().string();
      if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
      const pid_t pid = std::stoi(name);
      auto f = stat_fields(pid);
      if (f && f->size() > 1 && std::stoi((*f)[1]) == out[i]) out.push_back(pid);
    }
  }
  return out;
}

using pallwyn::test::find_program;

std::string process_name(pid_t pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string c;
  std::getline(comm, c);
  return c;
}

// CPU time of the processes, all their threads, to the nanosecond (the scheduler's own count;
// the clock ticks of /proc/<pid>/stat are too coarse for an idle process).
double cpu_seconds(const std::vector<pid_t>& pids) {
  double sum = 0;
  for (pid_t p : pids) {
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(p) + "/task", ec)) {
      std::ifstream f(task.path() / "schedstat");
      double ns = 0;
      if (f >> ns) sum += ns / 1e9;
    }
  }
  return sum;
}

// Which part of PSS to sum: all of it, or the pages a process owns alone or shares only with
// its own kind (anonymous and shared memory). The share of file pages (the libraries) moves as
// other programs on the machine map the same files, by megabytes in either direction.
enum class Pages { all, own };

double pss_mb(const std::vector<pid_t>& pids, Pages pages = Pages::all) {
  double kb = 0;
  for (pid_t p : pids) {
    std::ifstream f("/proc/" + std::to_string(p) + "/smaps_rollup");
    for (std::string line; std::getline(f, line);) {
      if (pages == Pages::all ? line.rfind("Pss:", 0) == 0
                              : line.rfind("Pss_Anon:", 0) == 0 || line.rfind("Pss_Shmem:", 0) == 0)
        kb += std::stod(line.substr(line.find(':') + 1));
    }
  }
  return kb / 1024;
}

struct SettledPss {
  double own = 0;     // anonymous and shared memory: the median of the first readings that
                      // stay within 1 MB for 8 s
  double all = 0;     // the whole PSS, the median over the same readings
  double low = 0;     // the lowest reading of `own`
  double waited = 0;  // seconds until the first of them was read; -1 if none held still
};

// PSS as it stays once the last output is over: readings 1 s apart for up to 60 s.
SettledPss settled_pss_mb(const std::vector<pid_t>& pids) {
  constexpr int kHold = 8;
  std::vector<double> own{pss_mb(pids, Pages::own)}, all{pss_mb(pids)};
  SettledPss out;
  bool held = false;
  for (int i = 1; i <= 60 && !held; ++i) {
    std::this_thread::sleep_for(1s);
    own.push_back(pss_mb(pids, Pages::own));
    all.push_back(pss_mb(pids));
    if (own.size() <= kHold) continue;
    const auto from = own.end() - kHold - 1;
    const auto [lo, hi] = std::minmax_element(from, own.end());
    if (*hi - *lo <= 1.0) {
      out.own = percentile(std::vector<double>(from, own.end()), 0.5);
      out.all = percentile(std::vector<double>(all.end() - kHold - 1, all.end()), 0.5);
      out.waited = static_cast<double>(own.size() - kHold - 1);
      held = true;
    }
  }
  out.low = *std::min_element(own.begin(), own.end());
  if (!held) out.own = own.back(), out.all = all.back(), out.waited = -1;
  return out;
}

// PSS summed by process name (the program, its web and network processes, the shells).
std::map<std::string, double> pss_by_name(const std::vector<pid_t>& tree) {
  std::map<std::string, double> out;
  for (pid_t p : tree) out[process_name(p)] += pss_mb({p}, Pages::own);
  return out;
}

std::string by_process(const std::vector<pid_t>& tree) {
  std::string out;
  for (pid_t p : tree) {
    if (const double mb = pss_mb({p}); mb >= 1) {
      char part[96];
      std::snprintf(part, sizeof part, " %s %.0f MB", process_name(p).c_str(), mb);
      out += part;
    }
  }
  return out;
}

// `terminal_feel_bench bare-view [focused]`: a plain WebKitGTK view on a static page, until
// ended. With `focused` the page holds a text field with the focus and the window takes the X
// input focus, so WebKit blinks the field's caret: what any focused text field costs the view.
gboolean take_input_focus(gpointer view) {
  GdkWindow* w = gtk_widget_get_window(gtk_widget_get_toplevel(GTK_WIDGET(view)));
  if (w && GDK_IS_X11_WINDOW(w))
    XSetInputFocus(GDK_WINDOW_XDISPLAY(w), GDK_WINDOW_XID(w), RevertToParent, CurrentTime);
  gtk_widget_grab_focus(GTK_WIDGET(view));
  return G_SOURCE_REMOVE;
}

int bare_view_main(bool focused) {
  gtk_init(nullptr, nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 500);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_html(
      WEBKIT_WEB_VIEW(view),
      focused ? "<!doctype html><html><body><pre>user@host:~$ </pre><textarea></textarea>"
                "<script>setTimeout(() => document.querySelector('textarea').focus(), 1000)"
                "</script></body></html>"
              : "<!doctype html><html><body><pre>user@host:~$ </pre></body></html>",
      "about:blank");
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  if (focused) g_timeout_add(500, take_input_focus, view);
  gtk_main();
  return 0;
}

// Each thread's CPU share over `secs`, the busiest first (those above 0.05 %).
std::string thread_split(const std::vector<pid_t>& pids, double secs) {
  auto read = [&] {
    std::map<std::string, double> ns;
    for (pid_t p : pids) {
      std::error_code ec;
      for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(p) + "/task", ec)) {
        std::ifstream comm(task.path() / "comm"), stat(task.path() / "schedstat");
        std::string name;
        std::getline(comm, name);
        double v = 0;
        if (stat >> v) ns[process_name(p) + "/" + name + "#" + task.path().filename().string()] = v;
      }
    }
    return ns;
  };
  const auto a = read();
  std::this_thread::sleep_for(std::chrono::duration<double>(secs));
  const auto b = read();
  std::vector<std::pair<double, std::string>> busy;
  for (const auto& [k, v] : b)
    if (auto it = a.find(k); it != a.end() && (v - it->second) / 1e9 / secs * 100 > 0.05)
      busy.emplace_back((v - it->second) / 1e9 / secs * 100, k);
  std::sort(busy.rbegin(), busy.rend());
  std::string out;
  for (const auto& [share, k] : busy) {
    char part[160];
    std::snprintf(part, sizeof part, " %s %.2f %%", k.c_str(), share);
    out += part;
  }
  return out;
}

// CPU share of one core while idle for `secs`: per process, so that one that ends meanwhile
// counts nothing rather than taking its earlier time off the sum.
double idle_share(const std::vector<pid_t>& pids, double secs) {
  std::vector<double> c0;
  for (pid_t p : pids) c0.push_back(cpu_seconds({p}));
  const auto t0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(secs));
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  double used = 0;
  for (std::size_t i = 0; i < pids.size(); ++i) {
    const double now = cpu_seconds({pids[i]});
    if (now > 0) used += std::max(0.0, now - c0[i]);
  }
  return used / wall * 100;
}

// ---- the X display --------------------------------------------------------------------------

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
};

// An X error (a read past the screen's edge, a window gone) fails the figure, not the process.
int note_x_error(Display*, XErrorEvent* e) {
  std::fprintf(stderr, "X error %d (request %d)\n", e->error_code, e->request_code);
  return 0;
}

class Screen {
 public:
  Screen() : dpy_(XOpenDisplay(nullptr)) {
    if (!dpy_) return;
    root_ = DefaultRootWindow(dpy_);
    XSetErrorHandler(note_x_error);
    width_ = DisplayWidth(dpy_, DefaultScreen(dpy_));
    height_ = DisplayHeight(dpy_, DefaultScreen(dpy_));
  }
  int width() const { return width_; }
  int height() const { return height_; }
  ~Screen() {
    if (dpy_) XCloseDisplay(dpy_);
  }
  bool ok() const { return dpy_ != nullptr; }

  std::vector<std::uint32_t> grab(const Rect& r) {
    std::vector<std::uint32_t> px(static_cast<std::size_t>(r.w) * r.h);
    XImage* img = XGetImage(dpy_, root_, r.x, r.y, r.w, r.h, AllPlanes, ZPixmap);
    if (!img) return px;
    for (int y = 0; y < r.h; ++y)
      std::memcpy(px.data() + static_cast<std::size_t>(y) * r.w,
                  img->data + y * img->bytes_per_line, static_cast<std::size_t>(r.w) * 4);
    XDestroyImage(img);
    return px;
  }
  // The pointer onto the window and the keyboard focus into it (no window manager here), as a
  // user who clicked into it and keeps the pointer there.
  void point_at(unsigned long win, int x, int y) {
    XTestFakeMotionEvent(dpy_, -1, x, y, 0);
    XSetInputFocus(dpy_, win, RevertToPointerRoot, CurrentTime);
    XSync(dpy_, False);
  }
  void key(KeySym sym, bool down) {
    XTestFakeKeyEvent(dpy_, XKeysymToKeycode(dpy_, sym), down ? True : False, 0);
    XFlush(dpy_);
  }
  void tap(KeySym sym) {
    key(sym, true);
    key(sym, false);
  }
  std::optional<Rect> window_rect(unsigned long win) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy_, win, &a)) return std::nullopt;
    int x = 0, y = 0;
    ::Window child;
    XTranslateCoordinates(dpy_, win, root_, 0, 0, &x, &y, &child);
    // Only what is on the screen can be read back.
    const int x0 = std::max(0, x), y0 = std::max(0, y);
    const int x1 = std::min(width_, x + a.width), y1 = std::min(height_, y + a.height);
    if (x1 <= x0 || y1 <= y0) return std::nullopt;
    return Rect{x0, y0, x1 - x0, y1 - y0};
  }

 private:
  Display* dpy_ = nullptr;
  ::Window root_ = 0;
  int width_ = 0, height_ = 0;
};

// The visible window of a process (xdotool waits for it), moved to (x, y).
std::optional<unsigned long> place_window(const std::string& how, const std::string& what, int x,
                                          int y) {
  const auto out = output_of({"/usr/bin/timeout", "30", "/usr/bin/xdotool", "search", "--sync",
                              "--onlyvisible", how, what});
  std::istringstream in(out);
  unsigned long id = 0;
  if (!(in >> id)) return std::nullopt;
  test::run_program({"/usr/bin/xdotool", "windowmove", "--sync", std::to_string(id),
                     std::to_string(x), std::to_string(y)});
  return id;
}

// One terminal under test: its window and the band of its prompt row.
struct Subject {
  std::string name;
  unsigned long id = 0;
  Rect window;
  Rect band;
  // The prompt row as the screen shows it without and with the typed glyph.
  std::vector<std::uint32_t> without_glyph, with_glyph;
  std::vector<double> ms;
  // The tab only, per key (ms): key to page keydown, keydown to echo bytes, bytes to the
  // emulator's rows changed in the page, that change to the screen.
  std::vector<double> stage[4];
  double pressed_at = 0, shown_at = 0;  // of the last key, ms since the epoch
};

bool differs(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
  return a.size() != b.size() || std::memcmp(a.data(), b.data(), a.size() * 4) != 0;
}

// Types one key and finds the rows it changed; the band is the window's width there.
bool find_band(Screen& s, Subject& t) {
  s.point_at(t.id, t.window.x + t.window.w / 2, t.window.y + t.window.h / 2);
  std::this_thread::sleep_for(400ms);
  const auto before = s.grab(t.window);
  s.tap(XK_x);
  std::this_thread::sleep_for(600ms);
  const auto after = s.grab(t.window);
  int y0 = t.window.h, y1 = -1;
  for (int y = 0; y < t.window.h; ++y)
    for (int x = 0; x < t.window.w; ++x) {
      const auto i = static_cast<std::size_t>(y) * t.window.w + x;
      if (before[i] != after[i]) {
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
      }
    }
  if (y1 < 0) return false;
  t.band = Rect{t.window.x, t.window.y + y0, t.window.w, y1 - y0 + 1};
  t.with_glyph = s.grab(t.band);
  s.tap(XK_BackSpace);
  std::this_thread::sleep_for(600ms);
  t.without_glyph = s.grab(t.band);
  // A cursor that blinks changes the band unprompted: no figure is possible then.
  const auto a = s.grab(t.band);
  std::this_thread::sleep_for(1500ms);
  return !differs(a, s.grab(t.band));
}

// The page's clock is performance.timeOrigin + performance.now(), also since the epoch.
double epoch_ms() {
  return std::chrono::duration<double, std::milli>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Focuses the window with the pointer inside it and waits until its prompt row has held still
// for 300 ms (the focus change redraws the cursor; that redraw must not pass for an echo).
bool focus(Screen& s, const Subject& t) {
  s.point_at(t.id, t.window.x + t.window.w / 2, t.window.y + t.window.h / 2);
  auto last = s.grab(t.band);
  auto still_since = std::chrono::steady_clock::now();
  const auto until = still_since + 5s;
  while (std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(10ms);
    auto now = s.grab(t.band);
    if (differs(now, last)) {
      last = std::move(now);
      still_since = std::chrono::steady_clock::now();
    } else if (std::chrono::steady_clock::now() - still_since >= 300ms) {
      return true;
    }
  }
  return false;
}

// Milliseconds from the key press until the prompt row shows the picture the key makes (the
// glyph typed, or gone again after BackSpace); negative when it never does (3 s).
double one_key(Screen& s, Subject& t, KeySym sym) {
  const auto& want = sym == XK_BackSpace ? t.without_glyph : t.with_glyph;
  const auto t0 = std::chrono::steady_clock::now();
  t.pressed_at = epoch_ms();
  s.key(sym, true);
  double took = -1;
  while (std::chrono::steady_clock::now() - t0 < 3s) {
    if (!differs(want, s.grab(t.band))) {
      t.shown_at = epoch_ms();
      took =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      break;
    }
  }
  s.key(sym, false);
  return took;
}

// Notes when each output message reached the page (the page's clock, ms).
constexpr const char* kArrivals = R"JS(
  const P = window.__PALLWYN__;
  const b = window.__feel = { arrive: [], keys: [], bytes: 0, start: 0, done: 0, tail: '' };
  document.addEventListener('keydown', () => b.keys.push(performance.now()), true);
  // When the emulator's rows changed in the page (drawn at once or in an animation frame).
  b.drawn = [];
  new MutationObserver((records) => {
    if (!records.some((r) => r.target.closest && r.target.closest('.xterm-rows') ||
                             r.target.parentElement && r.target.parentElement.closest('.xterm-rows')))
      return;
    if (b.drawn.length > 500) b.drawn.splice(0, 250);
    b.drawn.push(performance.now());
  }).observe(document.body, { subtree: true, childList: true, characterData: true,
                               attributes: true });
  const latin1 = new TextDecoder('latin1');
  // How often the active terminal's text holds the flood's end marker.
  const feelMarks = window.__feelMarks = () => {
    const h = document.querySelector('.tab-content:not([hidden]) .terminal-host');
    return h ? h.terminalText.split('PW-END-42').length - 1 : 0;
  };
  Object.defineProperty(P.Channel.prototype, 'onbytes', {
    configurable: true,
    get() { return this.__onbytes; },
    set(fn) {
      this.__onbytes = typeof fn !== 'function' ? fn : (u8) => {
        if (b.arrive.length < 10000) b.arrive.push(performance.now());
        b.bytes += u8.length;
        if (b.start && !b.done) {
          const text = b.tail + latin1.decode(u8.subarray(Math.max(0, u8.length - 64)));
          if (text.includes('PW-END-42')) {
            b.done = performance.now();
            // Then until the emulator holds the marker as text (one more than at the start).
            const poll = () => {
              if (!b.start) return;
              if (feelMarks() > b.marks) b.shown = performance.now();
              else window.requestAnimationFrame(poll);
            };
            window.requestAnimationFrame(poll);
          }
          b.tail = text.slice(-16);
        }
        fn(u8);
      };
    },
  });
  return true;)JS";

constexpr const char* kActiveText =
    "document.querySelector('.tab-content:not([hidden]) .terminal-host').terminalText";

Json local_connection() {
  return {{"kind", "connection"},
          {"id", "c-local"},
          {"name", "local"},
          {"protocol", "shell"},
          {"shell", {{"program", "/bin/sh"}}}};
}

void write_workspace(const fs::path& data, const Json& nodes, const Json& terminal) {
  const Json workspace = {
      {"version", 1},
      {"settings", {{"terminal", terminal}}},
      {"projects", Json::array({{{"id", "p1"}, {"name", "B"}, {"nodes", nodes}}})}};
  fs::create_directories(data / "com.pallwyn.app");
  test::write_file(data / "com.pallwyn.app" / "workspace.json", workspace.dump());
}

test::Outcome<void> open_window(test::Page& page) {
  if (!page.ok()) return std::unexpected(page.error());
  (void)page.driver().set_script_timeout(120000);
  if (auto r = page.pass_lock_screen({.password = "bench master password", .portuguese = true}); !r)
    return r;
  if (auto r = page.js(kArrivals); !r) return std::unexpected(r.error());
  return {};
}

// Opens one more local tab and waits for its prompt.
test::Outcome<void> open_local_tab(test::Page& page, int nth) {
  if (auto r = page.double_click("[data-kind='connection'][data-node-id='c-local']"); !r) return r;
  // The question before a connection runs a program of this machine.
  const std::string run_button =
      "[...document.querySelectorAll('.dialog-footer button')].find((b) => "
      "b.textContent.trim() === 'Executar')";
  if (page.wait_true("document.querySelectorAll('.terminal-pane .xterm').length >= " +
                         std::to_string(nth) + " || " + run_button,
                     30)) {
    (void)page.js("const b = " + run_button + "; if (b) b.click(); return true;");
  }
  if (auto r = page.wait_true("document.querySelectorAll('.terminal-pane .xterm').length >= " +
                              std::to_string(nth));
      !r) {
    (void)page.save_screenshot("terminal-feel-no-tab.png");
    return r;
  }
  auto r = page.wait_true("/[$#] $/m.test(" + std::string(kActiveText) + ")");
  if (!r) {
    (void)page.save_screenshot("terminal-feel-no-prompt.png");
    auto t = page.js(
        "return [...document.querySelectorAll('.terminal-host')].map((e) => e.terminalText);");
    if (t) std::fprintf(stderr, "terminal text: %s\n", t->dump().c_str());
  }
  return r;
}

// Types a command into the active tab and waits until its end marker is in the tab's buffer.
test::Outcome<void> run_in_tab(test::Page& page, const std::string& command, int seconds) {
  if (auto r = page.js("window.__marks = (window.__marks || 0) + 1; return true;"); !r)
    return std::unexpected(r.error());
  const std::string clear = "clear; ";
  if (auto r = page.key_text(command + "; " + clear + "echo PW-END-$((6*7))\n"); !r) return r;
  return page.wait_true(std::string(kActiveText) + ".includes('PW-END-42')", seconds);
}

int fail(const std::string& what) {
  std::fprintf(stderr, "terminal feel bench failed: %s\n", what.c_str());
  return 1;
}

// sakura reads $XDG_CONFIG_HOME/sakura/sakura.conf; its --config-file names another file in
// that folder, not a path. `settings` written there, and the environment that points sakura
// to it.
std::string sakura_config(const fs::path& home, const std::string& settings) {
  fs::create_directories(home / "sakura");
  test::write_file(home / "sakura" / "sakura.conf", "[sakura]\n" + settings);
  return "XDG_CONFIG_HOME=" + home.string();
}

// ---- keys -----------------------------------------------------------------------------------

int keys_part() {
  test::TempDir data, config;
  // No blinking anywhere: a blink would look like the echo.
  fs::create_directories(config.path() / "gtk-3.0");
  test::write_file(config.path() / "gtk-3.0" / "settings.ini",
                   "[Settings]\ngtk-cursor-blink=false\n");
  const std::string sakura_env =
      sakura_config(config.path(), "blinking_cursor=false\nscrollbar=false\n");
  // PALLWYN_BENCH_TERMINAL: more terminal settings as JSON, to compare ({"gpu": false}).
  Json terminal = {{"cursorBlink", false}};
  if (const char* more = std::getenv("PALLWYN_BENCH_TERMINAL"); more && *more)
    terminal.update(Json::parse(more));
  write_workspace(data.path(), Json::array({local_connection()}), terminal);

  Screen screen;
  if (!screen.ok()) return fail("no X display");
  test::Page page(data.path(), page_options({{"XDG_CONFIG_HOME", config.path().string()}}));
  if (auto r = open_window(page); !r) return fail(r.error());
  if (auto r = open_local_tab(page, 1); !r) return fail(r.error());
  if (auto r = page.click(".terminal-pane .xterm"); !r) return fail(r.error());
  const pid_t program = find_program(data.path());
  if (program < 0) return fail("the program's process was not found");

  const std::vector<std::string> env = {sakura_env, "ENV=", "PS1=$ "};
  Child xterm(
      {"/usr/bin/xterm", "-geometry", "40x12", "-fa", "Monospace", "-fs", "11", "-e", "/bin/sh"},
      env);
  Child sakura({"/usr/bin/sakura", "-c", "40", "-r", "12", "-e", "/bin/sh"}, env);
  // All three side by side within the screen (scripts/run-bench's is 1600x1000).
  if (auto r = page.resize(kKeysWindowW, kKeysWindowH); !r) return fail(r.error());
  const auto ours_win = place_window("--pid", std::to_string(program), 0, 0);
  const auto xterm_win = place_window("--pid", std::to_string(xterm.pid()), kKeysWindowW + 20, 0);
  const auto sakura_win = place_window("--class", "sakura", kKeysWindowW + 20, 420);
  if (!ours_win || !xterm_win || !sakura_win) return fail("a window was not found");
  std::this_thread::sleep_for(1s);

  std::vector<Subject> subjects(3);
  subjects[0].name = "tab";
  subjects[1].name = "xterm";
  subjects[2].name = "sakura";
  const unsigned long wins[3] = {*ours_win, *xterm_win, *sakura_win};
  for (int i = 0; i < 3; ++i) {
    auto r = screen.window_rect(wins[i]);
    if (!r) return fail("no geometry for " + subjects[i].name);
    subjects[i].window = *r;
    subjects[i].id = wins[i];
    std::printf("%s window %d,%d %dx%d\n", subjects[i].name.c_str(), r->x, r->y, r->w, r->h);
    if (!find_band(screen, subjects[i])) {
      test::run_program({"/usr/bin/import", "-window", "root", "/tmp/terminal-feel-screen.png"});
      return fail("no steady prompt row in " + subjects[i].name +
                  " (no echo, or a blinking cursor)");
    }
  }
  // As root: the tab again, its turns while another account floods every loopback port of the
  // program, the flood stopped (SIGSTOP) through every other turn.
  std::unique_ptr<test::ForeignFlood> flood;
  if (::geteuid() == 0) {
    flood = std::make_unique<test::ForeignFlood>(
        test::loopback_listeners_of(test::process_tree(program)), test::FloodShape{});
    if (!flood->started() || !flood->reached(1000)) return fail("the flood did not start");
    flood->pause();
    Subject flooded = subjects[0];
    flooded.name = "flooded";
    subjects.push_back(flooded);
  }
  // Turns of a few keys per terminal, the terminals in rotation: each focused (pointer inside)
  // and left to settle before its turn, as a user who clicked into it and types.
  const int samples = key_samples();
  for (int done = 0; done < samples; done += kKeysPerTurn) {
    for (auto& t : subjects) {
      const bool flooded = t.name == "flooded";
      if (flooded) flood->resume();
      if (!focus(screen, t)) return fail("the prompt row of " + t.name + " never held still");
      for (int k = 0; k < kKeysPerTurn && done + k < samples; ++k) {
        const int i = done + k;
        const KeySym sym = i % 2 == 0 ? XK_x : XK_BackSpace;
        const double ms = one_key(screen, t, sym);
        if (ms < 0) return fail("a key never showed in " + t.name);
        t.ms.push_back(ms);
        if (&t == &subjects[0]) {
          // From the page's keydown to the echo's bytes, both on the page's clock.
          auto first = page.js(
              "const b = window.__feel, k = b.keys[b.keys.length - 1];"
              "const a = b.arrive.find((x) => x >= k);"
              "const f = a === undefined ? undefined : b.drawn.find((x) => x >= a);"
              "const o = performance.timeOrigin;"
              "return a === undefined || f === undefined ? [] : [k + o, a + o, f + o];");
          if (first && first->size() == 3) {
            const double kd = (*first)[0].get<double>(), a = (*first)[1].get<double>(),
                         f = (*first)[2].get<double>();
            t.stage[0].push_back(kd - t.pressed_at);
            t.stage[1].push_back(a - kd);
            t.stage[2].push_back(f - a);
            t.stage[3].push_back(t.shown_at - f);
          }
        }
        // A typist's pace, uneven.
        std::this_thread::sleep_for(std::chrono::milliseconds(120 + (i * 37) % 90));
      }
      if (flooded) flood->pause();
    }
  }
  if (flood)
    std::printf("flood: %llu connections\n",
                static_cast<unsigned long long>(flood->connections_made()));
  std::printf("%s build, load %s, window %dx%d\n", build_note().c_str(),
              bench::load_average().c_str(), subjects[0].window.w, subjects[0].window.h);
  for (const auto& t : subjects)
    std::printf("key-to-screen %-7s median %6.1f ms, p95 %6.1f ms (%zu keys)\n", t.name.c_str(),
                percentile(t.ms, 0.5), percentile(t.ms, 0.95), t.ms.size());
  std::printf("  tab: page keydown to echo bytes in the page, median %.1f ms; the rest %.1f ms\n",
              percentile(subjects[0].stage[1], 0.5),
              percentile(subjects[0].ms, 0.5) - percentile(subjects[0].stage[1], 0.5));
  const auto& st = subjects[0].stage;
  std::printf(
      "  tab stages, median (p95) ms: key to keydown %.1f (%.1f), keydown to bytes %.1f (%.1f), "
      "bytes to rows drawn %.1f (%.1f), drawn to screen %.1f (%.1f)\n",
      percentile(st[0], 0.5), percentile(st[0], 0.95), percentile(st[1], 0.5),
      percentile(st[1], 0.95), percentile(st[2], 0.5), percentile(st[2], 0.95),
      percentile(st[3], 0.5), percentile(st[3], 0.95));
  const double sak = percentile(subjects[2].ms, 0.5);
  std::printf(
      "key-to-screen ratio tab / sakura: median %.2f (aim <= 0.8), p95 %.2f (aim <= 1.0); "
      "tab / xterm %.2f\n",
      percentile(subjects[0].ms, 0.5) / sak,
      percentile(subjects[0].ms, 0.95) / percentile(subjects[2].ms, 0.95),
      percentile(subjects[0].ms, 0.5) / percentile(subjects[1].ms, 0.5));
  bench::row("terminal key-to-screen median, tab vs sakura", percentile(subjects[0].ms, 0.5), sak,
             "ms");
  bench::row("terminal key-to-screen p95, tab vs sakura", percentile(subjects[0].ms, 0.95),
             percentile(subjects[2].ms, 0.95), "ms");
  bench::row("terminal key-to-screen median, tab vs xterm", percentile(subjects[0].ms, 0.5),
             percentile(subjects[1].ms, 0.5), "ms");
  if (flood) {
    bench::row("terminal key-to-screen median, tab flooded vs calm",
               percentile(subjects[3].ms, 0.5), percentile(subjects[0].ms, 0.5), "ms");
    bench::row("terminal key-to-screen p95, tab flooded vs calm", percentile(subjects[3].ms, 0.95),
               percentile(subjects[0].ms, 0.95), "ms");
  }
  return 0;
}

// ---- idle and memory ------------------------------------------------------------------------

// The program's default scrollback (lines); PALLWYN_BENCH_TERMINAL may set another.
constexpr int kDefaultScrollback = 10000;

// Bytes of the unlinked temporary files `pid` holds open: where VTE keeps its scrollback.
double deleted_files_mb(pid_t pid) {
  double bytes = 0;
  std::error_code ec;
  for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    const auto target = fs::read_symlink(fd.path(), ec).string();
    if (target.size() < 10 || target.substr(target.size() - 10) != " (deleted)") continue;
    struct stat st {};
    if (::stat(fd.path().c_str(), &st) == 0 && S_ISREG(st.st_mode)) bytes += st.st_size;
  }
  return bytes / 1e6;
}

// How many lines of scrollback `sakura` holds, found as a user finds them: it prints lines of
// '|' whose count steps up by one every `step` lines (1 to at most 50 bars, one count for
// every line they fill), the keys Shift+Home scroll it to the top, and the top row's bars are
// counted on the X screen. The range of scrollback lengths that count means, or nothing (and
// why) when it cannot be read.
std::optional<std::pair<int, int>> sakura_scrollback_seen(const Child& sakura, const fs::path& dir,
                                                          int scrollback, int cols, int rows) {
  constexpr int kBars = 50;
  // Fewer than 50 steps of lines in all; the top of the scrollback lands mid-step when sakura
  // keeps `scrollback` lines.
  const int step = (scrollback + rows) / 40 + 1;
  const int lines = scrollback + rows + 5 * step + step / 2;
  if (cols <= kBars) {
    std::printf("sakura's scrollback: %d columns are too few to read it\n", cols);
    return std::nullopt;
  }
  {
    std::ofstream out(dir / "bars.txt");
    for (int k = 0; k < lines; ++k) out << std::string(k / step + 1, '|') << '\n';
  }
  Screen screen;
  const auto win = place_window("--pid", std::to_string(sakura.pid()), 0, 0);
  const auto rect = win ? screen.window_rect(*win) : std::nullopt;
  if (!screen.ok() || !rect) {
    std::printf("sakura's scrollback: its window was not found\n");
    return std::nullopt;
  }
  screen.point_at(*win, rect->x + rect->w / 2, rect->y + rect->h / 2);
  const fs::path done = dir / "bars-done";
  test::run_program({"/usr/bin/xdotool", "type", "--delay", "10",
                     "cat " + (dir / "bars.txt").string() + "; touch " + done.string() + "\n"});
  for (int i = 0; i < 120 && !fs::exists(done); ++i) std::this_thread::sleep_for(500ms);
  if (!fs::exists(done)) {
    std::printf("sakura's scrollback: the typed command did not run\n");
    return std::nullopt;
  }
  std::this_thread::sleep_for(1s);
  screen.key(XK_Shift_L, true);
  screen.tap(XK_Home);
  screen.key(XK_Shift_L, false);
  // Until the picture holds still.
  auto picture = screen.grab(*rect);
  for (int i = 0; i < 50; ++i) {
    std::this_thread::sleep_for(200ms);
    auto now = screen.grab(*rect);
    if (!differs(picture, now)) break;
    picture = std::move(now);
  }
  // The background: the right edge, which no bar reaches.
  const auto at = [&](int x, int y) { return picture[static_cast<std::size_t>(y) * rect->w + x]; };
  const std::uint32_t background = at(rect->w - 2, rect->h / 2);
  int top = -1;
  for (int y = 0; y < rect->h && top < 0; ++y)
    for (int x = 0; x < rect->w - 1; ++x)
      if (at(x, y) != background) {
        top = y;
        break;
      }
  if (top < 0 || top + 2 >= rect->h) {
    std::printf("sakura's scrollback: nothing drawn at the top\n");
    return std::nullopt;
  }
  // A scanline through the top row's bars: one run of ink each.
  int bars = 0;
  bool ink = false;
  for (int x = 0; x < rect->w; ++x) {
    const bool now = at(x, top + 2) != background;
    if (now && !ink) ++bars;
    ink = now;
  }
  if (bars < 1 || bars > kBars) {
    std::printf("sakura's scrollback: %d marks on the top row, not a line of bars\n", bars);
    return std::nullopt;
  }
  // The top row is line k of the lines, k within the step the bars name; below it the rest
  // and the prompt's line.
  const int held_most = lines + 1 - rows - (bars - 1) * step;
  return std::pair{held_most - step + 1, held_most};
}

// `memory_only`: the memory figures, without the idle CPU time after them.
int idle_part(bool memory_only) {
  test::TempDir data;
  // The user's default scrollback: what a tab holds after a long output.
  Json terminal = {{"scrollback", kDefaultScrollback}};
  if (const char* more = std::getenv("PALLWYN_BENCH_TERMINAL"); more && *more)
    terminal.update(Json::parse(more));
  const int scrollback = terminal.value("scrollback", kDefaultScrollback);
  write_workspace(data.path(), Json::array({local_connection()}), terminal);
  test::Page page(data.path(), page_options());
  if (auto r = open_window(page); !r) return fail(r.error());
  const pid_t program = find_program(data.path());
  if (program < 0) return fail("the program's process was not found");
  // 10 MB of 100-column text (and its newlines): ~100,000 lines, the scrollback full.
  const std::string print10 = "head -c 7500000 /dev/urandom | base64 -w 100";
  int tabs = memory_only ? kMemoryTabs : kTabs;
  if (const char* n = std::getenv("PALLWYN_BENCH_TABS"); n && std::atoi(n) > 1) tabs = std::atoi(n);

  // Settled after each tab.
  std::vector<SettledPss> settled;
  std::map<std::string, double> names1, names_prev;
  int rows = 0, cols = 0;
  for (int i = 1; i <= tabs; ++i) {
    if (auto r = open_local_tab(page, i); !r) return fail(r.error());
    const fs::path size = data.path() / ("size-" + std::to_string(i));
    if (auto r = run_in_tab(page, "stty size > " + size.string() + "; " + print10, 300); !r)
      return fail(r.error());
    std::istringstream(test::read_file(size)) >> rows >> cols;
    settled.push_back(settled_pss_mb(with_descendants(program)));
    const auto names = pss_by_name(with_descendants(program));
    std::printf(
        "after %d tab(s): %.1f MB anonymous and shared (+%.1f), %.1f MB whole PSS; by "
        "process (MB, growth since the last tab):",
        i, settled.back().own, i > 1 ? settled.back().own - settled[settled.size() - 2].own : 0.0,
        settled.back().all);
    for (const auto& [name, mb] : names)
      std::printf(" %s %.1f (%+.1f)", name.c_str(), mb, i > 1 ? mb - names_prev[name] : 0.0);
    std::printf("\n");
    std::fflush(stdout);
    names_prev = names;
    if (i == 1) {
      names1 = names;
      std::printf("PSS by process after 1 tab:%s\n", by_process(with_descendants(program)).c_str());
    }
  }
  const auto tree = with_descendants(program);
  std::printf("PSS by process after %d tabs:%s\n", tabs, by_process(tree).c_str());
  std::string grown;
  double web_per_tab = 0;
  for (const auto& [name, mb] : pss_by_name(tree)) {
    char part[96];
    const double per = (mb - names1[name]) / (tabs - 1);
    if (name.rfind("WebKitWebProces", 0) == 0) web_per_tab += per;
    std::snprintf(part, sizeof part, " %s %.1f", name.c_str(), per);
    grown += part;
  }
  // Per extra tab: the median of the slopes between every two figures, which one figure a
  // late garbage collection in the web process has moved does not carry.
  std::string held;
  std::vector<double> own_slopes, all_slopes, steps;
  for (std::size_t i = 0; i < settled.size(); ++i) {
    char part[64];
    std::snprintf(part, sizeof part, "%s%.0f/%.0f (%.0f s)", i ? ", " : "", settled[i].own,
                  settled[i].all, settled[i].waited);
    held += part;
    if (i > 0) steps.push_back(settled[i].own - settled[i - 1].own);
    for (std::size_t j = 0; j < i; ++j) {
      const auto n = static_cast<double>(i - j);
      own_slopes.push_back((settled[i].own - settled[j].own) / n);
      all_slopes.push_back((settled[i].all - settled[j].all) / n);
    }
  }
  const auto& first = settled.front();
  const auto& last = settled.back();
  // The same lines in sakura (VTE), its scrollback as long as the tab's.
  // VTE counts its screen's rows among its scrollback lines; the tab's are above its screen.
  const std::string sakura_env = sakura_config(data.path() / "sakura-home",
                                               "scroll_lines=" + std::to_string(scrollback + rows) +
                                                   "\nblinking_cursor=false\nscrollbar=false\n");
  const auto sakura_that_printed = [&] {
    const fs::path done = data.path() / "sakura-done";
    auto one = std::make_unique<Child>(
        std::vector<std::string>{"/usr/bin/sakura", "-c", std::to_string(cols ? cols : 100), "-r",
                                 std::to_string(rows ? rows : 24), "-e",
                                 "sh -c '" + print10 + "; touch " + done.string() + "; exec sh'"},
        std::vector<std::string>{sakura_env});
    for (int i = 0; i < 600 && !fs::exists(done); ++i) std::this_thread::sleep_for(500ms);
    return one;
  };
  const auto memory_figures = [&](pid_t xterm) {
    const auto x = with_descendants(xterm);
    std::printf(
        "memory held still for 8 s after 1 to %d tabs, anonymous and shared / whole PSS: %s MB "
        "(seconds until held, -1 never)\n",
        tabs, held.c_str());
    const double per_tab = percentile(own_slopes, 0.5);
    std::printf(
        "per extra tab (10 MB of 100-column text printed each, %d lines of scrollback): %.1f MB "
        "anonymous and shared (median of slopes), %.1f MB whole PSS; tab to tab median %.1f MB; "
        "first to last %.1f / %.1f MB; lowest readings %.1f MB; one xterm that printed the same "
        "(1,000 lines) %.1f / %.1f MB\n",
        scrollback, per_tab, percentile(all_slopes, 0.5), percentile(steps, 0.5),
        (last.own - first.own) / (tabs - 1), (last.all - first.all) / (tabs - 1),
        (last.low - first.low) / (tabs - 1), pss_mb(x, Pages::own), pss_mb(x));
    std::printf("per extra tab by process, anonymous and shared (MB):%s\n", grown.c_str());
    // What a cell of the scrollback costs, if that is where it goes.
    const double cells = static_cast<double>(scrollback + rows) * cols;
    if (cells > 0)
      std::printf(
          "the tab's buffer: %d x %d cells visible, %d lines of scrollback: %.0f cells; the web "
          "process's growth per tab is %.1f bytes per cell\n",
          cols, rows, scrollback, cells, web_per_tab * 1024 * 1024 / cells);
    bench::row_alone("terminal memory per tab after 10 MB (anonymous+shared PSS)", per_tab, "MB");
  };
  // One xterm that printed 10 MB, with its shell.
  const auto xterm_that_printed = [&] {
    const fs::path done = data.path() / "xterm-done";
    auto one = std::make_unique<Child>(std::vector<std::string>{
        "/usr/bin/xterm", "-sl", "1000", "-geometry", "80x24+1300+0", "-e", "/bin/sh", "-c",
        print10 + "; touch " + done.string() + "; exec /bin/sh"});
    for (int i = 0; i < 600 && !fs::exists(done); ++i) std::this_thread::sleep_for(500ms);
    std::this_thread::sleep_for(2s);
    return one;
  };
  const auto sakura_figures = [&] {
    // What its 10,000 lines cost: one that printed them against one that printed nothing.
    double idle_own = 0;
    {
      Child idle({"/usr/bin/sakura", "-c", std::to_string(cols ? cols : 100), "-r",
                  std::to_string(rows ? rows : 24), "-e", "sh"},
                 {sakura_env});
      std::this_thread::sleep_for(3s);
      idle_own = settled_pss_mb(with_descendants(idle.pid())).own;
    }
    const auto one = sakura_that_printed();
    const auto s = settled_pss_mb(with_descendants(one->pid()));
    double files = 0;
    for (pid_t p : with_descendants(one->pid())) files += deleted_files_mb(p);
    std::printf(
        "sakura (VTE), %d lines of scrollback, %d columns, after the same 10 MB: %.1f MB "
        "anonymous and shared (+%.1f over one that printed nothing, %.1f), %.1f MB whole PSS; "
        "its unlinked scrollback files %.1f MB (on disk, not in memory unless /tmp is tmpfs)\n",
        scrollback, cols, s.own, s.own - idle_own, idle_own, s.all, files);
    // Only a sakura seen to hold the same lines is a baseline.
    const auto held =
        sakura_scrollback_seen(*one, data.path(), scrollback, cols ? cols : 100, rows ? rows : 24);
    if (!held) return false;
    std::printf(
        "sakura's scrollback as a user finds it (Shift+Home, the top row's glyphs read from the "
        "screen): %d-%d lines (asked %d)\n",
        held->first, held->second, scrollback);
    if (held->first > scrollback || held->second < scrollback) {
      std::printf("sakura does not hold the asked scrollback: no memory figure against it\n");
      return false;
    }
    bench::row("terminal memory for 10 MB of output: tab's growth vs sakura's (anonymous+shared)",
               percentile(own_slopes, 0.5), s.own - idle_own, "MB");
    return true;
  };
  if (memory_only) {
    const auto one = xterm_that_printed();
    std::printf("%s build, load %s\n", build_note().c_str(), bench::load_average().c_str());
    memory_figures(one->pid());
    return sakura_figures() ? 0 : fail("sakura's scrollback was not the tab's");
  }

  // PALLWYN_BENCH_BLUR=1: no element keeps the focus while idle (what a focused terminal costs).
  if (const char* blur = std::getenv("PALLWYN_BENCH_BLUR"); blur && *blur == '1')
    (void)page.js("document.activeElement?.blur(); return true;");

  // Interleaved: ours, the bare view, the xterms, ours again.
  std::vector<std::unique_ptr<Child>> xterms;
  for (int i = 0; i < kTabs; ++i)
    xterms.push_back(std::make_unique<Child>(std::vector<std::string>{
        "/usr/bin/xterm", "-geometry", "80x24+1300+" + std::to_string(i * 20), "-e", "/bin/sh"}));
  Child bare({"/proc/self/exe", "bare-view"});
  std::this_thread::sleep_for(5s);
  std::vector<pid_t> xterm_tree;
  for (const auto& x : xterms)
    for (pid_t p : with_descendants(x->pid())) xterm_tree.push_back(p);
  const auto bare_tree = with_descendants(bare.pid());
  // Which of our processes the idle time goes to.
  std::string split;
  for (pid_t p : tree) {
    char part[96];
    std::snprintf(part, sizeof part, " %s %.2f %%", process_name(p).c_str(), idle_share({p}, 3));
    split += part;
  }
  std::printf("idle by process (3 s each):%s\n", split.c_str());
  std::printf("idle by thread (5 s):%s\n", thread_split(tree, 5).c_str());
  const double ours_a = idle_share(tree, 10);
  const double bare_idle = idle_share(bare_tree, 10);
  const double xterm_idle = idle_share(xterm_tree, 10);
  const double ours_b = idle_share(tree, 10);
  xterms.clear();
  // Last, as it takes the X input focus from our window.
  double focused_idle = 0;
  std::size_t focused_processes = 0;
  {
    Child field({"/proc/self/exe", "bare-view", "focused"});
    std::this_thread::sleep_for(5s);
    const auto field_tree = with_descendants(field.pid());
    focused_processes = field_tree.size();
    focused_idle = idle_share(field_tree, 10);
  }

  const auto one = xterm_that_printed();
  std::printf("%s build, load %s\n", build_note().c_str(), bench::load_average().c_str());
  std::printf(
      "idle, %d terminal tabs (cursor blinking, as by default): %.2f %% / %.2f %% of a core; "
      "a bare WebKitGTK view (%zu processes): %.2f %%; %d xterms: %.2f %% (aim <= 1 %%)\n",
      kTabs, ours_a, ours_b, bare_tree.size(), bare_idle, kTabs, xterm_idle);
  std::printf(
      "a bare WebKitGTK view with a focused text field, its caret blinking (%zu processes): "
      "%.2f %%, the floor for a focused terminal\n",
      focused_processes, focused_idle);
  memory_figures(one->pid());
  return 0;
}

// ---- flood ----------------------------------------------------------------------------------

int flood_part() {
  test::TempDir dir, data;
  ::chmod(dir.path().c_str(), 0755);
  const fs::path file = dir.path() / "data.txt";
  // PALLWYN_BENCH_MB: less output for a short run (100 MB unless told).
  long flood_mb = 100;
  if (const char* n = std::getenv("PALLWYN_BENCH_MB"); n && std::atol(n) > 0)
    flood_mb = std::atol(n);
  test::run_program({"/bin/sh", "-c",
                     "head -c " + std::to_string(flood_mb * 750000) +
                         " /dev/urandom | base64 -w 100 > " + file.string() + "; chmod 644 " +
                         file.string()});
  const double mb = static_cast<double>(fs::file_size(file)) / 1e6;
  const fs::path key = dir.path() / "id";
  test::make_key(key);
  test::SshdOptions opts;
  opts.authorized_keys.push_back(test::read_file(key.string() + ".pub"));
  test::Sshd sshd(opts);
  if (!sshd.ok()) return fail(sshd.log());
  const auto& account = test::ssh_test_account();
  const Json ssh = {{"kind", "connection"},
                    {"id", "c-ssh"},
                    {"name", "ssh"},
                    {"protocol", "ssh"},
                    {"ssh",
                     {{"host", "127.0.0.1"},
                      {"port", sshd.port()},
                      {"username", account.user},
                      {"auth", {{"method", "privateKey"}, {"keyPath", key.string()}}},
                      {"connectTimeoutSecs", 15}}}};
  write_workspace(data.path(), Json::array({local_connection(), ssh}), Json::object());
  test::Page page(data.path(), page_options());
  if (auto r = open_window(page); !r) return fail(r.error());
  if (auto r = open_local_tab(page, 1); !r) return fail(r.error());
  if (auto r = page.double_click("[data-kind='connection'][data-node-id='c-ssh']"); !r)
    return fail(r.error());
  if (auto r = page.click("#hostkey-prompt .dialog-footer button.primary"); !r)
    return fail(r.error());
  if (auto r = page.wait_true(std::string("document.querySelectorAll('.terminal-pane .xterm')"
                                          ".length >= 2 && /[$#] $/m.test(") +
                              kActiveText + ")");
      !r)
    return fail(r.error());
  const auto tab_ids = page.js(
      "return [...document.querySelectorAll('.tab-content')].map((e) => e.dataset.contentFor);");
  if (!tab_ids || tab_ids->size() < 2) return fail("two tabs expected");

  // Seconds from Enter until the marker after the file went through the page's handler.
  auto through_tab = [&](int which) -> double {
    (void)page.click(".tab[data-tab-id='" + (*tab_ids)[which].get<std::string>() + "']");
    (void)page.click("[data-content-for='" + (*tab_ids)[which].get<std::string>() + "'] .xterm");
    (void)page.key_text("stty raw -echo; cat " + file.string() +
                        "; stty sane; echo PW-END-$((6*7))");
    (void)page.js(
        "const b = window.__feel; b.done = 0; b.shown = 0; b.tail = '';"
        "b.marks = window.__feelMarks(); b.start = performance.now(); return true;");
    (void)page.keys({"\xEE\x80\x87"});
    // Timed to the text in the emulator, not to its bytes' arrival at the page.
    if (!page.wait("return window.__feel.shown > 0", 900)) return -1;
    auto took = page.js(
        "const b = window.__feel; const r = [b.shown - b.start, b.done - b.start];"
        "b.start = 0; return r;");
    std::this_thread::sleep_for(3s);
    (void)page.key_text("clear\n");
    std::this_thread::sleep_for(1s);
    if (!took || took->size() != 2) return -1;
    std::printf("  %s tab: bytes at the page after %.2f s, text in the emulator after %.2f s\n",
                which == 0 ? "local" : "SSH", (*took)[1].get<double>() / 1000,
                (*took)[0].get<double>() / 1000);
    std::fflush(stdout);
    return (*took)[0].get<double>() / 1000;
  };
  auto script = [&]() {
    const auto t0 = std::chrono::steady_clock::now();
    test::run_program({"/usr/bin/script", "-q", "/dev/null", "-c", "cat " + file.string()},
                      nullptr);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  };
  // sakura (VTE) with a window about the tab's size, until it closes after the cat.
  test::TempDir sakura_dir;
  const std::string sakura_env =
      sakura_config(sakura_dir.path(), "blinking_cursor=false\nscrollbar=false\n");
  auto sakura = [&]() {
    const auto t0 = std::chrono::steady_clock::now();
    test::run_program({"/usr/bin/env", sakura_env, "/usr/bin/sakura", "-c", "160", "-r", "48", "-e",
                       "sh -c 'cat " + file.string() + "'"},
                      nullptr);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  };
  std::vector<double> local, remote, base, vte;
  const int rounds = [] {
    const char* n = std::getenv("PALLWYN_BENCH_ROUNDS");
    return n && std::atoi(n) > 0 ? std::atoi(n) : 2;
  }();
  for (int round = 0; round < rounds; ++round) {
    base.push_back(script());
    vte.push_back(sakura());
    local.push_back(through_tab(0));
    remote.push_back(through_tab(1));
  }
  for (double v : local)
    if (v < 0) return fail("the local flood never ended");
  for (double v : remote)
    if (v < 0) return fail("the SSH flood never ended");
  const double l = percentile(local, 0.5), r = percentile(remote, 0.5), b = percentile(base, 0.5);
  std::printf("%s build, load %s\n", build_note().c_str(), bench::load_average().c_str());
  std::printf("%.0f MB flood: local tab %.2f s, SSH tab %.2f s, script -q /dev/null %.2f s\n", mb,
              l, r, b);
  std::printf("local tab / SSH tab time: %.2f (aim <= 1.0); script / local tab: %.2f\n", l / r,
              b / l);
  const double v = percentile(vte, 0.5);
  std::printf("sakura %.2f s; sakura / local tab %.2f, sakura / SSH tab %.2f\n", v, v / l, v / r);
  bench::row("terminal flood to the emulator's text, local tab vs sakura", l, v, "s");
  bench::row("terminal flood to the emulator's text, SSH tab vs sakura", r, v, "s");
  bench::row("terminal flood, local tab vs script -q (no drawing)", l, b, "s");
  return 0;
}

}  // namespace
}  // namespace pallwyn

int main(int argc, char** argv) {
  const std::string only = argc > 1 ? argv[1] : "";
  if (only == "bare-view")
    return pallwyn::bare_view_main(argc > 2 && std::string(argv[2]) == "focused");
  int rc = 0;
  if (only.empty() || only == "keys") rc |= pallwyn::keys_part();
  if (only.empty() || only == "idle") rc |= pallwyn::idle_part(false);
  if (only == "memory") rc |= pallwyn::idle_part(true);
  if (only.empty() || only == "flood") rc |= pallwyn::flood_part();
  return rc;
}
