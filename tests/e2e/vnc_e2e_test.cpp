// A VNC tab in the real window against Xtigervnc with VNC Authentication: the connection and
// its password are made in the page's editor, the tab is opened from the tree, the window
// shows what xwd reads from the served screen (and the canvas has it back while a dialog covers
// the tab), and keys typed into the tab reach a remote
// xterm whose shell writes them to a file; text copied locally is what a paste in the session
// gets. A second connection reaches the same kind of server
// through an SSH jump host, asked for both passwords and the jump host's key as a user is.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "harness/desktop_input.hpp"
#include "harness/e2e_workspace.hpp"
#include "harness/page.hpp"
#include "harness/rdp_harness.hpp"
#include "harness/screen.hpp"
#include "harness/sshd_harness.hpp"
#include "harness/temp_dir.hpp"
#include "harness/test_app.hpp"
#include "harness/vnc_harness.hpp"
#include "harness/x_input.hpp"
#include "harness/x_watch.hpp"

namespace pallwyn::test {
namespace {

constexpr const char* kVncPassword = "vnc-e2e!";

struct Sample {
  int x, y;
};

// A grid over the whole screen, so that the xterm's text and the root window both count.
std::vector<Sample> sample_grid(int width, int height) {
  std::vector<Sample> out;
  for (int y = 1; y < height; y += 23)
    for (int x = 1; x < width; x += 17) out.push_back({x, y});
  return out;
}

TEST(VncEndToEnd, TabShowsTheServedScreenAndTypesIntoARemoteXterm) {
  VncServerOptions options;
  options.password = kVncPassword;
  options.width = 800;
  options.height = 600;
  VncServer server(options);
  ASSERT_TRUE(server.ok()) << server.log();
  ASSERT_EQ(server.run_x({"/usr/bin/xsetroot", "-solid", "#c83264"}), 0)
      << "install x11-xserver-utils";
  const auto typed = server.dir() / "typed.txt";
  ASSERT_GT(server.spawn_x({"/usr/bin/xterm", "-geometry", "40x8+30+40", "-fa", "", "-e", "sh",
                            "-c", "cat > '" + typed.string() + "'"}),
            0)
      << "install xterm";
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(typed); })) << "xterm did not start";

  TempDir data;
  Page page(data.path());
  ASSERT_TRUE(page.error().empty()) << page.error();
  ASSERT_DONE(page.pass_lock_screen());

  // A project with a VNC connection whose password goes to the vault through the editor.
  ASSERT_DONE(page.click("#new-project"));
  ASSERT_DONE(page.type("#project-name", "Desktops"));
  ASSERT_DONE(page.click("#project-save"));
  ASSERT_DONE(page.click_main("[data-project-row] [data-action='new-connection']"));
  ASSERT_DONE(page.click(".kind-picker [data-kind='vnc']"));
  ASSERT_DONE(page.type("#connection-host", "127.0.0.1"));
  ASSERT_DONE(page.replace("#connection-port", std::to_string(server.port())));
  ASSERT_DONE(page.replace("#connection-name", "tiger"));
  ASSERT_DONE(page.type("#connection-password", kVncPassword));
  ASSERT_DONE(page.click("#connection-save"));
  ASSERT_DONE(page.wait_for("[data-kind='connection']"));

  // Opened from the tree like a user does it.
  ASSERT_DONE(page.wait("return document.querySelector('.dialog-backdrop') === null"));
  ASSERT_DONE(page.driver().execute(R"(
    const row = document.querySelector("[data-kind='connection']");
    row.dispatchEvent(new MouseEvent('dblclick', { bubbles: true, cancelable: true }));
    return true;)"));
  auto connected = page.wait_for(".desktop-pane[data-status='connected']");
  if (!connected) page.save_screenshot("vnc_not_connected.png");
  ASSERT_TRUE(connected) << connected.error();
  ASSERT_DONE(page.wait(
      "const c = document.querySelector('.desktop-canvas'); return c && c.width === 800 && "
      "c.height === 600"));

  // The picture at its real size, one screen pixel a desktop pixel.
  ASSERT_DONE(page.js_click(".desktop-tools [data-action='fit']"));
  ASSERT_DONE(
      page.wait("const r = document.querySelector('.desktop-canvas').getBoundingClientRect();"
                "return r.width === 800 && r.height === 600"));

  // What is shown equals the served screen at every sample, once the updates have arrived:
  // first on the screen, where the window draws the picture itself, then on the canvas, which
  // has the whole picture back while a dialog is over the tab.
  const auto samples = sample_grid(800, 600);
  Json points = Json::array();
  for (const auto& s : samples) points.push_back({s.x, s.y});
  std::string mismatch;
  const auto matches = [&](const std::string& what, auto&& shown_at) {
    return eventually(
        [&] {
          auto image = server.capture();
          if (!image || image->width != 800 || image->height != 600) {
            mismatch = "no xwd capture";
            return false;
          }
          auto got = shown_at();
          if (!got) {
            mismatch = got.error();
            return false;
          }
          for (std::size_t i = 0; i < samples.size(); ++i) {
            const std::size_t at = (std::size_t(samples[i].y) * 800 + samples[i].x) * 4;
            const Json want =
                Json::array({image->rgba[at], image->rgba[at + 1], image->rgba[at + 2]});
            if ((*got)[i] != want) {
              mismatch = what + " at " + std::to_string(samples[i].x) + "," +
                         std::to_string(samples[i].y) + ": " + (*got)[i].dump() + ", xwd " +
                         want.dump();
              return false;
            }
          }
          return true;
        },
        std::chrono::seconds(60));
  };
  const auto on_screen = [&]() -> Outcome<Json> {
    auto shown = desktop_on_screen(page);
    if (!shown) return std::unexpected(shown.error());
    Json out = Json::array();
    for (const auto& s : samples) {
      const std::uint8_t* p = shown->at(s.x, s.y);
      out.push_back({p[0], p[1], p[2]});
    }
    return out;
  };
  const auto on_canvas = [&]() -> Outcome<Json> {
    auto got = page.driver().execute(R"(
      const c = document.querySelector('.desktop-canvas');
      const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      return arguments[0].map(([x, y]) => {
        const i = (y * c.width + x) * 4;
        return d[i + 3] === 255 ? [d[i], d[i + 1], d[i + 2]] : null;
      });)",
                                     Json::array({points}));
    if (!got) return std::unexpected(got.error());
    if (!got->is_array() || got->size() != samples.size())
      return std::unexpected(got->dump().substr(0, 200));
    return *got;
  };
  const bool same = matches("screen", on_screen);
  page.save_screenshot("vnc_tab.png");
  ASSERT_TRUE(same) << mismatch;
  // The root colour is there, not only equal blackness.
  auto corner = desktop_on_screen(page);
  ASSERT_TRUE(corner.has_value()) << corner.error();
  EXPECT_EQ(
      Json::array({corner->at(700, 500)[0], corner->at(700, 500)[1], corner->at(700, 500)[2]}),
      Json::array({0xc8, 0x32, 0x64}));

  ASSERT_DONE(page.js_click("#activity-settings"));
  ASSERT_DONE(page.wait_true("document.getElementById('settings-dialog')"));
  EXPECT_TRUE(matches("canvas", on_canvas)) << mismatch;
  ASSERT_DONE(page.js_click("#settings-close"));
  ASSERT_DONE(page.wait_true("document.getElementById('settings-dialog') === null"));
  EXPECT_TRUE(matches("screen after the dialog", on_screen)) << mismatch;

  // Keys typed into the tab go to the xterm under the remote pointer.
  ASSERT_EQ(server.run_x({"/usr/bin/xdotool", "mousemove", "60", "60"}), 0);
  ASSERT_DONE(page.driver().execute(
      "document.querySelector('.desktop-area').focus(); return document.activeElement === "
      "document.querySelector('.desktop-area')"));
  ASSERT_DONE(page.key_text("Hello VNC 42\n"));
  std::string text;
  EXPECT_TRUE(eventually([&] {
    text = read_file(typed);
    return text == "Hello VNC 42\n";
  })) << text;
}

// The centre of the xterm on the served display, from xdotool.
Outcome<std::pair<int, int>> xterm_centre(VncServer& server) {
  std::string geometry;
  server.run_x({"/usr/bin/xdotool", "search", "--onlyvisible", "--class", "xterm",
                "getwindowgeometry", "--shell"},
               &geometry);
  const auto field = [&](const std::string& name) {
    const auto at = geometry.find(name + "=");
    return at == std::string::npos ? -1 : std::stoi(geometry.substr(at + name.size() + 1));
  };
  if (field("WIDTH") <= 0) return std::unexpected("no xterm: " + geometry);
  return std::pair{field("X") + field("WIDTH") / 2, field("Y") + field("HEIGHT") / 2};
}

// The user's own pointer, wheel and keys (X events on the window's display) reach the served
// display: moves and clicks land on the pixel under the pointer, the wheel turns, keys reach a
// remote xterm, a freshly opened tab takes keys without a click; while the window draws the
// picture, while the page's canvas has it back (a toast is up), and once the window has it again.
TEST(VncEndToEnd, RealPointerWheelAndKeysReachTheServedDisplay) {
  VncServerOptions options;
  options.width = 800;
  options.height = 600;
  VncServer server(options);
  ASSERT_TRUE(server.ok()) << server.log();
  ASSERT_EQ(server.run_x({"/usr/bin/xsetroot", "-solid", "#3a6ea5"}), 0)
      << "install x11-xserver-utils";
  const auto typed = server.dir() / "typed.txt";
  ASSERT_GT(server.spawn_x({"/usr/bin/xterm", "-geometry", "40x8+30+40", "-e", "sh", "-c",
                            "cat > '" + typed.string() + "'"}),
            0)
      << "install xterm";
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(typed); })) << "xterm did not start";
  Outcome<std::pair<int, int>> xterm = std::unexpected(std::string("not looked for"));
  ASSERT_TRUE(eventually([&] { return (xterm = xterm_centre(server)).has_value(); }))
      << xterm.error();
  RootWatch root(server.display());
  ASSERT_EQ(root.error(), "");

  TempDir data;
  const Json connection = {
      {"kind", "connection"},
      {"id", "c-vnc"},
      {"name", "vnc-input"},
      {"protocol", "vnc"},
      {"vnc",
       {{"host", "127.0.0.1"}, {"port", server.port()}, {"shared", true}, {"noPassword", true}}}};
  write_e2e_workspace(data.path(), Json::array({connection}));

  Page page(data.path());
  ASSERT_TRUE(page.error().empty()) << page.error();
  ASSERT_DONE(page.resize(1280, 900));
  ASSERT_DONE(page.pass_lock_screen());
  RealInput input(page);
  ASSERT_DONE(input.attach());
  // Opened from the tree with the real pointer: a double click on its row.
  auto row = input.centre_of("[data-kind='connection'][data-node-id='c-vnc']");
  ASSERT_TRUE(row.has_value()) << row.error();
  input.move(row->first, row->second);
  input.click();
  input.click();
  ASSERT_DONE(page.wait_for(".desktop-pane[data-status='connected']"));
  ASSERT_DONE(page.wait(
      "const c = document.querySelector('.desktop-canvas'); return c && c.width === 800 && "
      "c.height === 600"));
  ASSERT_DONE(wait_picture_by(page, "window"));

  // Away from the xterm (the root window takes the presses there) and from the toasts.
  RemoteDesktop desk{page, input, root, {420, 330}, *xterm, [&] { return read_file(typed); }};
  check_keys(desk, "Fresh tab\n", "Fresh tab\n", "a fresh tab, no click", false);
  check_pointer(desk, "window draws");
  check_keys(desk, "Hello VNC 42\n", "Fresh tab\nHello VNC 42\n", "window draws");

  ASSERT_DONE(keep_toast_up(page));
  ASSERT_DONE(wait_picture_by(page, "canvas"));
  check_pointer(desk, "canvas draws");
  check_keys(desk, "under a toast\n", "Fresh tab\nHello VNC 42\nunder a toast\n", "canvas draws");
  ASSERT_DONE(wait_picture_by(page, "canvas", 5));  // the toast held all along
  ASSERT_DONE(stop_toast(page));

  ASSERT_DONE(wait_picture_by(page, "window"));
  desk.background = {610, 120};
  check_pointer(desk, "window draws again");

  // At its real size in a smaller window the desktop area scrolls: the window's picture
  // leaves the scroll bars in sight, and scrolled, the pointer still lands where it points.
  ASSERT_DONE(page.resize(900, 640));
  ASSERT_DONE(page.js_click(".desktop-tools [data-action='fit']"));
  ASSERT_DONE(page.wait(R"(
    const a = document.querySelector('.desktop-area');
    const r = document.querySelector('.desktop-canvas').getBoundingClientRect();
    return r.width === 800 && a.scrollWidth > a.clientWidth && a.scrollHeight > a.clientHeight)"));
  ASSERT_DONE(wait_picture_by(page, "window"));
  const Json bar = js_value(page, R"(
    const a = document.querySelector('.desktop-area');
    const r = a.getBoundingClientRect();
    const x = Math.ceil(r.left + a.clientLeft + a.clientWidth);
    return [x, Math.ceil(r.top + a.clientTop), Math.floor(r.right) - x, a.clientHeight];)");
  ASSERT_TRUE(bar.is_array() && bar[2].get<int>() > 0) << bar.dump();
  std::string shown;
  EXPECT_TRUE(eventually([&] {
    auto strip = window_box_on_screen(bar[0].get<int>(), bar[1].get<int>(), bar[2].get<int>(),
                                      bar[3].get<int>());
    if (!strip) {
      shown = strip.error();
      return false;
    }
    std::size_t root = 0;
    for (std::size_t i = 0; i + 2 < strip->rgb.size(); i += 3)
      root += strip->rgb[i] == 0x3a && strip->rgb[i + 1] == 0x6e && strip->rgb[i + 2] == 0xa5;
    shown = std::to_string(root) + " of " + std::to_string(strip->rgb.size() / 3) +
            " pixels of the vertical scroll bar show the remote desktop";
    return root == 0;
  })) << shown;
  ASSERT_DONE(
      page.js("const a = document.querySelector('.desktop-area');"
              "a.scrollLeft = 150; a.scrollTop = 60; return true;"));
  ASSERT_DONE(
      page.wait("const a = document.querySelector('.desktop-area');"
                "return a.scrollLeft === 150 && a.scrollTop === 60"));
  desk.background = {500, 400};
  check_pointer(desk, "scrolled at real size");
}

// Keys typed into a tab that has the keyboard reach the server from the window itself, yet
// after the click before them (an xev window on the served display sees the click's release
// before the key typed right after it), and a page busy with a long script (here 45 s of it)
// holds none of them back.
TEST(VncEndToEnd, KeysTypedIntoTheTabFollowTheirClickAndDoNotWaitForABusyPage) {
  ASSERT_TRUE(require_program("/usr/bin/xclip", "xclip"));
  VncServerOptions options;
  options.width = 800;
  options.height = 600;
  VncServer server(options);
  ASSERT_TRUE(server.ok()) << server.log();
  const auto typed = server.dir() / "typed.txt";
  ASSERT_GT(server.spawn_x({"/usr/bin/xterm", "-geometry", "40x8+30+40", "-e", "sh", "-c",
                            "cat > '" + typed.string() + "'"}),
            0)
      << "install xterm";
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(typed); })) << "xterm did not start";
  Outcome<std::pair<int, int>> xterm = std::unexpected(std::string("not looked for"));
  ASSERT_TRUE(eventually([&] { return (xterm = xterm_centre(server)).has_value(); }))
      << xterm.error();
  RootWatch root(server.display());
  ASSERT_EQ(root.error(), "");

  TempDir data;
  const Json connection = {
      {"kind", "connection"},
      {"id", "c-vnc"},
      {"name", "vnc-busy-page"},
      {"protocol", "vnc"},
      {"vnc",
       {{"host", "127.0.0.1"}, {"port", server.port()}, {"shared", true}, {"noPassword", true}}}};
  write_e2e_workspace(data.path(), Json::array({connection}));
  Page page(data.path());
  ASSERT_TRUE(page.error().empty()) << page.error();
  ASSERT_DONE(page.resize(1280, 900));
  ASSERT_DONE(page.pass_lock_screen());
  RealInput input(page);
  ASSERT_DONE(input.attach());
  auto row = input.centre_of("[data-kind='connection'][data-node-id='c-vnc']");
  ASSERT_TRUE(row.has_value()) << row.error();
  input.move(row->first, row->second);
  input.click();
  input.click();
  ASSERT_DONE(page.wait_for(".desktop-pane[data-status='connected']"));
  ASSERT_DONE(wait_picture_by(page, "window"));
  RemoteDesktop desk{page, input, root, {420, 330}, *xterm, [&] { return read_file(typed); }};
  check_keys(desk, "calm\n", "calm\n", "a calm page");
  // A click on an xev window and a key right after it: the server gets them in that order.
  ASSERT_TRUE(require_program("/usr/bin/xev", "x11-utils"));
  const auto xev_log = server.dir() / "xev.txt";
  ASSERT_GT(server.spawn_x({"/bin/sh", "-c",
                            "exec /usr/bin/stdbuf -oL /usr/bin/xev -geometry 200x150+500+300 "
                            "-event button -event keyboard > '" +
                                xev_log.string() + "'"}),
            0);
  ASSERT_TRUE(eventually([&] { return !read_file(xev_log).empty(); })) << "xev did not start";
  auto on_xev = shown_point(page, 600, 375);
  ASSERT_TRUE(on_xev.has_value()) << on_xev.error();
  input.move(on_xev->first, on_xev->second);
  ASSERT_TRUE(root.pointer_becomes(600, 375, std::chrono::seconds(30))) << root.describe();
  input.click();
  input.key("q");
  std::string events;
  EXPECT_TRUE(eventually([&] {
    events = read_file(xev_log);
    return events.find("KeyPress") != std::string::npos &&
           events.find("ButtonRelease") != std::string::npos;
  })) << events;
  EXPECT_LT(events.find("ButtonRelease"), events.find("KeyPress")) << events;
  // Back on the xterm for what follows.
  auto on_xterm = shown_point(page, xterm->first, xterm->second);
  ASSERT_TRUE(on_xterm.has_value()) << on_xterm.error();
  input.move(on_xterm->first, on_xterm->second);
  ASSERT_TRUE(root.pointer_becomes(xterm->first, xterm->second, std::chrono::seconds(30)))
      << root.describe();

  // The page copies a text (the window's clipboard tells the test the script has begun),
  // then runs for 45 s without a break.
  std::thread busy([&] {
    (void)page.js(
        "window.__PALLWYN__.invoke('shell:clipboard_write_text', { text: 'busy page' });"
        "const until = Date.now() + 45000; while (Date.now() < until); return true;");
  });
  std::string copied;
  const bool started = eventually([&] {
    copied.clear();
    return run_program({"/usr/bin/xclip", "-o", "-selection", "clipboard"}, &copied) == 0 &&
           copied == "busy page";
  });
  if (started) input.type("busy page\n", std::chrono::milliseconds(15));
  std::string got;
  EXPECT_TRUE(started) << "the page's script never began: the clipboard holds \"" << copied << "\"";
  EXPECT_TRUE(started && eventually(
                             [&] {
                               got = read_file(typed);
                               return got == "calm\nbusy page\n";
                             },
                             std::chrono::seconds(30)))
      << "the xterm has \"" << got << "\"";
  busy.join();
}

// Text copied in another program of the desktop (xclip owning the window's clipboard) reaches
// the server's clipboard, where a paste in the session reads it: before the tab opens and after.
TEST(VncEndToEnd, LocalCopiesArePastedInTheSession) {
  ASSERT_TRUE(require_program("/usr/bin/xclip", "xclip"));
  VncServer server;
  ASSERT_TRUE(server.ok()) << server.log();
  TempDir data;
  const Json connection = {
      {"kind", "connection"},
      {"id", "c-vnc"},
      {"name", "vnc-clip"},
      {"protocol", "vnc"},
      {"vnc",
       {{"host", "127.0.0.1"}, {"port", server.port()}, {"shared", true}, {"noPassword", true}}}};
  write_e2e_workspace(data.path(), Json::array({connection}));

  // The local copy, owned by xclip until it is stopped or another copy replaces it.
  const auto copy = [&](const std::string& text, const std::string& name) {
    write_file(server.dir() / name, text);
    return BackgroundProcess({"/usr/bin/xclip", "-quiet", "-selection", "clipboard", "-i",
                              (server.dir() / name).string()},
                             server.dir() / (name + ".log"));
  };
  const auto pasted = [&](const std::string& want) {
    std::string got;
    const bool same = eventually([&] {
      got.clear();
      server.run_x({"/usr/bin/xclip", "-o", "-selection", "clipboard"}, &got);
      return got == want;
    });
    return same ? std::string() : "the session pastes \"" + got + "\", not \"" + want + "\"";
  };
  auto first = copy("copied before the tab opened", "first.txt");

  Page page(data.path());
  ASSERT_TRUE(page.error().empty()) << page.error();
  ASSERT_DONE(page.pass_lock_screen());
  ASSERT_DONE(page.driver().execute(R"(
    const row = document.querySelector("[data-kind='connection'][data-node-id='c-vnc']");
    row.dispatchEvent(new MouseEvent('dblclick', { bubbles: true, cancelable: true }));
    return true;)"));
  ASSERT_DONE(page.wait_for(".desktop-pane[data-status='connected']"));
  EXPECT_EQ(pasted("copied before the tab opened"), "");

  first.stop();
  auto second = copy("copied while connected", "second.txt");
  EXPECT_EQ(pasted("copied while connected"), "");
}

TEST(VncEndToEnd, TabReachesTheServerThroughAnSshJumpHost) {
  Sshd sshd;
  ASSERT_TRUE(sshd.ok());
  const TestAccount& account = ssh_test_account();
  VncServerOptions options;
  options.password = kVncPassword;
  VncServer server(options);
  ASSERT_TRUE(server.ok()) << server.log();
  ASSERT_EQ(server.run_x({"/usr/bin/xsetroot", "-solid", "#3366cc"}), 0)
      << "install x11-xserver-utils";

  const Json bastion = test_account_connection("c-bastion", "bastion", sshd.port());
  const Json desktop = {
      {"kind", "connection"},
      {"id", "c-vnc"},
      {"name", "behind-bastion"},
      {"protocol", "vnc"},
      {"vnc", {{"host", "127.0.0.1"}, {"port", server.port()}, {"jumpHostId", "c-bastion"}}}};
  TempDir data;
  write_e2e_workspace(data.path(), Json::array({bastion, desktop}));

  Page page(data.path());
  ASSERT_TRUE(page.error().empty()) << page.error();
  ASSERT_DONE(page.pass_lock_screen());
  ASSERT_DONE(page.wait_for("[data-kind='connection'][data-node-id='c-vnc']"));
  ASSERT_DONE(page.driver().execute(R"(
    const row = document.querySelector("[data-kind='connection'][data-node-id='c-vnc']");
    row.dispatchEvent(new MouseEvent('dblclick', { bubbles: true, cancelable: true }));
    return true;)"));
  // The VNC password, then the jump host's, then the jump host's unknown key.
  ASSERT_DONE(page.type("#prompt-dialog input[type='password']", kVncPassword));
  ASSERT_DONE(page.click("#prompt-dialog button[type='submit']"));
  ASSERT_DONE(
      page.wait("return (document.querySelector('#prompt-dialog')?.textContent ?? "
                "'').includes('jump host')"));
  ASSERT_DONE(page.type("#prompt-dialog input[type='password']", account.password));
  ASSERT_DONE(page.click("#prompt-dialog button[type='submit']"));
  ASSERT_DONE(page.click("#hostkey-prompt .dialog-footer button.primary"));

  auto connected = page.wait_for(".desktop-pane[data-status='connected']");
  if (!connected) page.save_screenshot("vnc_jump_not_connected.png");
  ASSERT_TRUE(connected) << connected.error();
  Json pixel;
  const bool painted = eventually(
      [&] {
        auto got = desktop_pixel_on_screen(page, 600, 400);
        if (!got) return false;
        pixel = *got;
        return pixel == Json::array({0x33, 0x66, 0xcc});
      },
      std::chrono::seconds(60));
  if (!painted) page.save_screenshot("vnc_jump_tab.png");
  EXPECT_TRUE(painted) << pixel.dump();
}

}  // namespace
}  // namespace pallwyn::test
