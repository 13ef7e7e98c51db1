// RDP sessions against a real xrdp (with a TigerVNC X server behind it) on loopback.
#include <gtest/gtest.h>

#include <chrono>

#include "harness/rdp_harness.hpp"
#include "harness/rdp_session_run.hpp"
#include "harness/sshd_harness.hpp"
#include "harness/test_app.hpp"
#include "rdp/session.hpp"

namespace pallwyn::rdp {
namespace {

using namespace std::chrono_literals;
using test::XrdpOptions;
using test::XrdpServer;

using test::RecordingTrust;
using test::SessionRun;
using test::text_of;

RdpSessionConfig config_for(std::uint16_t port, RdpSecurity security) {
  return test::rdp_config_for(port, security);
}

TEST(RdpPeer, TlsSessionShowsTheServedScreenAndTakesKeysAndResize) {
  XrdpServer server;
  ASSERT_TRUE(server.ok());
  ASSERT_EQ(server.run_on_display({"/usr/bin/xsetroot", "-solid", "#3366cc"}), 0)
      << "install x11-xserver-utils";
  ASSERT_TRUE(test::require_program("/usr/bin/xinput", "xinput"));
  auto keys = server.start_on_display(
      {"/usr/bin/stdbuf", "-oL", "/usr/bin/xinput", "test-xi2", "--root"}, "xinput.log");

  RecordingTrust trust(true);
  SessionRun run(config_for(server.port(), RdpSecurity::Auto), trust);
  auto& sink = run.sink();
  ASSERT_TRUE(sink.wait([&] { return sink.connected() || run.outcome(0s); }))
      << run.log() << server.log();
  ASSERT_TRUE(sink.connected()) << text_of(run.outcome(0s)) << "\n" << run.log();
  EXPECT_EQ(trust.offered(), std::vector<std::string>{server.certificate_fingerprint()});
  // Past the negotiation FreeRDP holds the server's socket itself.
  EXPECT_NE(run.log().find("the server's socket handed to FreeRDP"), std::string::npos)
      << run.log();

  // The root window's colour, rebuilt from the flushed rectangles.
  EXPECT_TRUE(sink.wait([&] {
    return sink.rgb_is(10, 10, 0x33, 0x66, 0xcc) && sink.rgb_is(1000, 700, 0x33, 0x66, 0xcc);
  })) << "pixel "
      << int(sink.pixel(10, 10)[0]) << "," << int(sink.pixel(10, 10)[1]) << ","
      << int(sink.pixel(10, 10)[2]);

  // Scan code 0x1E is the A key, X keycode 38.
  const auto key_seen = [&] {
    const auto text = test::read_file(server.dir() / "xinput.log");
    return text.find("RawKeyPress") != std::string::npos &&
           text.find("detail: 38") != std::string::npos;
  };
  EXPECT_TRUE(
      run.push_until({input::Key{0x1E, false, true}, input::Key{0x1E, false, false}}, key_seen))
      << test::read_file(server.dir() / "xinput.log");

  // A resize asks the server through the display-control channel (width rounded down to even).
  const auto screen_is = [&](const std::string& size) {
    std::string out;
    server.run_on_display({"/usr/bin/xrandr", "--current"}, &out);
    return out.find("current " + size + ",") != std::string::npos;
  };
  // Until the display-control channel is open a resize is not sent, so it is asked again.
  EXPECT_TRUE(run.push_until({input::Resize{801, 601}}, [&] { return screen_is("800 x 601"); }))
      << run.log() << server.log();

  run.push(input::Close{});
  auto outcome = run.outcome();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->kind, RdpOutcome::Kind::Ended) << text_of(outcome);
}

}  // namespace
}  // namespace pallwyn::rdp

namespace pallwyn::rdp {
namespace {

TEST(RdpPeer, RefusedCertificateAndRefusedPortEndWithTheirTexts) {
  XrdpServer server;
  ASSERT_TRUE(server.ok());
  RecordingTrust refuse(false);
  {
    SessionRun run(config_for(server.port(), RdpSecurity::Tls), refuse);
    auto outcome = run.outcome();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->kind, RdpOutcome::Kind::Failed);
    EXPECT_EQ(text_of(outcome), "certificado do servidor rejeitado") << run.log();
    EXPECT_EQ(refuse.offered(), std::vector<std::string>{server.certificate_fingerprint()});
    EXPECT_NE(run.log().find("falha ao conectar: certificado do servidor rejeitado"),
              std::string::npos);
  }
  const auto closed_port = test::free_loopback_port();
  SessionRun run(config_for(closed_port, RdpSecurity::Auto), refuse);
  auto outcome = run.outcome();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->kind, RdpOutcome::Kind::Failed);
  EXPECT_EQ(text_of(outcome), "não foi possível conectar em 127.0.0.1:" +
                                  std::to_string(closed_port) + ": Connection refused");
}

// xrdp that speaks TLS only: TLS and "auto" reach it. Asked for Standard RDP Security alone,
// this xrdp closes the connection without a negotiation failure code, so all there is to say
// is FreeRDP's text; nothing is shown for trust.
TEST(RdpPeer, TlsOnlyServerTakesTlsAndRefusesStandardRdpSecurity) {
  XrdpServer server(XrdpOptions{"tls", "high"});
  ASSERT_TRUE(server.ok());
  ASSERT_EQ(server.run_on_display({"/usr/bin/xsetroot", "-solid", "#4080a0"}), 0);
  for (RdpSecurity s : {RdpSecurity::Tls, RdpSecurity::Auto}) {
    RecordingTrust trust(true);
    SessionRun run(config_for(server.port(), s), trust);
    auto& sink = run.sink();
    EXPECT_TRUE(sink.wait([&] { return sink.rgb_is(5, 5, 0x40, 0x80, 0xa0) || run.outcome(0s); }))
        << security_log_name(s);
    EXPECT_TRUE(sink.rgb_is(5, 5, 0x40, 0x80, 0xa0))
        << security_log_name(s) << ": " << text_of(run.outcome(0s)) << "\n"
        << run.log() << server.log();
    EXPECT_EQ(trust.offered(), std::vector<std::string>{server.certificate_fingerprint()});
  }
  RecordingTrust trust(true);
  SessionRun run(config_for(server.port(), RdpSecurity::Rdp), trust);
  const auto outcome = run.outcome();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->kind, RdpOutcome::Kind::Failed);
  EXPECT_EQ(text_of(outcome), "The connection transport layer failed.")
      << run.log() << server.log();
  EXPECT_TRUE(trust.offered().empty());
}

TEST(RdpPeer, StandardRdpSecurityWithLowEncryptionShowsTheScreen) {
  // xrdp's "low" encrypts only what the client sends, with 40-bit keys.
  XrdpServer server(XrdpOptions{"rdp", "low"});
  ASSERT_TRUE(server.ok());
  ASSERT_EQ(server.run_on_display({"/usr/bin/xsetroot", "-solid", "#c04020"}), 0);
  RecordingTrust trust(true);
  SessionRun run(config_for(server.port(), RdpSecurity::Rdp), trust);
  auto& sink = run.sink();
  EXPECT_TRUE(sink.wait([&] { return sink.rgb_is(5, 5, 0xc0, 0x40, 0x20) || run.outcome(0s); }))
      << run.log();
  EXPECT_TRUE(sink.rgb_is(5, 5, 0xc0, 0x40, 0x20)) << text_of(run.outcome(0s)) << "\n"
                                                   << run.log() << server.log();
  EXPECT_EQ(trust.offered().size(), 1u) << run.log();
  // Under Standard RDP Security the relay reads up to the Client Info, then steps aside too.
  EXPECT_NE(run.log().find("Client Info sent; the server's socket handed to FreeRDP"),
            std::string::npos)
      << run.log();
}

TEST(RdpPeer, StandardRdpSecurityAsksForTheServerKeyBeforeTheExchange) {
  XrdpServer server(XrdpOptions{"rdp", "high"});
  ASSERT_TRUE(server.ok());
  ASSERT_EQ(server.run_on_display({"/usr/bin/xsetroot", "-solid", "#20c040"}), 0);

  // Chosen explicitly, and reached through the fall-back from "auto": the same key both times.
  std::vector<std::string> fingerprints;
  for (RdpSecurity s : {RdpSecurity::Rdp, RdpSecurity::Auto}) {
    RecordingTrust trust(true);
    SessionRun run(config_for(server.port(), s), trust);
    auto& sink = run.sink();
    ASSERT_TRUE(sink.wait([&] { return sink.rgb_is(5, 5, 0x20, 0xc0, 0x40) || run.outcome(0s); }))
        << run.log();
    EXPECT_TRUE(sink.rgb_is(5, 5, 0x20, 0xc0, 0x40))
        << security_log_name(s) << ": " << text_of(run.outcome(0s)) << "\n"
        << run.log() << server.log();
    ASSERT_EQ(trust.offered().size(), 1u) << run.log();
    EXPECT_EQ(trust.offered()[0].rfind("SHA256:", 0), 0u);
    EXPECT_EQ(trust.offered()[0].size(), 50u);
    fingerprints.push_back(trust.offered()[0]);
  }
  EXPECT_EQ(fingerprints[0], fingerprints[1]);

  // A refused key ends the attempt before anything secret leaves.
  RecordingTrust refuse(false);
  SessionRun refused(config_for(server.port(), RdpSecurity::Rdp), refuse);
  auto outcome = refused.outcome();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(text_of(outcome), "chave do servidor rejeitada") << refused.log();

  // TLS alone cannot reach a server that accepts only Standard RDP Security.
  RecordingTrust trust(true);
  SessionRun tls(config_for(server.port(), RdpSecurity::Tls), trust);
  outcome = tls.outcome();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(text_of(outcome),
            "este servidor só aceita a segurança RDP antiga (sem TLS): em Avançado → Segurança, "
            "use Automático ou Somente RDP antigo")
      << tls.log();
  EXPECT_TRUE(trust.offered().empty());
}

TEST(RdpPeer, FipsAndUnencryptedStandardRdpSecurityAreRefused) {
  struct Case {
    std::string crypt_level;
    std::string expected;
  } cases[] = {
      {"fips", "o servidor exige criptografia FIPS no modo RDP antigo, que o Pallwyn não suporta"},
      {"none",
       "o servidor não cifra a sessão no modo RDP antigo; o Pallwyn não envia senha nem teclas "
       "sem criptografia"},
  };
  for (const auto& c : cases) {
    XrdpServer server(XrdpOptions{"rdp", c.crypt_level});
    ASSERT_TRUE(server.ok());
    RecordingTrust trust(true);
    SessionRun run(config_for(server.port(), RdpSecurity::Rdp), trust);
    auto outcome = run.outcome();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->kind, RdpOutcome::Kind::Failed);
    EXPECT_EQ(text_of(outcome), c.expected) << c.crypt_level << "\n" << run.log();
    EXPECT_TRUE(trust.offered().empty()) << c.crypt_level;
  }
}

}  // namespace
}  // namespace pallwyn::rdp
