// An RDP session whose desktop is resized again and again against a real xrdp, with the
// bitmap compression Debian's xrdp.ini turns on and without it: after every size the session
// is still up and the picture it decodes into is the served screen, read back from its X
// server.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "harness/rdp_harness.hpp"
#include "harness/rdp_session_run.hpp"
#include "harness/test_app.hpp"
#include "rdp/session.hpp"

namespace pallwyn::rdp {
namespace {

using namespace std::chrono_literals;
using test::XrdpOptions;
using test::XrdpServer;

// A 32 × 32 tile with no symmetry, so that rows drawn shifted, flipped or cut show.
std::string tile_bitmap() {
  std::ostringstream s;
  s << "#define t_width 32\n#define t_height 32\nstatic unsigned char t_bits[] = {\n";
  for (int y = 0; y < 32; ++y) {
    for (int byte = 0; byte < 4; ++byte) {
      unsigned v = 0;
      for (int bit = 0; bit < 8; ++bit) {
        const int x = byte * 8 + bit;
        if ((x < 12 && y < 20) || (x + 2 * y) % 11 == 0 || (x > 24 && y > 27)) v |= 1u << bit;
      }
      s << (y || byte ? ", " : "") << "0x" << std::hex << v << std::dec;
    }
  }
  s << "};\n";
  return s.str();
}

// How many pixels of the session's picture differ from the served screen (by more than a
// small step in a channel); a size mismatch counts every pixel.
std::size_t differing_pixels(test::SessionRun& run, const XrdpServer& server, std::string& why) {
  std::string error;
  const auto served =
      test::capture_root_window(server.display(), server.dir() / "root.xwd", &error);
  if (!error.empty()) {
    why = error;
    return std::size_t(-1);
  }
  const auto w = run.sink().width(), h = run.sink().height();
  const auto shown = run.sink().screen();
  if (int(w) != served.width || int(h) != served.height) {
    why = "sizes " + std::to_string(w) + "x" + std::to_string(h) + " and " +
          std::to_string(served.width) + "x" + std::to_string(served.height);
    return std::size_t(-1);
  }
  std::size_t off = 0;
  std::string first;
  for (int y = 0; y < served.height; ++y) {
    for (int x = 0; x < served.width; ++x) {
      const auto* p = &shown[(std::size_t(y) * w + x) * 4];
      const auto* q = served.at(x, y);
      for (int k = 0; k < 3; ++k) {
        if (std::abs(int{p[k]} - int{q[k]}) > 8) {
          if (off++ == 0)
            first = "; first at " + std::to_string(x) + "," + std::to_string(y) + ": " +
                    std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]) +
                    " shown, " + std::to_string(q[0]) + "," + std::to_string(q[1]) + "," +
                    std::to_string(q[2]) + " served";
          break;
        }
      }
    }
  }
  why =
      std::to_string(off) + " of " + std::to_string(std::size_t(w) * h) + " pixels differ" + first;
  return off;
}

class RdpResizePeer : public ::testing::TestWithParam<bool> {};

TEST_P(RdpResizePeer, EverySizeKeepsTheSessionAndShowsTheServedPicture) {
  XrdpOptions options;
  options.compression = GetParam();
  options.width = 952;
  options.height = 692;
  XrdpServer server(options);
  ASSERT_TRUE(server.ok());
  test::write_file(server.dir() / "tile.xbm", tile_bitmap());
  ASSERT_EQ(
      server.run_on_display({"/usr/bin/xsetroot", "-bitmap", (server.dir() / "tile.xbm").string(),
                             "-fg", "#c8321e", "-bg", "#1e8c5a"}),
      0)
      << "install x11-xserver-utils";

  test::RecordingTrust trust(true);
  auto config = test::rdp_config_for(server.port(), RdpSecurity::Auto);
  config.width = 952;
  config.height = 692;
  test::SessionRun run(config, trust, /*picture=*/true);
  ASSERT_TRUE(run.wait_connected()) << test::text_of(run.outcome(0s)) << "\n" << run.log();

  // Past the size it connected at, down to the smallest, up to the largest on each side.
  const std::pair<std::uint16_t, std::uint16_t> sizes[] = {
      {1236, 692}, {1600, 1000}, {200, 200}, {4096, 1024}, {1024, 4096}, {952, 692}, {1920, 1080},
  };
  for (auto [w, h] : sizes) {
    // Uncompressed, xrdp cannot send a row of 4096 pixels at all ("lines_sending == zero").
    if (!GetParam()) w = std::min<std::uint16_t>(w, 3840);
    const std::string what = std::to_string(w) + "x" + std::to_string(h);
    SCOPED_TRACE(what);
    ASSERT_TRUE(run.push_until({input::Resize{w, h}}, [&] {
      return run.outcome(0s) ||
             run.sink().wait([&] { return run.sink().has_resized_to(w, h); }, 0s);
    })) << run.log();
    ASSERT_FALSE(run.outcome(0s)) << "the session ended: " << test::text_of(run.outcome(0s)) << "\n"
                                  << run.log();
    std::string why;
    EXPECT_TRUE(
        test::eventually([&] { return run.outcome(0s) || differing_pixels(run, server, why) == 0; },
                         std::chrono::seconds(60), test::kProgramPoll))
        << why << "\n"
        << run.log() << server.log();
    ASSERT_FALSE(run.outcome(0s)) << "the session ended: " << test::text_of(run.outcome(0s)) << "\n"
                                  << run.log();
  }
  run.push(input::Close{});
  const auto outcome = run.outcome();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->kind, RdpOutcome::Kind::Ended) << test::text_of(outcome);
}

INSTANTIATE_TEST_SUITE_P(Compression, RdpResizePeer, ::testing::Bool(), [](const auto& info) {
  return std::string(info.param ? "DebiansDefaults" : "Uncompressed");
});

}  // namespace
}  // namespace pallwyn::rdp
