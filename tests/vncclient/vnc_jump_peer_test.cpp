// vnc_open through an SSH jump host: a real OpenSSH server on loopback in front of a real
// Xtigervnc. The first frame arrives through the bridge, and the jump host's connection ends
// with the session, or with an opening that fails after the jump host was reached.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>

#include "app/state.hpp"
#include "connect/jump.hpp"
#include "desktop/input.hpp"
#include "harness/jump_harness.hpp"
#include "harness/sshd_harness.hpp"
#include "harness/test_app.hpp"
#include "harness/vnc_harness.hpp"
#include "rdpclient/byte_channel.hpp"
#include "vncclient/session.hpp"

namespace pallwyn::vncclient {
namespace {

using namespace std::chrono_literals;

constexpr const char* kPassword = "pw-vnc-jump";

using test::jump_to;
using test::KeptConnection;

VncOpenArgs through(const test::Sshd& sshd, std::uint16_t vnc_port) {
  VncOpenArgs args;
  args.session_id = "vnc-jump";
  args.connection_id = "conn-vnc";
  args.vnc.host = "127.0.0.1";
  args.vnc.port = vnc_port;
  args.secret = records::Secret{};
  args.secret->password = kPassword;
  args.jump = records::Owned<records::Jump>(jump_to(sshd, test::ssh_test_account().password));
  return args;
}

bool registered(test::TestApp& t, const std::string& id) {
  return t.app->state->vnc_sessions.contains(id);
}

TEST(VncJumpPeer, FirstFrameArrivesThroughTheJumpHostAndItsConnectionEndsWithTheSession) {
  test::Sshd sshd;
  ASSERT_TRUE(sshd.ok());
  test::VncServerOptions o;
  o.password = kPassword;
  test::VncServer server(o);
  ASSERT_TRUE(server.ok()) << server.log();
  ASSERT_EQ(server.run_x({"/usr/bin/xsetroot", "-solid", "#3366cc"}), 0)
      << "install x11-xserver-utils";
  test::TestApp t;
  auto kept = std::make_shared<KeptConnection>();
  auto tab = std::make_shared<test::ByteChannel>();
  const auto args = through(sshd, server.port());
  auto opened = t.run(vnc_open(t.app, args, tab, test::keeping<VncOpenHooks>(kept)));
  ASSERT_TRUE(opened) << error_text(opened.error());

  const bool painted = tab->wait_painted(0x33, 0x66, 0xcc);
  ASSERT_TRUE(painted);
  EXPECT_EQ(tab->events().front(), Json({{"type", "connected"}, {"width", 640}, {"height", 480}}));
  EXPECT_FALSE(kept->closed());

  const Json close = Json::parse(R"({"type":"close"})");
  desktop::send_vnc_input(*t.app->state, args.session_id, std::span(&close, 1));
  ASSERT_TRUE(tab->wait_closed());
  EXPECT_EQ(tab->events().back(),
            Json({{"type", "closed"}, {"reason", nullptr}, {"error", false}}));
  EXPECT_TRUE(test::eventually([&] { return !registered(t, args.session_id); }));
  EXPECT_TRUE(test::eventually([&] { return kept->closed(); }));
}

TEST(VncJumpPeer, FailedJumpsAnswerTheirTextAndLeaveNoConnection) {
  test::SshdOptions refusing;
  refusing.config = {"AllowTcpForwarding no"};
  test::Sshd no_forwarding(refusing);
  ASSERT_TRUE(no_forwarding.ok());
  test::TestApp t;
  auto tab = std::make_shared<test::ByteChannel>();

  // The jump host is reached but will not forward: the opening fails with the channel's
  // refusal, and the connection it opened is closed.
  const auto target = test::free_loopback_port();
  auto kept = std::make_shared<KeptConnection>();
  auto r = t.run(
      vnc_open(t.app, through(no_forwarding, target), tab, test::keeping<VncOpenHooks>(kept)));
  ASSERT_FALSE(r);
  const std::string want =
      "o jump host não conseguiu abrir a conexão até 127.0.0.1:" + std::to_string(target) + ": ";
  EXPECT_EQ(error_text(r.error()).substr(0, want.size()), want) << error_text(r.error());
  EXPECT_TRUE(test::eventually([&] { return kept->closed(); }));

  // Wrong credentials for the jump host.
  auto wrong = through(no_forwarding, target);
  wrong.jump->secret->password = "not-the-password";
  VncOpenHooks jump_only;
  jump_only.open_jump = connect::open_jump_route;
  r = t.run(vnc_open(t.app, std::move(wrong), tab, std::move(jump_only)));
  ASSERT_FALSE(r);
  const std::string text = error_text(r.error());
  EXPECT_TRUE(text.starts_with("jump host 127.0.0.1: ") && text.size() > 21) << text;

  EXPECT_FALSE(registered(t, "vnc-jump"));
  EXPECT_TRUE(tab->messages().empty());
}

}  // namespace
}  // namespace pallwyn::vncclient
