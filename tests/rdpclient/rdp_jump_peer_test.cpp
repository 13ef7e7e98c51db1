// rdp_open through an SSH jump host: a real OpenSSH server on loopback in front of a real xrdp.
// The session rides a direct-tcpip channel, the certificate is still asked for the configured
// host and port, and the jump host's connection ends with the session. A jump that fails says
// why, once, and nothing hangs.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>

#include "app/state.hpp"
#include "connect/jump.hpp"
#include "desktop/input.hpp"
#include "harness/jump_harness.hpp"
#include "harness/rdp_harness.hpp"
#include "harness/sshd_harness.hpp"
#include "harness/test_app.hpp"
#include "rdpclient/byte_channel.hpp"
#include "rdpclient/open_args.hpp"
#include "rdpclient/session.hpp"

namespace pallwyn::rdpclient {
namespace {

using namespace std::chrono_literals;

using test::jump_to;
using test::KeptConnection;

RdpOpenArgs through(const test::Sshd& sshd, std::string password, std::uint16_t rdp_port) {
  RdpOpenArgs args = test::loopback_rdp_args("0a1b2c3d-jump", rdp_port);
  args.jump = records::Owned<records::Jump>(jump_to(sshd, std::move(password)));
  return args;
}

std::size_t closed_count(const test::ByteChannel& ch) {
  std::size_t n = 0;
  for (const auto& m : ch.messages()) n += test::ByteChannel::is_closed(m) ? 1 : 0;
  return n;
}

bool registered(test::TestApp& t, const std::string& id) {
  return t.app->state->rdp_sessions.contains(id);
}

TEST(RdpJumpPeer, SessionRunsThroughTheJumpHostAndItsConnectionEndsWithTheSession) {
  test::Sshd sshd;
  ASSERT_TRUE(sshd.ok());
  test::XrdpServer server;
  ASSERT_TRUE(server.ok());
  ASSERT_EQ(server.run_on_display({"/usr/bin/xsetroot", "-solid", "#3366cc"}), 0)
      << "install x11-xserver-utils";
  test::TestApp t;
  auto kept = std::make_shared<KeptConnection>();
  auto tab = std::make_shared<test::ByteChannel>();
  const auto args = through(sshd, test::ssh_test_account().password, server.port());
  ASSERT_TRUE(t.run(rdp_open(t.app, args, tab, test::keeping<RdpOpenHooks>(kept))));

  const bool painted = tab->wait([](const auto& ms) {
    for (const auto& m : ms) {
      if (test::ByteChannel::is_closed(m)) return true;
      if (m.size() >= 13 && m[0] == 2 && m[9] == 0x33 && m[10] == 0x66 && m[11] == 0xcc)
        return true;
    }
    return false;
  });
  ASSERT_TRUE(painted);
  ASSERT_FALSE(tab->events().empty());
  ASSERT_EQ(tab->events().front(), Json({{"type", "connected"}, {"width", 1024}, {"height", 768}}))
      << tab->events().back().dump() << "\n"
      << test::read_file(t.data.path() / "rdp.log");

  // The jump host's key and then the server's certificate, for the host and port configured,
  // not the loopback end of the bridge.
  std::vector<Json> rdp_prompts;
  for (const auto& p : t.shell->events("ssh://hostkey"))
    if (p.value("kind", "") == "rdp") rdp_prompts.push_back(p);
  ASSERT_EQ(rdp_prompts.size(), 1u);
  EXPECT_EQ(rdp_prompts[0]["host"], "127.0.0.1");
  EXPECT_EQ(rdp_prompts[0]["port"], server.port());
  EXPECT_EQ(rdp_prompts[0]["fingerprint"], server.certificate_fingerprint());
  EXPECT_FALSE(kept->closed());

  const Json close = Json::parse(R"({"type":"close"})");
  desktop::send_rdp_input(*t.app->state, args.session_id, std::span(&close, 1));
  ASSERT_TRUE(tab->wait_closed(30s));
  EXPECT_EQ(tab->events().back(),
            Json({{"type", "closed"}, {"reason", nullptr}, {"error", false}}));
  EXPECT_TRUE(test::eventually([&] { return !registered(t, args.session_id); }));
  EXPECT_TRUE(test::eventually([&] { return kept->closed(); }));
  EXPECT_EQ(closed_count(*tab), 1u);
}

TEST(RdpJumpPeer, AJumpHostThatWillNotForwardEndsTheSessionOnceWithItsText) {
  test::SshdOptions options;
  options.config = {"AllowTcpForwarding no"};
  test::Sshd sshd(options);
  ASSERT_TRUE(sshd.ok());
  test::TestApp t;
  auto kept = std::make_shared<KeptConnection>();
  auto tab = std::make_shared<test::ByteChannel>();
  const auto target = test::free_loopback_port();
  const auto args = through(sshd, test::ssh_test_account().password, target);
  // The command answers: the failure comes as the session's end.
  ASSERT_TRUE(t.run(rdp_open(t.app, args, tab, test::keeping<RdpOpenHooks>(kept))));
  ASSERT_TRUE(tab->wait_closed(30s));
  const auto events = tab->events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].value("error", false), true);
  const std::string want =
      "o jump host não conseguiu abrir a conexão até 127.0.0.1:" + std::to_string(target) + ": ";
  EXPECT_EQ(events[0].value("reason", "").substr(0, want.size()), want) << events[0].dump();
  EXPECT_TRUE(test::eventually([&] { return !registered(t, args.session_id); }));
  EXPECT_TRUE(test::eventually([&] { return kept->closed(); }));
  EXPECT_EQ(closed_count(*tab), 1u);
}

TEST(RdpJumpPeer, WrongJumpCredentialsFailTheCommandAndStartNothing) {
  test::Sshd sshd;
  ASSERT_TRUE(sshd.ok());
  test::TestApp t;
  auto tab = std::make_shared<test::ByteChannel>();
  auto args = through(sshd, "not-the-password", 3389);
  RdpOpenHooks jump_only;
  jump_only.open_jump = connect::open_jump_route;
  auto r = t.run(rdp_open(t.app, args, tab, std::move(jump_only)));
  ASSERT_FALSE(r);
  const std::string text = error_text(r.error());
  EXPECT_TRUE(text.starts_with("jump host 127.0.0.1: ") && text.size() > 21) << text;
  EXPECT_FALSE(registered(t, args.session_id));
  EXPECT_TRUE(tab->messages().empty());

  // Without an opener (the seam left empty) the chain is refused with its own text.
  r = t.run(rdp_open(t.app, args, tab));
  ASSERT_FALSE(r);
  EXPECT_EQ(error_text(r.error()), "o RDP através de jump host ainda não está disponível");
  EXPECT_TRUE(tab->messages().empty());
}

}  // namespace
}  // namespace pallwyn::rdpclient
