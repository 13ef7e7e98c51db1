// What a shown VNC picture costs: the program's VNC tab in the real window against TigerVNC's
// own viewer (xtigervncviewer) asking for the same lossless Tight in full colour, each alone on
// an Xtigervnc server of its own, on two kinds of content (x_test_pattern.hpp): a document
// whose text scrolls a line a frame (it compresses as a real desktop does) and a hard texture
// (every pixel new each frame). Per turn: the pictures each client showed per second, read
// from its X screen every millisecond (both corner markers at once: whole pictures, those with
// both corners of one frame, and the corners apart), and the CPU per picture of the client's
// whole process tree (the program with its web processes; the viewer) with the X server it
// paints into (the window's display; the viewer's Xvfb), beside the served server's CPU, the
// pattern's frames and what the server says it sent. Rounds interleave the four turns, the
// order turned by one each round; the served size is the same for both and unscaled in both.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "harness/page.hpp"
#include "harness/rdp_harness.hpp"
#include "harness/temp_dir.hpp"
#include "harness/vnc_harness.hpp"
#include "timing_reporter.hpp"
// Last: it brings in Xlib, which defines None, True and False as macros.
#include "desktop_tab_bench.hpp"
#include "vnc_tab_turns.hpp"

namespace pallwyn {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Within the window's desktop area (1600x1000 window), so the tab shows it unscaled, as the
// viewer does.
constexpr std::uint16_t kWidth = 1280, kHeight = 720;
constexpr int kRounds = 3;

enum class Client { Tab, Viewer, Before };
struct Kind {
  const char* name;
  Client client;
  bench::PatternContent content;
};
// Each tab's turn followed by the viewer's on the same content; the build before, when named,
// last.
const std::vector<Kind> kAllKinds = {
    {"tab, document", Client::Tab, bench::PatternContent::Document},
    {"xtigervncviewer lossless Tight, document", Client::Viewer, bench::PatternContent::Document},
    {"tab, hard texture", Client::Tab, bench::PatternContent::Texture},
    {"xtigervncviewer lossless Tight, hard texture", Client::Viewer,
     bench::PatternContent::Texture},
    {"tab of the build before, document", Client::Before, bench::PatternContent::Document},
    {"tab of the build before, hard texture", Client::Before, bench::PatternContent::Texture},
};

struct Figures {
  std::vector<double> whole, pictures, cpu_ms, cpu_ms_whole, display_ms, server_cpu, painted, bytes;
};

double median(std::vector<double> v) { return bench::percentile(std::move(v), 0.5); }

int run() {
  const std::string build = bench::build_type();
  if (!fs::exists("/usr/bin/xtigervncviewer"))
    return std::fprintf(stderr, "missing xtigervncviewer (tigervnc-viewer)\n"), 1;
  const bench::VncTurn turn{kWidth, kHeight, bench::seconds_from_env(10s), true};
  const int rounds = bench::rounds_from_env(kRounds);
  test::VncServerOptions options;
  options.width = kWidth;
  options.height = kHeight;
  test::VncServer tab_server(options), viewer_server(options);
  if (!tab_server.ok()) return std::fprintf(stderr, "%s\n", tab_server.log().c_str()), 1;
  if (!viewer_server.ok()) return std::fprintf(stderr, "%s\n", viewer_server.log().c_str()), 1;

  test::TempDir viewer_dir;
  // Taller than the desktop: the viewer shrinks a window the size of the whole screen.
  bench::OwnXvfb viewer_display(viewer_dir.path(), kWidth, kHeight + 120);
  if (viewer_display.display.empty()) return std::fprintf(stderr, "no Xvfb for the viewer\n"), 1;

  // PALLWYN_BENCH_BEFORE names an earlier build whose tab takes its own turns in every round.
  test::PageOptions before = bench::program_options();
  if (const char* exe = std::getenv("PALLWYN_BENCH_BEFORE"); exe && *exe) before.binary = exe;
  const std::vector<Kind> kinds(kAllKinds.begin(),
                                kAllKinds.begin() + (before.binary.empty() ? 4 : 6));
  const std::size_t kKindCount = kinds.size();
  std::vector<Figures> figures(kKindCount);
  std::size_t tab_seen = tab_server.log().size(), viewer_seen = viewer_server.log().size();
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t t = 0; t < kKindCount; ++t) {
      const std::size_t k = (t + round) % kKindCount;
      const Kind& kind = kinds[k];
      const bool tab = kind.client != Client::Viewer;
      test::VncServer& server = tab ? tab_server : viewer_server;
      std::printf("round %d: %s\n", round + 1, kind.name);  // a profiler may attach now
      std::fflush(stdout);
      if (!bench::reset_size(server, kWidth, kHeight)) return 1;
      bench::TestPattern pattern(server.display(), kind.content);
      if (!pattern.start()) return std::fprintf(stderr, "no test pattern\n"), 1;
      std::this_thread::sleep_for(1s);
      double cpu0 = 0, frames0 = 0, server_cpu = 0, painted = 0;
      std::chrono::steady_clock::time_point t0;
      const auto window = [&](bool start) {
        const auto now = std::chrono::steady_clock::now();
        if (start) {
          cpu0 = bench::process_seconds(server.pid());
          frames0 = static_cast<double>(pattern.frames());
          t0 = now;
          return;
        }
        const double secs = std::chrono::duration<double>(now - t0).count();
        server_cpu = (bench::process_seconds(server.pid()) - cpu0) / secs;
        painted = (static_cast<double>(pattern.frames()) - frames0) / secs;
      };
      std::optional<bench::ShownRate> rate;
      if (tab)
        rate = bench::tab_alone(server,
                                kind.client == Client::Before ? before : bench::program_options(),
                                turn, window);
      else
        rate = bench::viewer_rate(server.port(), viewer_display.display, viewer_dir.path(), true,
                                  turn, window, viewer_display.process.pid());
      pattern.stop();
      if (!rate || rate->pictures <= 0) return 1;
      const auto sent = bench::server_sent(server, tab ? tab_seen : viewer_seen);
      auto& f = figures[k];
      f.whole.push_back(rate->whole);
      f.pictures.push_back(rate->pictures);
      f.cpu_ms.push_back(rate->cpu_ms_per_picture());
      f.cpu_ms_whole.push_back(rate->cpu_ms_per_whole());
      f.display_ms.push_back(rate->pictures > 0 ? rate->display_cpu * 1000 / rate->pictures : 0);
      f.server_cpu.push_back(server_cpu);
      f.painted.push_back(painted);
      f.bytes.push_back(sent.updates ? sent.bytes / sent.updates : 0);
      std::printf(
          "round %d: %s: %.1f whole pictures/s (%.1f counting corners apart), %.1f ms of CPU a "
          "picture (%.1f of it the X server it paints into), %.1f a whole one; server %.0f %% of "
          "a core, pattern %.1f frames/s, %llu updates of %.3f MB: %s; load %s\n",
          round + 1, kind.name, rate->whole, rate->pictures, rate->cpu_ms_per_picture(),
          f.display_ms.back(), rate->cpu_ms_per_whole(), server_cpu * 100, painted,
          static_cast<unsigned long long>(sent.updates), f.bytes.back() / 1e6, sent.summary.c_str(),
          bench::load_1min().c_str());
      std::fflush(stdout);
    }
  }

  std::printf(
      "\nVNC picture cost, %ux%u Xtigervnc for each client, unscaled, pallwyn %s build, load %s; "
      "medians of %d interleaved rounds of %lld s, each client alone\n",
      kWidth, kHeight, build.c_str(), bench::load_average().c_str(), rounds,
      static_cast<long long>(turn.measure.count()));
  for (std::size_t k = 0; k < kKindCount; ++k) {
    const auto& f = figures[k];
    std::printf(
        "%-46s %5.1f whole pictures/s (%5.1f apart), %5.1f ms of CPU a picture (X server %4.1f), "
        "%5.1f a whole one; server %3.0f %%, pattern %.1f frames/s, %.3f MB an update\n",
        kinds[k].name, median(f.whole), median(f.pictures), median(f.cpu_ms), median(f.display_ms),
        median(f.cpu_ms_whole), median(f.server_cpu) * 100, median(f.painted),
        median(f.bytes) / 1e6);
  }
  for (std::size_t k = 0; k < 4; k += 2) {
    const auto& tab = figures[k];
    const auto& viewer = figures[k + 1];
    const std::string content =
        kinds[k].content == bench::PatternContent::Document ? "document" : "hard texture";
    bench::row("VNC whole pictures/s, " + content + ": tab vs xtigervncviewer lossless Tight",
               median(tab.whole), median(viewer.whole), "pictures/s");
    bench::row("VNC CPU per shown picture, " + content +
                   ": tab vs xtigervncviewer lossless Tight (with their X servers)",
               median(tab.cpu_ms), median(viewer.cpu_ms), "ms", true);
    bench::row("VNC CPU per whole picture, " + content +
                   ": tab vs xtigervncviewer lossless Tight (with their X servers)",
               median(tab.cpu_ms_whole), median(viewer.cpu_ms_whole), "ms", true);
    if (kKindCount > 4) {
      const auto& was = figures[4 + k / 2];
      bench::row("VNC whole pictures/s, " + content + ": tab vs the build before",
                 median(tab.whole), median(was.whole), "pictures/s");
      bench::row("VNC CPU per shown picture, " + content + ": tab vs the build before",
                 median(tab.cpu_ms), median(was.cpu_ms), "ms", true);
    }
  }
  return 0;
}

}  // namespace
}  // namespace pallwyn

int main() { return pallwyn::run(); }
