#pragma once
// One client's turn on a served VNC desktop, for the benchmarks that set the VNC tab against
// TigerVNC's own viewer: the tab in the real window (the program started for the turn and
// ended after it) or the viewer on an X display of its own, each alone on the server; the
// served size put back before a turn; and what the server says it sent that client.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "harness/desktop_input.hpp"
#include "harness/page.hpp"
#include "harness/rdp_harness.hpp"
#include "harness/temp_dir.hpp"
#include "harness/vnc_harness.hpp"
// Last: it brings in Xlib, which defines None, True and False as macros.
#include "desktop_tab_bench.hpp"

namespace pallwyn::bench {

inline std::string window_display() {
  const char* shown = std::getenv("DISPLAY");
  return shown ? shown : ":0";
}

// What a turn measures: the served size, how long, and whether the display server the client
// paints into counts in its CPU.
struct VncTurn {
  std::uint16_t width = 1920, height = 1080;
  std::chrono::seconds measure{10};
  bool count_display_server = false;
};

// Distinct marker pictures per second TigerVNC's viewer shows on its own display. `lossless`:
// it asks for Tight without JPEG in full colour, what the tab asks for (naming the encoding and
// the colour turns its automatic choice off); otherwise its defaults. `display_server`: the
// pid of the X server behind `display`, counted with the viewer when the turn says so.
inline ShownRate viewer_rate(std::uint16_t port, const std::string& display,
                             const std::filesystem::path& dir, bool lossless, const VncTurn& turn,
                             const std::function<void(bool)>& window, long display_server = 0) {
  std::vector<std::string> argv = {
      "/usr/bin/xtigervncviewer",
      "-display",
      display,
      "-geometry",
      std::to_string(turn.width) + "x" + std::to_string(turn.height) + "+0+0",
      "-Shared=1",
      "-RemoteResize=0",
      "-AcceptClipboard=0",
      "-SendClipboard=0",
      "-SendPrimary=0"};
  if (lossless)
    argv.insert(argv.end(),
                {"-AutoSelect=0", "-NoJPEG=1", "-PreferredEncoding=Tight", "-FullColor=1"});
  argv.push_back("127.0.0.1::" + std::to_string(port));
  test::BackgroundProcess viewer(argv, dir / "viewer.log", {"HOME=" + dir.string()});
  const auto rate =
      marker_rate(display, {kMarkerX, kMarkerY}, {turn.width - kMarkerX, turn.height - kMarkerY},
                  std::chrono::seconds(4), turn.measure, "/usr/bin/xtigervncviewer", window,
                  turn.count_display_server ? display_server : 0);
  if (!viewer.running() || rate.pictures <= 0)
    std::fprintf(stderr, "xtigervncviewer %s; its log:\n%s\n",
                 viewer.running() ? "showed no picture" : "ended early",
                 test::read_file(dir / "viewer.log").c_str());
  return rate;
}

// What the server says it sent one client, from the summary its encoder logs when the client
// leaves: the updates, the bytes, and each kind's share of the bytes ("Tight Full Colour 97 %").
struct ServerSent {
  std::uint64_t updates = 0;
  double bytes = 0;
  std::string summary = "no summary in the server's log";
};

// A size as the server's log writes it ("48 B", "1.5 MiB").
inline double logged_bytes(const std::string& line) {
  double v = 0;
  char unit[8] = {};
  if (std::sscanf(line.c_str(), "%lf %7s", &v, unit) != 2) return 0;
  const std::string u = unit;
  const double scale = u == "KiB" ? 1024.0 : u == "MiB" ? 1048576.0 : u == "GiB" ? 1073741824.0 : 1;
  return v * scale;
}

// The summary after `seen` in the server's log (moved past it), waiting a little for the
// client's leaving to be logged.
inline ServerSent server_sent(const test::VncServer& server, std::size_t& seen) {
  using namespace std::chrono_literals;
  ServerSent out;
  std::string log;
  for (int i = 0; i < 40; ++i) {
    log = server.log();
    if (log.size() > seen && log.find("Total:", seen) != std::string::npos) break;
    std::this_thread::sleep_for(50ms);
  }
  if (log.size() <= seen) return out;
  std::istringstream lines(log.substr(seen));
  seen = log.size();
  const std::string tag = "EncodeManager:";
  std::string encoder, kind;
  std::vector<std::pair<std::string, double>> parts;
  bool bytes_next = false, total = false;
  for (std::string line; std::getline(lines, line);) {
    const auto at = line.find(tag);
    if (at == std::string::npos) continue;
    std::string text = line.substr(at + tag.size());
    const std::size_t indent = text.find_first_not_of(' ');
    if (indent == std::string::npos) continue;
    text = text.substr(indent);
    if (text.starts_with("Framebuffer updates:")) {
      out.updates = std::strtoull(text.c_str() + 20, nullptr, 10);
      parts.clear();
    } else if (bytes_next) {
      if (total)
        out.bytes = logged_bytes(text);
      else
        parts.emplace_back(encoder + " " + kind, logged_bytes(text));
      bytes_next = false;
    } else if (text.ends_with(":")) {
      encoder = text.substr(0, text.size() - 1);
    } else if (const auto colon = text.find(": "); colon != std::string::npos) {
      kind = text.substr(0, colon);
      total = kind == "Total";
      bytes_next = true;
    }
  }
  if (out.bytes <= 0) return out;
  out.summary.clear();
  for (const auto& [name, bytes] : parts) {
    if (bytes < out.bytes * 0.005) continue;
    if (!out.summary.empty()) out.summary += ", ";
    out.summary +=
        name + " " + std::to_string(static_cast<int>(bytes * 100 / out.bytes + 0.5)) + " %";
  }
  return out;
}

// The served desktop back at its size: a viewer may have resized it (xtigervncviewer asks for
// its own window's size), and the pattern and the markers are placed for this one.
inline bool reset_size(test::VncServer& server, std::uint16_t width, std::uint16_t height) {
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  std::string out;
  (void)server.run_x({"/usr/bin/xrandr", "-s", size});
  server.run_x({"/usr/bin/xdpyinfo"}, &out);
  if (out.find("dimensions:    " + size + " pixels") == std::string::npos)
    return std::fprintf(stderr, "the served desktop is not %s\n", size.c_str()), false;
  return true;
}

// The program's window with the VNC tab connected at the served size, in a data folder of its
// own.
inline std::unique_ptr<test::Page> open_tab(const test::VncServer& server,
                                            const std::filesystem::path& data, std::uint16_t width,
                                            std::uint16_t height,
                                            const test::PageOptions& program = program_options()) {
  const Json connection = {
      {"kind", "connection"},
      {"id", "c-vnc"},
      {"name", "vnc-bench"},
      {"protocol", "vnc"},
      {"vnc",
       {{"host", "127.0.0.1"}, {"port", server.port()}, {"shared", true}, {"noPassword", true}}}};
  write_workspace(data, connection);
  auto b = std::make_unique<test::Page>(data, program);
  if (auto r = open_window(*b); !r)
    return std::fprintf(stderr, "window: %s\n", r.error().c_str()), nullptr;
  (void)b->js(R"(
    const row = document.querySelector("[data-kind='connection'][data-node-id='c-vnc']");
    row.dispatchEvent(new MouseEvent('dblclick', { bubbles: true, cancelable: true }));
    return true;)");
  if (!b->wait("return !!document.querySelector('.desktop-pane[data-status=\"connected\"]')") ||
      !b->wait("const c = document.querySelector('canvas.desktop-canvas'); return !!c && c.width "
               "=== " +
               std::to_string(width) + " && c.height === " + std::to_string(height)))
    return std::fprintf(stderr, "the tab did not connect\n"), nullptr;
  // The window draws the picture itself, as it does for a user (not the page's canvas).
  if (auto r = test::wait_picture_by(*b, "window"); !r)
    return std::fprintf(stderr, "%s\n", r.error().c_str()), nullptr;
  std::this_thread::sleep_for(std::chrono::seconds(2));  // let the first full picture land
  return b;
}

// Pictures per second the tab alone shows, the program started for this round and ended after.
inline std::optional<ShownRate> tab_alone(const test::VncServer& server,
                                          const test::PageOptions& program, const VncTurn& turn,
                                          const std::function<void(bool)>& window) {
  test::TempDir data;
  auto b = open_tab(server, data.path(), turn.width, turn.height, program);
  if (!b) return std::nullopt;
  const std::string display = window_display();
  const auto marker = desktop_box_on_screen(*b, display, kMarkerX, kMarkerY, 1, 1);
  const auto last_marker =
      desktop_box_on_screen(*b, display, turn.width - kMarkerX, turn.height - kMarkerY, 1, 1);
  if (!marker || !last_marker)
    return std::fprintf(stderr, "the tab is not on the screen\n"), std::nullopt;
  const std::filesystem::path exe =
      program.binary.empty() ? program_exe() : std::filesystem::path(program.binary);
  const long display_server = turn.count_display_server ? x_server_pid(display) : 0;
  if (turn.count_display_server && !display_server)
    return std::fprintf(stderr, "no X server found for %s\n", display.c_str()), std::nullopt;
  const auto rate = marker_rate(display, *marker, *last_marker, std::chrono::seconds(1),
                                turn.measure, exe, window, display_server);
  b.reset();
  if (!wait_program_ended(exe))
    return std::fprintf(stderr, "the program did not end\n"), std::nullopt;
  return rate;
}

}  // namespace pallwyn::bench
