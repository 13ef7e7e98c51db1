// The VNC client against real servers on loopback: Xtigervnc, and x11vnc (advertising RFB
// 3.3 and 3.7 too) serving an Xvfb, each on a display of its own. Logins with and without
// VNC Authentication, the screen rebuilt from the session's rectangles compared with an xwd
// capture of the same display for each decoder, the cursor shape, the clipboard both ways, an
// xrandr resize, the acknowledgement window, and the login time-out on a silent listener.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <condition_variable>
#include <future>
#include <mutex>

#include "harness/sshd_harness.hpp"
#include "harness/vnc_harness.hpp"
#include "runtime/runtime.hpp"
#include "vnc/client.hpp"
#include "vnc/scripted_server.hpp"
#include "vnc/session.hpp"

namespace pallwyn::vnc {
namespace {

using test::VncServer;
using test::VncServerKind;
using test::VncServerOptions;
using test::XImage;
using Inputs = runtime::UnboundedQueue<VncInput>;

constexpr const char* kXclip = "/usr/bin/xclip";
constexpr const char* kXrandr = "/usr/bin/xrandr";
constexpr const char* kXsetroot = "/usr/bin/xsetroot";
constexpr const char* kXprop = "/usr/bin/xprop";

// What a tab would show: the canvas painted from the session's rectangles, which it
// acknowledges as it draws them (unless told not to).
class CanvasSink : public VncSink {
 public:
  explicit CanvasSink(std::shared_ptr<Inputs> acks) : acks_(std::move(acks)) {}

  void on_desktop_size(std::uint16_t w, std::uint16_t h, bool first) override {
    std::lock_guard lock(mutex_);
    width_ = w;
    height_ = h;
    canvas_.assign(std::size_t{w} * h * 4, 0);
    sizes_.push_back({w, h, first});
    changed();
  }
  // The session's picture, where painted areas are read from.
  std::shared_ptr<Picture> picture;

  std::uint64_t on_painted(Rect r) override {
    const auto rgba = testing::rgba_of(*picture, r);
    // The client may have resized the picture since (a server resizing every frame).
    if (rgba.size() != std::size_t{r.width} * r.height * 4) return 0;
    {
      std::lock_guard lock(mutex_);
      for (std::size_t row = 0; row < r.height; ++row) {
        std::copy_n(rgba.data() + row * r.width * 4, std::size_t{r.width} * 4,
                    canvas_.data() + ((r.y + row) * width_ + r.x) * 4);
      }
    }
    if (acks_) acks_->push(VncAckInput{rgba.size()});
    return rgba.size();
  }
  void on_cursor(std::uint16_t w, std::uint16_t h, std::uint16_t hx, std::uint16_t hy,
                 std::span<const std::uint8_t> rgba) override {
    std::lock_guard lock(mutex_);
    cursors_.push_back({w, h, hx, hy, std::vector<std::uint8_t>(rgba.begin(), rgba.end())});
    changed();
  }
  void on_pointer_hidden() override {}
  void on_clipboard(std::string_view text) override {
    std::lock_guard lock(mutex_);
    clipboard_.emplace_back(text);
    changed();
  }
  void on_update_done() override {
    std::lock_guard lock(mutex_);
    ++updates_;
    changed();
  }
  void on_closed(std::optional<std::string> reason, bool error) override {
    std::lock_guard lock(mutex_);
    closed_ = true;
    reason_ = std::move(reason);
    error_ = error;
    changed();
  }

  struct Size {
    std::uint16_t w, h;
    bool first;
  };
  struct Cursor {
    std::uint16_t w, h, hx, hy;
    std::vector<std::uint8_t> rgba;
  };
  struct View {
    std::uint16_t width, height;
    const std::vector<std::uint8_t>& canvas;
    const std::vector<Size>& sizes;
    const std::vector<Cursor>& cursors;
    const std::vector<std::string>& clipboard;
    std::uint64_t updates;
    bool closed;
  };
  // Waits until `done` holds, checked after every change (or the hang guard runs out).
  bool wait(const std::function<bool(const View&)>& done) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, testing::kHangGuard, [&] {
      return done(View{width_, height_, canvas_, sizes_, cursors_, clipboard_, updates_, closed_});
    });
  }

 private:
  void changed() { cv_.notify_all(); }

  std::shared_ptr<Inputs> acks_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::uint16_t width_ = 0, height_ = 0;
  std::vector<std::uint8_t> canvas_;
  std::vector<Size> sizes_;
  std::vector<Cursor> cursors_;
  std::vector<std::string> clipboard_;
  std::uint64_t updates_ = 0;
  bool closed_ = false;
  std::optional<std::string> reason_;
  bool error_ = false;
};

struct Session {
  std::shared_ptr<Inputs> inputs = std::make_shared<Inputs>();
  std::shared_ptr<CanvasSink> sink;
  std::shared_ptr<VncSessionStats> stats = std::make_shared<VncSessionStats>();
  std::future<void> done;

  ~Session() {
    inputs->push(VncCloseInput{});
    if (done.valid()) done.wait_for(testing::kHangGuard);
  }
};

std::unique_ptr<Session> open_session(runtime::Runtime& rt, const VncServer& server,
                                      VncSettings settings = {}, bool ack = true) {
  auto s = std::make_unique<Session>();
  s->sink = std::make_shared<CanvasSink>(ack ? s->inputs : nullptr);
  auto client =
      testing::block_on(rt.executor(), testing::connect_and_login(server.port(), settings));
  if (!client) {
    ADD_FAILURE() << display_app_error(client.error());
    return nullptr;
  }
  VncSessionOptions options;
  options.stats = s->stats;
  s->sink->picture = client->picture();
  s->done = asio::co_spawn(rt.executor(),
                           run_vnc_session(std::move(*client), s->inputs, s->sink, options),
                           asio::use_future);
  return s;
}

// A screen that gives every decoder path work: solid blocks, two-colour and few-colour
// patterns, smooth gradients and noise.
std::vector<std::uint8_t> test_pattern(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> rgb(std::size_t{w} * h * 3);
  std::uint32_t seed = 12345;
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &rgb[(std::size_t{y} * w + x) * 3];
      seed = seed * 1103515245 + 12345;
      if (y < h / 4) {
        const std::uint32_t block = x * 8 / w;
        p[0] = static_cast<std::uint8_t>(block * 32);
        p[1] = static_cast<std::uint8_t>(255 - block * 32);
        p[2] = static_cast<std::uint8_t>(block & 1 ? 200 : 40);
      } else if (y < h / 2) {
        if (x < w / 2) {
          const bool on = ((x / 4) + (y / 4)) & 1;
          p[0] = p[1] = p[2] = on ? 250 : 5;
        } else {
          static constexpr std::uint8_t kStripes[5][3] = {
              {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {0, 255, 255}};
          const auto& c = kStripes[(x / 3 + y / 7) % 5];
          p[0] = c[0], p[1] = c[1], p[2] = c[2];
        }
      } else if (x < w / 2) {
        p[0] = static_cast<std::uint8_t>(x * 255 / w);
        p[1] = static_cast<std::uint8_t>(y * 255 / h);
        p[2] = static_cast<std::uint8_t>((x + y) * 127 / (w + h));
      } else {
        p[0] = static_cast<std::uint8_t>(seed >> 24);
        p[1] = static_cast<std::uint8_t>(seed >> 16);
        p[2] = static_cast<std::uint8_t>(seed >> 8);
      }
    }
  }
  return rgb;
}

std::size_t differing_pixels(const std::vector<std::uint8_t>& a,
                             const std::vector<std::uint8_t>& b) {
  if (a.size() != b.size()) return std::max(a.size(), b.size()) / 4;
  std::size_t n = 0;
  for (std::size_t i = 0; i < a.size(); i += 4) n += std::memcmp(&a[i], &b[i], 4) != 0;
  return n;
}

// Shows the pattern on the served display and returns what xwd then sees there.
std::optional<XImage> paint_screen(VncServer& server, std::uint32_t w, std::uint32_t h) {
  const auto rgb = test_pattern(w, h);
  if (!server.show_image(w, h, rgb)) return std::nullopt;
  auto screen = server.capture();
  if (!screen) return std::nullopt;
  std::vector<std::uint8_t> rgba;
  for (std::size_t i = 0; i < rgb.size(); i += 3)
    rgba.insert(rgba.end(), {rgb[i], rgb[i + 1], rgb[i + 2], 255});
  EXPECT_EQ(differing_pixels(screen->rgba, rgba), 0u) << "the display does not show the pattern";
  return screen;
}

// The canvas equals the capture after one of the server's updates.
void expect_screen(Session& s, const XImage& screen) {
  std::size_t last_diff = 0;
  const bool same = s.sink->wait([&](const CanvasSink::View& v) {
    if (v.width != screen.width || v.height != screen.height || v.updates == 0) return false;
    last_diff = differing_pixels(v.canvas, screen.rgba);
    return last_diff == 0;
  });
  EXPECT_TRUE(same) << last_diff << " pixels differ from the xwd capture";
}

VncSettings with_encodings(std::vector<std::int32_t> encodings) {
  VncSettings s;
  s.encodings = std::move(encodings);
  return s;
}

// ---- login -------------------------------------------------------------------------------

TEST(VncPeer, LoginWithAndWithoutPasswords) {
  struct Row {
    std::string name;
    VncServerOptions server;
    std::optional<std::string> password;
    std::string error;  // empty: logged in; a prefix of the error text otherwise
    RfbVersion version = RfbVersion::V3_8;
  };
  const std::string pw = "pallwyn-pw";  // the servers keep the first 8 characters
  const auto tiger = [&](std::optional<std::string> p) {
    return VncServerOptions{VncServerKind::TigerVnc, p, "", 320, 200};
  };
  const auto x11 = [&](std::optional<std::string> p, std::string version) {
    return VncServerOptions{VncServerKind::X11vnc, p, version, 320, 200};
  };
  const std::string missing = "o servidor VNC pede senha: informe a senha da conexão";
  const std::string refused = "autenticação recusada: senha VNC incorreta";
  std::vector<Row> rows = {
      {"Xtigervnc, None", tiger(std::nullopt), std::nullopt, ""},
      {"Xtigervnc, good password", tiger(pw), pw, ""},
      {"Xtigervnc, password of 10 characters where 8 count", tiger(pw), "pallwyn-XY", ""},
      {"Xtigervnc, bad password", tiger(pw), "wrong-pw", refused + " ("},
      {"Xtigervnc, no password", tiger(pw), std::nullopt, missing},
      {"Xtigervnc, empty password", tiger(pw), "", missing},
  };
  for (const std::string version : {"3.3", "3.7"}) {
    const RfbVersion v = version == "3.3" ? RfbVersion::V3_3 : RfbVersion::V3_7;
    rows.push_back(
        {"x11vnc " + version + ", None", x11(std::nullopt, version), std::nullopt, "", v});
    rows.push_back({"x11vnc " + version + ", good password", x11(pw, version), pw, "", v});
    rows.push_back(
        {"x11vnc " + version + ", bad password", x11(pw, version), "wrong-pw", refused, v});
    rows.push_back(
        {"x11vnc " + version + ", no password", x11(pw, version), std::nullopt, missing, v});
  }
  runtime::Runtime rt(2, 2);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    VncServer server(row.server);
    ASSERT_TRUE(server.ok());
    VncSettings settings;
    settings.password = row.password;
    auto client =
        testing::block_on(rt.executor(), testing::connect_and_login(server.port(), settings));
    if (row.error.empty()) {
      ASSERT_TRUE(client) << display_app_error(client.error()) << "\n" << server.log();
      EXPECT_EQ(client->server().version, row.version);
      EXPECT_EQ(client->server().width, 320);
      EXPECT_EQ(client->server().height, 200);
    } else {
      ASSERT_FALSE(client);
      const std::string text = display_app_error(client.error());
      if (row.error.ends_with("(")) {
        EXPECT_TRUE(text.starts_with(row.error) && text.ends_with(")")) << text;
      } else {
        EXPECT_EQ(text, row.error);
      }
    }
  }
}

TEST(VncPeer, SilentListenerGivesTheLoginTimeOut) {
  test::SilentListener silent;
  runtime::Runtime rt(2, 2);
  auto client = testing::block_on(
      rt.executor(), testing::connect_and_login(silent.port(), {}, std::chrono::milliseconds(300)));
  ASSERT_FALSE(client);
  EXPECT_EQ(display_app_error(client.error()), "o servidor VNC não respondeu ao login");
}

// ---- the screen --------------------------------------------------------------------------

TEST(VncPeer, ScreenRebuiltFromUpdatesEqualsTheCapture) {
  struct Row {
    std::string name;
    VncServerOptions server;
    std::vector<std::int32_t> encodings;
  };
  const auto tiger = VncServerOptions{VncServerKind::TigerVnc, std::nullopt, "", 640, 480};
  const auto x11 = VncServerOptions{VncServerKind::X11vnc, std::nullopt, "", 640, 480};
  const std::vector<Row> rows = {
      {"Xtigervnc, the default list", tiger, {kDefaultEncodings.begin(), kDefaultEncodings.end()}},
      {"Xtigervnc, Tight", tiger, {kEncodingTight, kEncodingCursor, kEncodingDesktopSize}},
      {"Xtigervnc, ZRLE", tiger, {kEncodingZrle, kEncodingCursor, kEncodingDesktopSize}},
      {"Xtigervnc, Raw", tiger, {kEncodingRaw}},
      {"x11vnc, Tight", x11, {kEncodingTight, kEncodingCursor, kEncodingDesktopSize}},
      {"x11vnc, ZRLE", x11, {kEncodingZrle, kEncodingCursor, kEncodingDesktopSize}},
      // Without the Cursor pseudo-encoding x11vnc paints the pointer into the pixels.
      {"x11vnc 3.3, Raw and CopyRect",
       {VncServerKind::X11vnc, std::nullopt, "3.3", 640, 480},
       {kEncodingCopyRect, kEncodingRaw, kEncodingCursor}},
  };
  runtime::Runtime rt(2, 2);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    VncServer server(row.server);
    ASSERT_TRUE(server.ok());
    auto screen = paint_screen(server, 640, 480);
    ASSERT_TRUE(screen);
    auto s = open_session(rt, server, with_encodings(row.encodings));
    ASSERT_TRUE(s);
    expect_screen(*s, *screen);
  }
}

TEST(VncPeer, TightJpegFromXtigervncLooksLikeTheCapture) {
  VncServer server({VncServerKind::TigerVnc, std::nullopt, "", 640, 480});
  ASSERT_TRUE(server.ok());
  auto screen = paint_screen(server, 640, 480);
  ASSERT_TRUE(screen);
  runtime::Runtime rt(2, 2);
  // The JPEG quality pseudo-encoding (level 6) is what lets the server use JPEG; the client's
  // own list never asks for it.
  auto s = open_session(
      rt, server, with_encodings({kEncodingTight, -26, kEncodingCursor, kEncodingDesktopSize}));
  ASSERT_TRUE(s);
  double mean = 0;
  const bool close = s->sink->wait([&](const CanvasSink::View& v) {
    if (v.updates == 0 || v.canvas.size() != screen->rgba.size()) return false;
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < v.canvas.size(); ++i) {
      sum += static_cast<std::uint64_t>(std::abs(int(v.canvas[i]) - int(screen->rgba[i])));
    }
    mean = double(sum) / double(v.canvas.size());
    return mean < 6.0;
  });
  EXPECT_TRUE(close) << "mean difference " << mean;
  EXPECT_GT(s->stats->jpeg_rects, 0u);
}

TEST(VncPeer, CursorShapeArrives) {
  for (const auto kind : {VncServerKind::TigerVnc, VncServerKind::X11vnc}) {
    SCOPED_TRACE(kind == VncServerKind::TigerVnc ? "Xtigervnc" : "x11vnc");
    VncServer server({kind, std::nullopt, "", 320, 200});
    ASSERT_TRUE(server.ok());
    if (!test::require_program(kXsetroot, "x11-xserver-utils")) return;
    runtime::Runtime rt(2, 2);
    auto s = open_session(rt, server);
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->sink->wait([](const CanvasSink::View& v) { return v.updates > 0; }));
    // A named cursor of the cursor font: a real shape with a hotspot, sent once it changes.
    s->inputs->push(VncPointerInput{10, 10, 0});
    ASSERT_EQ(server.run_x({kXsetroot, "-cursor_name", "left_ptr"}), 0);
    const bool got = s->sink->wait([](const CanvasSink::View& v) {
      for (const auto& c : v.cursors) {
        bool opaque = false, clear = false;
        for (std::size_t i = 3; i < c.rgba.size(); i += 4) {
          opaque = opaque || c.rgba[i] == 255;
          clear = clear || c.rgba[i] == 0;
        }
        if (c.w > 0 && c.h > 0 && c.hx < c.w && c.hy < c.h && opaque && clear) return true;
      }
      return false;
    });
    EXPECT_TRUE(got) << "no cursor shape with opaque and clear pixels";
  }
}

// ---- clipboard ---------------------------------------------------------------------------

TEST(VncPeer, ClipboardBothWaysWithXtigervnc) {
  if (!test::require_program(kXclip, "xclip")) return;
  VncServer server({VncServerKind::TigerVnc, std::nullopt, "", 320, 200});
  ASSERT_TRUE(server.ok());
  runtime::Runtime rt(2, 2);
  auto s = open_session(rt, server);
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->sink->wait([](const CanvasSink::View& v) { return v.updates > 0; }));

  // To the server: UTF-8 from the tab arrives as the same text in the X clipboard.
  const std::string to_server = "grüße àçé";
  s->inputs->push(VncClipboardInput{to_server});
  std::string seen;
  EXPECT_TRUE(testing::eventually([&] {
    server.run_x({kXclip, "-o", "-selection", "clipboard"}, &seen);
    return seen == to_server;
  })) << "X clipboard holds \""
      << seen << "\"";

  // From the server: a new owner of the X clipboard reaches the tab as UTF-8.
  const std::string from_server = "Olá do servidor, ½ ü";
  test::write_file(server.dir() / "clip.txt", from_server);
  const pid_t owner = server.spawn_x(
      {kXclip, "-quiet", "-i", "-selection", "clipboard", (server.dir() / "clip.txt").string()});
  EXPECT_TRUE(s->sink->wait([&](const CanvasSink::View& v) {
    return std::find(v.clipboard.begin(), v.clipboard.end(), from_server) != v.clipboard.end();
  }));
  server.stop_x(owner);
}

TEST(VncPeer, ClipboardTextReachesX11vncAsLatin1) {
  // x11vnc keeps received cut text in CUT_BUFFER0 (its X selections answer no other client
  // here), so that is where the Latin-1 bytes are looked for.
  if (!test::require_program(kXprop, "x11-utils")) return;
  VncServer server({VncServerKind::X11vnc, std::nullopt, "3.7", 320, 200});
  ASSERT_TRUE(server.ok());
  runtime::Runtime rt(2, 2);
  auto s = open_session(rt, server);
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->sink->wait([](const CanvasSink::View& v) { return v.updates > 0; }));
  s->inputs->push(VncClipboardInput{"grüße €"});
  std::string seen;
  EXPECT_TRUE(testing::eventually([&] {
    server.run_x({kXprop, "-root", "CUT_BUFFER0"}, &seen);
    // xprop writes non-ASCII bytes of a STRING as octal escapes.
    return seen.find("\"gr\\374\\337e ?\"") != std::string::npos;
  })) << seen;
}

// ---- desktop size and the acknowledgement window ------------------------------------------

TEST(VncPeer, XrandrResizeGivesANewDesktopSize) {
  if (!test::require_program(kXrandr, "x11-xserver-utils")) return;
  VncServer server({VncServerKind::TigerVnc, std::nullopt, "", 640, 480});
  ASSERT_TRUE(server.ok());
  runtime::Runtime rt(2, 2);
  auto s = open_session(rt, server);
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->sink->wait([](const CanvasSink::View& v) { return v.updates > 0; }));
  std::string out;
  ASSERT_EQ(server.run_x({kXrandr, "-s", "800x600"}, &out), 0) << out;
  EXPECT_TRUE(s->sink->wait([](const CanvasSink::View& v) {
    return !v.sizes.empty() && v.sizes.back().w == 800 && v.sizes.back().h == 600 &&
           !v.sizes.back().first;
  }));
  // The session goes on at the new size: the screen comes back whole.
  auto screen = paint_screen(server, 800, 600);
  ASSERT_TRUE(screen);
  expect_screen(*s, *screen);
}

TEST(VncPeer, UnacknowledgedSixteenMebibytesStopUpdateRequests) {
  // One full update of 2048 x 2048 is exactly 16 MiB of pixels.
  VncServer server({VncServerKind::TigerVnc, std::nullopt, "", 2048, 2048});
  ASSERT_TRUE(server.ok());
  runtime::Runtime rt(2, 2);
  auto s = open_session(rt, server, {}, /*ack=*/false);
  ASSERT_TRUE(s);
  ASSERT_TRUE(testing::eventually([&] { return s->stats->unacked_bytes >= AckWindow::kLimit; }));
  const std::uint64_t requests = s->stats->update_requests;
  const std::uint64_t ticks = s->stats->ticks;
  ASSERT_TRUE(testing::eventually([&] { return s->stats->ticks >= ticks + 20; }));
  EXPECT_EQ(s->stats->update_requests, requests) << "asked for updates with the window shut";
  // The tab catches up: the requests start again.
  s->inputs->push(VncAckInput{s->stats->unacked_bytes});
  EXPECT_TRUE(testing::eventually([&] { return s->stats->update_requests > requests; }));
}

}  // namespace
}  // namespace pallwyn::vnc
