// RDP sessions against FreeRDP's shadow server on an Xvfb display of its own, on loopback: each
// security layer it can force, the picture against xwd(1) of the served display, input read back
// on that display, and a resize of the served screen.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>

#include "harness/rdp_harness.hpp"
#include "harness/rdp_session_run.hpp"
#include "harness/sshd_harness.hpp"
#include "harness/temp_dir.hpp"
#include "harness/test_app.hpp"
#include "rdp/session.hpp"

namespace pallwyn::rdp {
namespace {

using namespace std::chrono_literals;
using test::RecordingTrust;
using test::SessionRun;
using test::ShadowOptions;
using test::ShadowServer;
using test::text_of;

constexpr const char* kXsetroot = "/usr/bin/xsetroot";
constexpr const char* kXinput = "/usr/bin/xinput";
constexpr const char* kXdotool = "/usr/bin/xdotool";

RdpSessionConfig config_for(const ShadowServer& server, RdpSecurity security) {
  RdpSessionConfig c = test::rdp_config_for(server.port(), security);
  c.username = server.options().username;
  c.password = server.options().password;
  c.width = server.options().width;
  c.height = server.options().height;
  return c;
}

// A root window that is not one colour, so that misplaced rectangles show.
void draw_pattern(const ShadowServer& server) {
  ASSERT_TRUE(test::require_program(kXsetroot, "x11-xserver-utils"));
  ASSERT_EQ(
      server.run_on_display({kXsetroot, "-mod", "5", "7", "-fg", "#d02030", "-bg", "#10a0f0"}), 0);
}

// How the screen rebuilt from the session's rectangles differs from the served display; empty
// when it is the same picture.
std::string screen_difference(SessionRun& run, const ShadowServer& server) {
  std::string error;
  const auto served =
      test::capture_root_window(server.display(), server.dir() / "root.xwd", &error);
  if (!error.empty()) return error;
  auto& sink = run.sink();
  const auto screen = sink.screen();
  const auto w = sink.width(), h = sink.height();
  if (int(w) != served.width || int(h) != served.height)
    return "rebuilt " + std::to_string(w) + "x" + std::to_string(h) + ", served " +
           std::to_string(served.width) + "x" + std::to_string(served.height);
  std::size_t wrong = 0;
  std::string first;
  for (int y = 0; y < served.height; ++y) {
    for (int x = 0; x < served.width; ++x) {
      const auto* want = served.at(x, y);
      const auto* got = &screen[(std::size_t(y) * w + x) * 4];
      if (got[0] == want[0] && got[1] == want[1] && got[2] == want[2]) continue;
      if (wrong++ == 0) {
        std::ostringstream s;
        s << "first at " << x << "," << y << ": got " << int(got[0]) << "," << int(got[1]) << ","
          << int(got[2]) << ", served " << int(want[0]) << "," << int(want[1]) << ","
          << int(want[2]);
        first = s.str();
      }
    }
  }
  if (wrong == 0) return "";
  return std::to_string(wrong) + " pixels differ; " + first;
}

// The pointer position on the served display, "x,y".
std::string pointer_position(const ShadowServer& server) {
  std::string out;
  if (server.run_on_display({kXdotool, "getmouselocation", "--shell"}, &out) != 0) return out;
  std::istringstream lines(out);
  std::string line, x, y;
  while (std::getline(lines, line)) {
    if (line.rfind("X=", 0) == 0) x = line.substr(2);
    if (line.rfind("Y=", 0) == 0) y = line.substr(2);
  }
  return x + "," + y;
}

TEST(RdpShadowPeer, TlsScreenEqualsTheServedDisplayAndKeysAndPointerArrive) {
  ShadowServer server;
  ASSERT_TRUE(server.ok());
  draw_pattern(server);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(test::require_program(kXinput, "xinput"));
  ASSERT_TRUE(test::require_program(kXdotool, "xdotool"));
  auto events = server.start_on_display({"/usr/bin/stdbuf", "-oL", kXinput, "test-xi2", "--root"},
                                        "xinput.log");

  RecordingTrust trust(true);
  SessionRun run(config_for(server, RdpSecurity::Tls), trust);
  ASSERT_TRUE(run.wait_connected()) << text_of(run.outcome(0s)) << "\n"
                                    << run.log() << server.log();
  EXPECT_EQ(trust.offered(), std::vector<std::string>{server.certificate_fingerprint()});

  std::string difference;
  EXPECT_TRUE(test::eventually([&] {
    difference = screen_difference(run, server);
    return difference.empty();
  })) << difference;

  // What arrives is read back on the served display: raw XInput events and the pointer.
  const auto seen = [&](const std::string& kind, int detail) {
    const auto text = test::read_file(server.dir() / "xinput.log");
    const std::string want = "detail: " + std::to_string(detail);
    for (auto at = text.find(kind); at != std::string::npos; at = text.find(kind, at + 1)) {
      const auto next = text.find("EVENT type", at);
      if (text.substr(at, next - at).find(want) != std::string::npos) return true;
    }
    return false;
  };
  // Scan code 0x1E is the A key, X keycode 38; 0x1D with E0 is the right Control, keycode 105.
  EXPECT_TRUE(run.push_until({input::Key{0x1E, false, true}, input::Key{0x1E, false, false},
                              input::Key{0x1D, true, true}, input::Key{0x1D, true, false}},
                             [&] {
                               return seen("RawKeyPress", 38) && seen("RawKeyRelease", 38) &&
                                      seen("RawKeyPress", 105);
                             }))
      << test::read_file(server.dir() / "xinput.log");

  run.push(input::Move{123, 45});
  EXPECT_TRUE(test::eventually([&] { return pointer_position(server) == "123,45"; }))
      << pointer_position(server);
  // The page's buttons: 0 left, 2 right (X buttons 1 and 3); a move past the edge is clamped.
  EXPECT_TRUE(run.push_until({input::Button{200, 100, 0, true}, input::Button{200, 100, 0, false},
                              input::Button{210, 110, 2, true}, input::Button{210, 110, 2, false}},
                             [&] {
                               return seen("RawButtonPress", 1) && seen("RawButtonRelease", 1) &&
                                      seen("RawButtonPress", 3);
                             }))
      << test::read_file(server.dir() / "xinput.log");
  run.push(input::Move{5000, 5000});
  EXPECT_TRUE(test::eventually([&] { return pointer_position(server) == "1023,767"; }))
      << pointer_position(server);

  run.push(input::Close{});
  const auto outcome = run.outcome();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->kind, RdpOutcome::Kind::Ended) << text_of(outcome);
}

// Copied out of FreeRDP's framebuffer, and decoded straight into the tab's picture.
class RdpShadowPicture : public ::testing::TestWithParam<bool> {};
INSTANTIATE_TEST_SUITE_P(RdpShadowPeer, RdpShadowPicture, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Picture" : "Copied"; });

TEST_P(RdpShadowPicture, AServerResizeGivesResizedAndTheNewScreen) {
  ShadowServer server;
  ASSERT_TRUE(server.ok());
  draw_pattern(server);
  if (HasFatalFailure()) return;
  RecordingTrust trust(true);
  SessionRun run(config_for(server, RdpSecurity::Tls), trust, GetParam());
  ASSERT_TRUE(run.wait_connected()) << text_of(run.outcome(0s)) << "\n" << run.log();
  auto& sink = run.sink();
  ASSERT_TRUE(sink.wait([&] { return sink.bitmaps() > 0 || run.outcome(0s); }));
  std::string first;
  EXPECT_TRUE(test::eventually([&] {
    first = screen_difference(run, server);
    return first.empty();
  })) << first;

  ASSERT_TRUE(server.resize_screen(800, 600));
  ASSERT_TRUE(sink.wait([&] { return sink.has_resized_to(800, 600) || run.outcome(0s); }, 90s))
      << text_of(run.outcome(0s)) << "\n"
      << run.log() << server.log();
  ASSERT_TRUE(sink.has_resized_to(800, 600)) << text_of(run.outcome(0s)) << "\n"
                                             << run.log() << server.log();
  draw_pattern(server);
  std::string difference;
  EXPECT_TRUE(test::eventually([&] {
    difference = screen_difference(run, server);
    return difference.empty();
  })) << difference;
  // And back to the size it started with.
  ASSERT_TRUE(server.resize_screen(1024, 768));
  EXPECT_TRUE(sink.wait([&] { return sink.has_resized_to(1024, 768) || run.outcome(0s); }, 90s))
      << text_of(run.outcome(0s)) << "\n"
      << run.log() << server.log();
  EXPECT_FALSE(run.outcome(0s)) << text_of(run.outcome(0s));
}

// A desktop wider than 8192 pixels is refused before anything is allocated for it.
TEST(RdpShadowPeer, ADesktopAboveTheSizeLimitIsRefused) {
  ShadowServer server(ShadowOptions{.width = 8300, .height = 300});
  ASSERT_TRUE(server.ok());
  const std::string too_big =
      "o servidor pediu uma área de trabalho de 8300x300, acima do limite de 8192 pixels por lado";
  {
    RecordingTrust trust(true);
    SessionRun run(test::rdp_config_for(server.port(), RdpSecurity::Tls), trust);
    const auto outcome = run.outcome();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->kind, RdpOutcome::Kind::Failed);
    EXPECT_EQ(text_of(outcome), too_big) << run.log() << server.log();
    EXPECT_FALSE(run.sink().connected());
  }
  // Below the limit the same server is served.
  ASSERT_TRUE(server.resize_screen(1000, 300));
  RecordingTrust trust(true);
  SessionRun run(test::rdp_config_for(server.port(), RdpSecurity::Tls), trust);
  EXPECT_TRUE(run.wait_connected()) << text_of(run.outcome(0s)) << "\n" << run.log();
}

TEST(RdpShadowPeer, NlaTakesTheRightPasswordAndExplainsAWrongOne) {
  ShadowServer server(ShadowOptions{.security = "nla"});
  ASSERT_TRUE(server.ok());
  draw_pattern(server);
  if (HasFatalFailure()) return;
  const std::string fingerprint = server.certificate_fingerprint();
  {
    RecordingTrust trust(true);
    auto config = config_for(server, RdpSecurity::Nla);
    config.password = "wrong-" + config.password.str();
    SessionRun run(config, trust);
    const auto outcome = run.outcome();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->kind, RdpOutcome::Kind::Failed);
    // The shadow server's NTLM check fails on the message integrity code and it closes the
    // connection without an error code, so the reason is the CredSSP step itself.
    EXPECT_EQ(text_of(outcome),
              "autenticação recusada (usuário, senha ou domínio incorretos?) — The connection "
              "transport layer failed.")
        << run.log() << server.log();
    EXPECT_EQ(outcome->error_kind, ErrorKind::AuthRefused);
    EXPECT_EQ(trust.offered(), std::vector<std::string>{fingerprint});
  }
  for (RdpSecurity s : {RdpSecurity::Nla, RdpSecurity::Auto}) {
    RecordingTrust trust(true);
    SessionRun run(config_for(server, s), trust);
    EXPECT_TRUE(run.wait_connected())
        << security_log_name(s) << ": " << text_of(run.outcome(0s)) << "\n"
        << run.log() << server.log();
    auto& sink = run.sink();
    EXPECT_TRUE(sink.wait([&] { return sink.rgb_is(0, 0, 0xd0, 0x20, 0x30) || run.outcome(0s); }))
        << security_log_name(s);
    EXPECT_EQ(trust.offered(), std::vector<std::string>{fingerprint});
  }
  // TLS without NLA is refused by a server that requires it.
  RecordingTrust trust(true);
  SessionRun run(config_for(server, RdpSecurity::Tls), trust);
  const auto outcome = run.outcome();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(text_of(outcome),
            "o servidor exige NLA: em Avançado → Segurança, use Automático ou Somente NLA")
      << run.log();
}

// The shadow server's Standard RDP Security selects no encryption: refused, with or without the
// fall-back, before the Client Info PDU (which would carry the password in clear) and without a
// key prompt.
TEST(RdpShadowPeer, UnencryptedStandardRdpSecurityIsRefusedAndTlsIsTold) {
  ShadowServer server(ShadowOptions{.security = "rdp"});
  ASSERT_TRUE(server.ok());
  struct Case {
    RdpSecurity security;
    std::string expected;
  } cases[] = {
      {RdpSecurity::Rdp,
       "o servidor não cifra a sessão no modo RDP antigo; o Pallwyn não envia senha nem teclas "
       "sem criptografia"},
      {RdpSecurity::Auto,
       "o servidor não cifra a sessão no modo RDP antigo; o Pallwyn não envia senha nem teclas "
       "sem criptografia"},
      {RdpSecurity::Tls,
       "este servidor só aceita a segurança RDP antiga (sem TLS): em Avançado → Segurança, use "
       "Automático ou Somente RDP antigo"},
      {RdpSecurity::Nla,
       "este servidor só aceita a segurança RDP antiga (sem TLS): em Avançado → Segurança, use "
       "Automático ou Somente RDP antigo"},
  };
  for (const auto& c : cases) {
    RecordingTrust trust(true);
    SessionRun run(config_for(server, c.security), trust);
    const auto outcome = run.outcome();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->kind, RdpOutcome::Kind::Failed);
    EXPECT_EQ(text_of(outcome), c.expected) << security_log_name(c.security) << "\n"
                                            << run.log() << server.log();
    EXPECT_TRUE(trust.offered().empty()) << security_log_name(c.security);
    EXPECT_FALSE(run.sink().connected());
  }
}

}  // namespace
}  // namespace pallwyn::rdp
