// The loopback relay against a real OpenSSH server: a loopback socket that reaches a target
// through the jump host, its failures, its refusal of a stranger on the short-lived port, and
// the listening relay that serves this process's sockets only.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "connect/jump.hpp"
#include "connect/loopback_relay.hpp"
#include "harness/flood.hpp"
#include "harness/foreign_client.hpp"
#include "harness/sshd_harness.hpp"
#include "harness/test_account_node.hpp"
#include "harness/test_app.hpp"
#include "tunnels/net_helpers.hpp"

namespace pallwyn::connect {
namespace {

using test::Client;

class LoopbackRelayTest : public ::testing::Test {
 protected:
  records::Jump jump() {
    return {test::test_account_node("bastion", sshd_.port()), test::test_account_secret()};
  }
  ssh::SshConnectionPtr session() {
    auto c = t_.run(open_jump_session(t_.app, jump()));
    EXPECT_TRUE(c) << error_text(c.error());
    return c ? *c : nullptr;
  }
  Result<UniqueFd> bridge(const ssh::SshConnectionPtr& c, std::uint16_t port,
                          JumpSocketOptions options = {}) {
    return t_.run(open_jump_socket(c, "127.0.0.1", port, std::move(options)));
  }

  test::Sshd sshd_;
  test::EchoServer echo_;
  test::TestApp t_;
};

TEST_F(LoopbackRelayTest, SocketReachesTheTargetBothWaysAndEndsWithIt) {
  ASSERT_TRUE(sshd_.ok());
  auto c = session();
  ASSERT_TRUE(c);
  auto s = bridge(c, echo_.port());
  ASSERT_TRUE(s) << error_text(s.error());
  Client client(s->release());
  // Written before the target has said anything, and more than the pump's buffers hold.
  std::string big(2 << 20, 'x');
  for (std::size_t i = 0; i < big.size(); i += 4096) big[i] = static_cast<char>(i / 4096);
  std::thread writer([&] {
    client.send(big);
    // Only our writing side ends; the echo still arrives, then the stream ends.
    client.shutdown_write();
  });
  const auto back = client.recv_all();
  writer.join();
  EXPECT_TRUE(back == big) << back.size();

  // Two bridges on one connection at once.
  auto a = bridge(c, echo_.port());
  auto b = bridge(c, echo_.port());
  ASSERT_TRUE(a && b);
  Client ca(a->release()), cb(b->release());
  ASSERT_TRUE(ca.send("first") && cb.send("second"));
  EXPECT_EQ(cb.recv_exact(6), "second");
  EXPECT_EQ(ca.recv_exact(5), "first");
  t_.run(ssh::ssh_disconnect(c));
  // The connection's end reaches the callers' sockets.
  EXPECT_TRUE(ca.ended());
  EXPECT_TRUE(cb.ended());
}

TEST_F(LoopbackRelayTest, FailuresNameTheirCause) {
  ASSERT_TRUE(sshd_.ok());
  auto c = session();
  ASSERT_TRUE(c);
  const auto closed = test::free_loopback_port();
  auto refused = bridge(c, closed);
  ASSERT_FALSE(refused);
  const std::string want =
      "o jump host não conseguiu abrir a conexão até 127.0.0.1:" + std::to_string(closed) + ": ";
  EXPECT_EQ(error_text(refused.error()).substr(0, want.size()), want)
      << error_text(refused.error());

  // A stranger that reaches the listener first is reset, and the bridge still takes its own
  // socket: another account cannot make a session's bridge fail by dialling its port first.
  std::unique_ptr<Client> stranger;
  JumpSocketOptions options;
  options.before_connect = [&](const asio::ip::tcp::endpoint& at) {
    stranger = std::make_unique<Client>(at.port());
  };
  auto served = bridge(c, echo_.port(), options);
  ASSERT_TRUE(served) << error_text(served.error());
  ASSERT_TRUE(stranger && stranger->ok());
  // Nothing of the target reaches the stranger; its connection is dropped.
  EXPECT_TRUE(stranger->ended());
  Client own(served->release());
  ASSERT_TRUE(own.send("mine"));
  EXPECT_EQ(own.recv_exact(4), "mine");

  // The connection is still good for the next bridge.
  auto ok = bridge(c, echo_.port());
  ASSERT_TRUE(ok) << error_text(ok.error());
  t_.run(ssh::ssh_disconnect(c));

  // A jump record without an SSH part: the label is empty.
  auto bad = jump();
  bad.connection.ssh.reset();
  auto none = t_.run(open_jump_session(t_.app, bad));
  ASSERT_FALSE(none);
  EXPECT_EQ(error_text(none.error()), "jump host : conexão sem configuração SSH");
}

TEST_F(LoopbackRelayTest, ListeningRelayServesOurSocketsOnlyAndClosesWithItsOwner) {
  ASSERT_TRUE(sshd_.ok());
  auto c = session();
  ASSERT_TRUE(c);
  auto relay = t_.run(open_loopback_relay(c, "127.0.0.1", echo_.port()));
  ASSERT_TRUE(relay) << error_text(relay.error());
  EXPECT_EQ(relay->host(), "127.0.0.1");
  const auto port = relay->port();

  // Another process's socket is dropped before anything is forwarded.
  EXPECT_EQ(test::reply_to_another_process(port, "ping"), "");
  EXPECT_EQ(echo_.accepted(), 0);

  // Ours, as a client library in this process would dial it: each its own channel.
  Client first(port), second(port);
  ASSERT_TRUE(first.ok() && second.ok());
  ASSERT_TRUE(first.send("one") && second.send("two"));
  EXPECT_EQ(second.recv_exact(3), "two");
  EXPECT_EQ(first.recv_exact(3), "one");
  EXPECT_EQ(echo_.accepted(), 2);
  // Still refused after ours were let in.
  EXPECT_EQ(test::reply_to_another_process(port, "ping"), "");

  // Closing with its owner ends what it carries and the listener with it.
  { auto gone = std::move(*relay); }
  EXPECT_TRUE(first.ended());
  EXPECT_TRUE(second.ended());
  EXPECT_TRUE(test::port_refuses(port));
  // The SSH connection is the caller's: still good.
  auto again = bridge(c, echo_.port());
  EXPECT_TRUE(again) << error_text(again.error());
  t_.run(ssh::ssh_disconnect(c));
}

// Another account floods the listening relay (a database session's bridge) with connections:
// each is reset on the kernel's answer as it is accepted, so the flood goes as fast as the
// kernel lets it, none reaches the target, and a connection of ours made during or right after
// it is carried.
TEST_F(LoopbackRelayTest, AnotherAccountsFloodIsRefusedAsItComesAndOursStillGoThrough) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another account";
  if (::getpwnam("nobody") == nullptr) GTEST_SKIP() << "no account \"nobody\"";
  ASSERT_TRUE(sshd_.ok());
  auto c = session();
  ASSERT_TRUE(c);
  auto relay = t_.run(open_loopback_relay(c, "127.0.0.1", echo_.port()));
  ASSERT_TRUE(relay) << error_text(relay.error());
  const auto port = relay->port();
  {
    test::ForeignFlood flood({port}, {.keep = 256});
    ASSERT_TRUE(flood.started());
    // Past what the kernel's queue holds: a relay that refused slowly would have them wait
    // there, and the flood's connects with them.
    ASSERT_TRUE(flood.reached(10000)) << flood.connections_made();
    Client during(port);
    ASSERT_TRUE(during.ok() && during.send("during"));
    EXPECT_EQ(during.recv_exact(6), "during");
  }
  Client after(port);
  ASSERT_TRUE(after.ok() && after.send("after"));
  EXPECT_EQ(after.recv_exact(5), "after");
  EXPECT_EQ(echo_.accepted(), 2);
  { auto gone = std::move(*relay); }
  t_.run(ssh::ssh_disconnect(c));
}

}  // namespace
}  // namespace pallwyn::connect
