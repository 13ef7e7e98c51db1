// RDP tabs in the real window against xrdp on loopback (in front of its own TigerVNC X
// server): a connection opened from the tree with its password and the certificate prompt,
// the remote screen shown in the tab pixel for pixel as the served display holds it,
// keys typed into a remote xterm, the remote desktop following the window's size, the
// snapshot control, and the session ending with its tab.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "harness/desktop_input.hpp"
#include "harness/e2e_workspace.hpp"
#include "harness/page.hpp"
#include "harness/rdp_harness.hpp"
#include "harness/screen.hpp"
#include "harness/sshd_harness.hpp"
#include "harness/temp_dir.hpp"
#include "harness/test_app.hpp"
#include "harness/x_input.hpp"
#include "harness/x_watch.hpp"

namespace pallwyn::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kXterm = "/usr/bin/xterm";
constexpr const char* kXwd = "/usr/bin/xwd";
constexpr const char* kXsetroot = "/usr/bin/xsetroot";
constexpr const char* kXdotool = "/usr/bin/xdotool";
constexpr const char* kXdpyinfo = "/usr/bin/xdpyinfo";
constexpr const char* kSetxkbmap = "/usr/bin/setxkbmap";

using Picture = RgbPicture;

// The root window of the served display, read with xwd(1).
Outcome<Picture> served_screen(const XrdpServer& server) {
  std::string error;
  Picture pic = capture_root_window(server.display(), server.dir() / "root.xwd", &error);
  if (!error.empty()) return std::unexpected(error);
  return pic;
}

// Compares the pictures in a grid of 8 × 6 regions; a region matches when at most 1 % of its
// pixels differ by more than a small step in some channel. Gives the regions that do not.
std::vector<std::string> differing_regions(const Picture& a, const Picture& b) {
  std::vector<std::string> bad;
  if (a.width != b.width || a.height != b.height) {
    bad.push_back("sizes " + std::to_string(a.width) + "x" + std::to_string(a.height) + " and " +
                  std::to_string(b.width) + "x" + std::to_string(b.height));
    return bad;
  }
  constexpr int kCols = 8, kRows = 6;
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kCols; ++c) {
      const int x0 = a.width * c / kCols, x1 = a.width * (c + 1) / kCols;
      const int y0 = a.height * r / kRows, y1 = a.height * (r + 1) / kRows;
      std::size_t off = 0;
      for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
          const auto* p = a.at(x, y);
          const auto* q = b.at(x, y);
          for (int k = 0; k < 3; ++k) {
            if (std::abs(int{p[k]} - int{q[k]}) > 8) {
              ++off;
              break;
            }
          }
        }
      }
      const std::size_t area = static_cast<std::size_t>(x1 - x0) * (y1 - y0);
      if (off * 100 > area) {
        const auto* p = a.at(x0, y0);
        const auto* q = b.at(x0, y0);
        std::ostringstream s;
        s << "region (" << x0 << "," << y0 << ")-(" << x1 << "," << y1 << "): " << off << " of "
          << area << " differ; first pixel " << int{p[0]} << "," << int{p[1]} << "," << int{p[2]}
          << " vs " << int{q[0]} << "," << int{q[1]} << "," << int{q[2]};
        bad.push_back(s.str());
      }
    }
  }
  return bad;
}

// TCP connections established to the server's port, from /proc/net/tcp.
int connections_to(std::uint16_t port) {
  std::ifstream in("/proc/net/tcp");
  std::string line;
  std::getline(in, line);
  int n = 0;
  char want[8];
  std::snprintf(want, sizeof want, "%04X", port);
  while (std::getline(in, line)) {
    std::istringstream s(line);
    std::string slot, local, remote, state;
    s >> slot >> local >> remote >> state;
    if (state == "01" && remote.size() > 5 && remote.substr(remote.size() - 4) == want) ++n;
  }
  return n;
}

// A 32 × 32 bitmap with no symmetry, so that a picture drawn shifted, flipped or scaled shows.
std::string root_bitmap() {
  std::ostringstream s;
  s << "#define tile_width 32\n#define tile_height 32\nstatic unsigned char tile_bits[] = {\n";
  for (int y = 0; y < 32; ++y) {
    for (int byte = 0; byte < 4; ++byte) {
      unsigned v = 0;
      for (int bit = 0; bit < 8; ++bit) {
        const int x = byte * 8 + bit;
        const bool on = (x < 12 && y < 20) || (x + 2 * y) % 11 == 0 || (x > 24 && y > 27);
        if (on) v |= 1u << bit;
      }
      char hex[8];
      std::snprintf(hex, sizeof hex, "%s0x%02x", y || byte ? ", " : "   ", v);
      s << hex;
    }
  }
  s << "};\n";
  return s.str();
}

// xrdp with an xterm on its display that writes what it is typed into `typed`, and the
// program's window with a workspace holding one RDP connection to it.
class RdpTabTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (auto [program, package] : {std::pair{kXterm, "xterm"},
                                    {kXwd, "x11-apps"},
                                    {kXsetroot, "x11-xserver-utils"},
                                    {kXdotool, "xdotool"},
                                    {kXdpyinfo, "x11-utils"}})
      ASSERT_TRUE(require_program(program, package));
    ASSERT_TRUE(server_.ok()) << server_.log();
    write_file(server_.dir() / "tile.xbm", root_bitmap());
    std::string out;
    ASSERT_EQ(server_.run_on_display({kXsetroot, "-bitmap", (server_.dir() / "tile.xbm").string(),
                                      "-fg", "#c8321e", "-bg", "#1e8c5a"},
                                     &out),
              0)
        << out;
    typed_ = server_.dir() / "typed";
    xterm_ = server_.start_on_display(
        {"/usr/bin/env", "LC_ALL=C.UTF-8", kXterm, "-geometry", "60x8+96+80", "-bg", "white", "-fg",
         "black", "-e", "/bin/sh", "-c", "cat > '" + typed_.string() + "'"},
        "xterm.log");
    ASSERT_TRUE(eventually(
        [&] {
          std::string id;
          server_.run_on_display({kXdotool, "search", "--onlyvisible", "--class", "xterm"}, &id);
          return !id.empty() && id.find_first_not_of("0123456789\n") == std::string::npos;
        },
        std::chrono::seconds(60), kProgramPoll))
        << read_file(server_.dir() / "xterm.log");

    const Json connection = {{"kind", "connection"},
                             {"id", "c-rdp"},
                             {"name", "rdp-e2e"},
                             {"protocol", "rdp"},
                             {"rdp",
                              {{"host", "127.0.0.1"},
                               {"port", server_.port()},
                               {"username", "tester"},
                               {"security", "auto"},
                               {"sound", false}}}};
    write_e2e_workspace(
        data_.path(), Json::array({connection}),
        {{"settings",
          {{"snapshot",
            {{"defaultDir", snapshots_.path().string()}, {"alwaysUseDefault", true}}}}}});
  }

  // Opens the connection from the tree: password, then the certificate in the page's dialog.
  void open_tab(Page& page) {
    ASSERT_DONE(page.resize(1280, 900));
    ASSERT_DONE(page.pass_lock_screen({.portuguese = true}));
    // On a loaded machine the two clicks may reach the page too far apart to make a double
    // click; the row is double-clicked again while no prompt has come.
    const std::string prompted = "return !!document.querySelector('#prompt-dialog')";
    Outcome<void> asked = std::unexpected(std::string("not tried"));
    for (int attempt = 0; attempt < 3 && !asked; ++attempt) {
      ASSERT_DONE(page.double_click("[data-kind='connection'][data-node-id='c-rdp']"));
      asked = page.wait(prompted, 20);
    }
    ASSERT_DONE(asked);
    // xrdp hands the session to a VNC server without a password: any password is taken.
    ASSERT_DONE(page.type("#prompt-dialog input[type='password']", "unused"));
    ASSERT_DONE(page.click("#prompt-dialog button[type='submit']"));
    ASSERT_DONE(page.wait_for("#hostkey-prompt"));
    auto prompt = page.js("return document.querySelector('#hostkey-prompt').textContent;");
    ASSERT_TRUE(prompt.has_value()) << prompt.error();
    const std::string text = prompt->get<std::string>();
    EXPECT_NE(text.find("Certificado desconhecido (RDP)"), std::string::npos) << text;
    // Shown as certificate tools print it.
    const std::string fingerprint =
        shown_certificate_fingerprint(server_.certificate_fingerprint());
    EXPECT_NE(text.find(fingerprint), std::string::npos) << text << "\nexpected " << fingerprint;
    ASSERT_DONE(page.click("#hostkey-prompt .dialog-footer button.primary"));
    auto connected = page.wait(
        "return document.querySelector('.desktop-pane[data-status=\"connected\"]"
        "[data-shown=\"yes\"]') !== null");
    if (!connected) {
      page.save_screenshot("rdp-not-connected.png");
      auto shown = page.js("return document.querySelector('.desktop-pane')?.outerHTML ?? '';");
      FAIL() << connected.error() << "\n"
             << (shown ? shown->dump() : shown.error()) << "\n"
             << read_file(data_.path() / "com.pallwyn.app" / "rdp.log") << server_.log();
    }
  }

  // Waits until the screen shows what the served display holds, at its real size (the fit
  // button is set back after); the last differences otherwise.
  std::vector<std::string> settle(Page& page) {
    constexpr const char* kFit = R"(const [on] = arguments;
      const area = document.querySelector('.desktop-area');
      const fit = area.classList.contains('fit');
      if (fit !== on) document.querySelector(".desktop-tools [data-action='fit']").click();
      return fit;)";
    auto was_fit = page.js(kFit, Json::array({false}));
    if (!was_fit) return {was_fit.error()};
    std::vector<std::string> bad = {"never compared"};
    eventually(
        [&] {
          auto screen = served_screen(server_);
          auto shown = desktop_on_screen(page);
          if (!screen || !shown) {
            bad = {screen ? shown.error() : screen.error()};
            return false;
          }
          bad = differing_regions(*shown, *screen);
          return bad.empty();
        },
        std::chrono::seconds(60), kProgramPoll);
    (void)page.js(kFit, Json::array({*was_fit}));
    return bad;
  }

  // The centre of the xterm on the served display.
  std::pair<int, int> xterm_centre() {
    std::string geometry;
    server_.run_on_display(
        {kXdotool, "search", "--onlyvisible", "--class", "xterm", "getwindowgeometry", "--shell"},
        &geometry);
    const auto field = [&](const std::string& name) {
      const auto at = geometry.find(name + "=");
      return at == std::string::npos ? -1 : std::stoi(geometry.substr(at + name.size() + 1));
    };
    EXPECT_GE(field("WIDTH"), 0) << geometry;
    return {field("X") + field("WIDTH") / 2, field("Y") + field("HEIGHT") / 2};
  }

  // A click on the xterm through the scaled canvas; the canvas has the focus after it.
  void focus_xterm(Page& page) {
    const auto [xterm_x, xterm_y] = xterm_centre();
    if (HasFailure()) return;
    auto point = page.js(
        R"(const [x, y] = arguments;
        const c = document.querySelector('canvas.desktop-canvas');
        const r = c.getBoundingClientRect();
        const scale = Math.min(r.width / c.width, r.height / c.height);
        return [Math.round(r.left + (r.width - c.width * scale) / 2 + x * scale),
                Math.round(r.top + (r.height - c.height * scale) / 2 + y * scale)];)",
        Json::array({xterm_x, xterm_y}));
    ASSERT_TRUE(point.has_value()) << point.error();
    ASSERT_DONE(page.click_at((*point)[0].get<int>(), (*point)[1].get<int>()));
    ASSERT_DONE(page.wait(
        "return document.activeElement?.classList.contains('desktop-area') === true", 10));
    // Over the xterm the server's pointer shape (kind 3) is the canvas's cursor.
    ASSERT_DONE(
        page.wait("return document.querySelector('canvas.desktop-canvas').style.cursor"
                  ".startsWith('url(\"data:image/png')",
                  30));
  }

  std::string rdp_log() const { return read_file(data_.path() / "com.pallwyn.app" / "rdp.log"); }
  std::string follows(Page& page, RealInput& input, const std::string& what,
                      const std::string& before);
  std::string opened_size(Page& page);

  XrdpServer server_;
  TempDir data_;
  TempDir snapshots_;
  fs::path typed_;
  BackgroundProcess xterm_;
};

TEST_F(RdpTabTest, DrawsTheRemoteScreenTakesKeysAndEndsWithItsTab) {
  Page page(data_.path());
  ASSERT_TRUE(page.error().empty()) << page.error();
  open_tab(page);
  if (HasFatalFailure()) return;

  // The picture: the whole served screen, pixel for pixel, once it has settled.
  const auto bad = settle(page);
  page.save_screenshot("rdp-tab.png");
  EXPECT_TRUE(bad.empty()) << ::testing::PrintToString(bad);

  // A click on the xterm (through the scaled canvas), then keys typed in the window.
  focus_xterm(page);
  if (HasFatalFailure()) return;
  std::vector<std::string> chords;
  for (const char c : std::string("pallwyn rdp 42")) chords.emplace_back(1, c);
  chords.insert(chords.begin(), "\uE008p");  // Shift+p: the capital comes through Shift
  chords.push_back("\uE007");                // Enter
  ASSERT_DONE(page.keys(chords));
  EXPECT_TRUE(
      eventually([&] { return fs::exists(typed_) && read_file(typed_) == "Ppallwyn rdp 42\n"; },
                 std::chrono::seconds(60), kProgramPoll))
      << "typed: " << (fs::exists(typed_) ? read_file(typed_) : std::string("(nothing)")) << "\n"
      << rdp_log();

  // The snapshot control: the back end's file writer is there, so the control is enabled and
  // the PNG lands where the settings say.
  auto names = page.js_async(R"(
    const done = arguments[arguments.length - 1];
    window.__PALLWYN__.invoke('command_names', {}).then(done, (e) => done(String(e)));)");
  ASSERT_TRUE(names.has_value()) << names.error();
  ASSERT_TRUE(names->is_array() &&
              std::ranges::find(*names, Json("save_binary_file")) != names->end())
      << names->dump().substr(0, 300);
  auto snapshot = page.js(R"(
    const b = document.querySelector(".desktop-pane [data-action='snapshot']");
    return b ? b.disabled : null;)");
  ASSERT_TRUE(snapshot.has_value()) << snapshot.error();
  {
    ASSERT_EQ(*snapshot, false);
    ASSERT_DONE(page.click(".desktop-pane [data-action='snapshot']"));
    fs::path png;
    ASSERT_TRUE(eventually(
        [&] {
          for (const auto& e : fs::directory_iterator(snapshots_.path()))
            if (e.path().extension() == ".png") png = e.path();
          return !png.empty();
        },
        std::chrono::seconds(60), kProgramPoll))
        << "no snapshot in " << snapshots_.path();
    EXPECT_TRUE(png.filename().string().starts_with("rdp-e2e_")) << png;
    // A whole PNG of the desktop's size: signature, then the IHDR's width and height.
    std::string bytes;
    ASSERT_TRUE(eventually(
        [&] {
          bytes = read_file(png);
          return bytes.size() > 24 && bytes.ends_with(std::string("IEND\xAE\x42\x60\x82", 8));
        },
        std::chrono::seconds(60), kProgramPoll))
        << bytes.size() << " bytes";
    const auto be32 = [&](std::size_t at) {
      const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + at;
      return (p[0] << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
    };
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    auto size = page.js(
        "const c = document.querySelector('canvas.desktop-canvas'); return [c.width, c.height];");
    ASSERT_TRUE(size.has_value()) << size.error();
    EXPECT_EQ(Json::array({be32(16), be32(20)}), *size);
  }

  // Closing the tab ends the session: xrdp sees its client go.
  ASSERT_GE(connections_to(server_.port()), 1);
  ASSERT_DONE(page.click(".tab[data-tab-id] button[aria-label='Fechar']"));
  ASSERT_DONE(page.wait("return document.querySelector('.desktop-pane') === null"));
  EXPECT_TRUE(eventually([&] { return connections_to(server_.port()) == 0; },
                         std::chrono::seconds(60), kProgramPoll))
      << connections_to(server_.port()) << " connections left\n"
      << rdp_log();
  const std::string log = rdp_log();
  EXPECT_EQ(log.find("PÂNICO"), std::string::npos) << log;
}

// The user's own pointer, wheel and keys (X events on the window's display) reach the
// session: a freshly opened tab takes keys at once, moves and clicks land on the pixel under the
// pointer, the wheel turns; while the window draws the picture and while the page's canvas has
// it back (a toast is up).
TEST_F(RdpTabTest, RealPointerWheelAndKeysReachTheSession) {
  RootWatch root(server_.display());
  ASSERT_EQ(root.error(), "");
  Page page(data_.path());
  ASSERT_TRUE(page.error().empty()) << page.error();
  open_tab(page);
  if (HasFatalFailure()) return;
  RealInput input(page);
  ASSERT_DONE(input.attach());
  ASSERT_DONE(wait_picture_by(page, "window"));
  const auto xterm = xterm_centre();
  if (HasFailure()) return;
  const auto typed = [&] { return fs::exists(typed_) ? read_file(typed_) : std::string(); };
  // Away from the xterm (the root window takes the presses there) and from the toasts.
  RemoteDesktop desk{page, input, root, {520, 330}, xterm, typed};
  check_keys(desk, "Fresh tab\n", "Fresh tab\n", "a fresh tab, no click", false);
  check_pointer(desk, "window draws");
  check_keys(desk, "Hello RDP 42\n", "Fresh tab\nHello RDP 42\n", "window draws");

  ASSERT_DONE(keep_toast_up(page));
  ASSERT_DONE(wait_picture_by(page, "canvas"));
  check_pointer(desk, "canvas draws");
  check_keys(desk, "under a toast\n", "Fresh tab\nHello RDP 42\nunder a toast\n", "canvas draws");
  ASSERT_DONE(wait_picture_by(page, "canvas", 5));
  ASSERT_DONE(stop_toast(page));

  ASSERT_DONE(wait_picture_by(page, "window"));
  desk.background = {300, 400};
  check_pointer(desk, "window draws again");
  if (HasFailure()) std::cerr << rdp_log() << server_.log();
}

// The served display's size, from xdpyinfo(1): "WxH" or "".
std::string display_size(const XrdpServer& server) {
  std::string info;
  server.run_on_display({kXdpyinfo}, &info);
  const auto at = info.find("dimensions:");
  if (at == std::string::npos) return "";
  std::istringstream s(info.substr(at + 11));
  std::string dims;
  s >> dims;
  return dims;
}

// "Automatic" keyboard layout: with a Brazilian ABNT2 layout on the window's own display the
// session announces it, so the keys of the local layout arrive as the same characters.
TEST_F(RdpTabTest, AutomaticLayoutAnnouncesTheLocalBrazilianLayout) {
  ASSERT_TRUE(require_program(kSetxkbmap, "x11-xkb-utils"));
  XvfbDisplay local;
  ASSERT_TRUE(local.ok()) << local.log();
  std::string out;
  ASSERT_EQ(local.run_on_display({kSetxkbmap, "-model", "abnt2", "-layout", "br"}, &out), 0) << out;
  Page page(data_.path(), {.env = {{"DISPLAY", local.display()}}});
  ASSERT_TRUE(page.error().empty()) << page.error();
  open_tab(page);
  if (HasFatalFailure()) return;
  focus_xterm(page);
  if (HasFatalFailure()) return;

  const std::string text = "a\u00e7ougue \u00e7";
  std::vector<std::string> chords;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = static_cast<unsigned char>(text[i]) < 0x80 ? 1 : 2;
    chords.push_back(text.substr(i, n));
    i += n;
  }
  chords.push_back("\uE007");  // Enter
  ASSERT_DONE(page.keys(chords));
  EXPECT_TRUE(eventually([&] { return fs::exists(typed_) && read_file(typed_) == text + "\n"; },
                         std::chrono::seconds(60), kProgramPoll))
      << "typed: " << (fs::exists(typed_) ? read_file(typed_) : std::string("(nothing)")) << "\n"
      << rdp_log();
}

// The size the desktop area asks for and the size the tab's desktop has, as "WxH" each.
constexpr const char* kTabSizesScript = R"(
    const a = document.querySelector('.desktop-area');
    const side = (v) => Math.min(4096, Math.max(200, Math.floor(v / 2) * 2));
    const c = document.querySelector('canvas.desktop-canvas');
    return [side(a.clientWidth) + 'x' + side(a.clientHeight), c.width + 'x' + c.height];)";

// Waits until the served display and the tab's desktop both have the size the area asks for
// (and it is not `before`), then until the screen shows the served picture pixel for pixel.
// Gives the new size, "" when it never came.
std::string RdpTabTest::follows(Page& page, RealInput& input, const std::string& what,
                                const std::string& before) {
  std::string wanted, shown, served;
  const bool same = eventually(
      [&] {
        auto r = page.js(kTabSizesScript);
        if (!r) return false;
        wanted = (*r)[0].get<std::string>();
        shown = (*r)[1].get<std::string>();
        served = display_size(server_);
        return served == wanted && shown == wanted;
      },
      std::chrono::seconds(60), kProgramPoll);
  EXPECT_TRUE(same) << what << ": the area wants " << wanted << ", the tab's desktop is " << shown
                    << ", the served display " << served << "\n"
                    << rdp_log() << server_.log();
  if (!same) return std::string();
  EXPECT_NE(wanted, before) << what << ": the area kept its size";
  // The tooltip of the button just clicked would cover a corner of the picture.
  input.move_away();
  const auto bad = settle(page);
  if (!bad.empty()) page.save_screenshot("rdp-tab-resized.png");
  EXPECT_TRUE(bad.empty()) << what << ": " << ::testing::PrintToString(bad);
  return wanted;
}

// The size the tab's desktop opened at, once the served display has taken it.
std::string RdpTabTest::opened_size(Page& page) {
  auto first = page.js(kTabSizesScript);
  EXPECT_TRUE(first.has_value()) << first.error();
  if (!first) return std::string();
  const std::string size = (*first)[1].get<std::string>();
  // xrdp fits its VNC server to the size the tab opened with.
  EXPECT_TRUE(eventually([&] { return display_size(server_) == size; }, std::chrono::seconds(60),
                         kProgramPoll))
      << "the served display is " << display_size(server_) << ", the tab opened at " << size;
  return size;
}

// The remote desktop follows the tab's size: the tab split into two panes, the side bar hidden
// (both by real clicks) and the window made smaller each ask for the area's size (even,
// clamped); the served display takes it, the tab's desktop follows, and the screen shows the
// served picture again, pixel for pixel.
TEST_F(RdpTabTest, TheRemoteDesktopFollowsTheTabSize) {
  Page page(data_.path());
  ASSERT_TRUE(page.error().empty()) << page.error();
  open_tab(page);
  if (HasFatalFailure()) return;
  RealInput input(page);
  ASSERT_DONE(input.attach());
  std::string before = opened_size(page);
  if (HasFailure()) return;

  // Two panes side by side, from the split button's menu.
  ASSERT_DONE(input.click_element("button[title^='Dividir a tela']"));
  ASSERT_DONE(page.wait(R"(
    const item = [...document.querySelectorAll(".menu [role='menuitem']")]
      .find((e) => e.textContent.includes('2 lado a lado'));
    if (item) item.dataset.e2ePick = 'cols2';
    return !!item;)"));
  ASSERT_DONE(input.click_element("[data-e2e-pick='cols2']"));
  ASSERT_DONE(page.wait("return document.querySelector('.pane-grid.layout-cols2') !== null"));
  before = follows(page, input, "split in two", before);

  // The side bar hidden: its activity button clicked again.
  ASSERT_DONE(input.click_element(".activity-bar button.activity.active"));
  ASSERT_DONE(
      page.wait("return document.querySelector('.activity-bar .activity.active') === null"));
  before = follows(page, input, "side bar hidden", before);

  // The window made smaller.
  ASSERT_DONE(page.resize(1100, 760));
  ASSERT_DONE(page.wait("return window.innerWidth <= 1100"));
  follows(page, input, "window resized", before);
}

// The tab grows past the size it connected at, against xrdp with bitmap and bulk compression
// on (Debian's own settings): the side bar hidden by a real click, then the window enlarged,
// then the side bar shown again; after each the session is still up and the screen shows the
// served picture.
TEST_F(RdpTabTest, TheSessionSurvivesTheTabGrowingPastItsConnectSize) {
  Page page(data_.path());
  ASSERT_TRUE(page.error().empty()) << page.error();
  open_tab(page);
  if (HasFatalFailure()) return;
  RealInput input(page);
  ASSERT_DONE(input.attach());
  std::string before = opened_size(page);
  if (HasFailure()) return;

  // The side bar's button is marked, to show it again by the same button.
  ASSERT_DONE(page.wait(R"(
    const b = document.querySelector('.activity-bar button.activity.active');
    if (b) b.dataset.e2eSideBar = 'yes';
    return !!b;)"));
  ASSERT_DONE(input.click_element("[data-e2e-side-bar='yes']"));
  ASSERT_DONE(
      page.wait("return document.querySelector('.activity-bar .activity.active') === null"));
  before = follows(page, input, "side bar hidden", before);
  if (HasFailure()) return;

  ASSERT_DONE(page.resize(1600, 1000));
  ASSERT_DONE(page.wait("return window.innerWidth >= 1500"));
  before = follows(page, input, "window enlarged", before);
  if (HasFailure()) return;

  ASSERT_DONE(input.click_element("[data-e2e-side-bar='yes']"));
  ASSERT_DONE(
      page.wait("return document.querySelector('.activity-bar .activity.active') !== null"));
  follows(page, input, "side bar shown", before);
  auto status = page.js("return document.querySelector('.desktop-pane')?.dataset.status ?? '';");
  ASSERT_TRUE(status.has_value()) << status.error();
  EXPECT_EQ(*status, "connected") << rdp_log();
}

}  // namespace
}  // namespace pallwyn::test
