// Jump-host chains and keep-alive against real sshd instances on loopback.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_future.hpp>
#include <atomic>
#include <thread>

#include "connect/chain.hpp"
#include "harness/loopback.hpp"
#include "harness/sshd_harness.hpp"
#include "harness/test_app.hpp"
#include "hostkey/trust.hpp"
#include "ssh/channel.hpp"
#include "ssh/connection.hpp"
#include "ssh/remote_run.hpp"
#include "ssh/session_core.hpp"

namespace pallwyn::test {
namespace {

records::ConnectionNode node(std::string id, std::string host, std::uint16_t port,
                             std::uint32_t keepalive = 0) {
  records::ConnectionNode n;
  n.id = std::move(id);
  records::SshConfig c;
  c.host = std::move(host);
  c.port = port;
  c.username = ssh_test_account().user;
  c.auth = {records::SshAuth::Password{}};
  c.connect_timeout_secs = 10;
  c.keepalive_secs = keepalive;
  n.ssh = c;
  return n;
}

records::Secret password() {
  records::Secret s;
  s.password = ssh_test_account().password;
  return s;
}

// `outer` reached through `inner` (which may carry its own jump).
records::ConnectionNode via(records::ConnectionNode outer, records::ConnectionNode inner) {
  outer.jump = records::Owned<records::Jump>(records::Jump{std::move(inner), password()});
  return outer;
}

TEST(SshChain, ThreeJumpHostsReachTheTarget) {
  Sshd a, b, c;
  ASSERT_TRUE(a.ok() && b.ok() && c.ok());
  TestApp t;
  // target (a) <- jump c <- jump b <- jump a: the deepest jump is the only direct connection.
  auto chain = via(node("t", "127.0.0.1", a.port()),
                   via(node("j3", "127.0.0.1", c.port()),
                       via(node("j2", "127.0.0.1", b.port()), node("j1", "127.0.0.1", a.port()))));
  auto conn = t.run(connect::connect_ssh_chain(t.app, chain, password()));
  ASSERT_TRUE(conn) << display_app_error(conn.error());
  // Bulk data through four encrypted layers arrives whole.
  auto out = t.run(run_remote(*conn, "head -c 300000 /dev/zero | tr '\\\\0' x | wc -c"));
  ASSERT_TRUE(out) << display_app_error(out.error());
  EXPECT_EQ(*out, "300000\n");
  EXPECT_EQ(hostkey::known_hosts_list(t.app).size(), 3u);
  t.run(ssh::ssh_disconnect(*conn));
  EXPECT_TRUE(ssh::ssh_connection_closed(*conn));
}

TEST(SshChain, ErrorsAreWrappedPerJumpHost) {
  Sshd a;
  ASSERT_TRUE(a.ok());
  SshdOptions no_forwarding;
  no_forwarding.config = {"AllowTcpForwarding no"};
  Sshd closed(no_forwarding);
  ASSERT_TRUE(closed.ok());
  // Nothing listens on these names; any attempt to connect would fail differently.
  auto far = [](const char* h) { return node(h, h, 22); };
  records::ConnectionNode no_ssh;
  no_ssh.id = "plain";
  records::Secret wrong;
  wrong.password = "wrong";
  auto bad_jump = node("j", "127.0.0.1", a.port());

  struct Case {
    std::string name;
    records::ConnectionNode chain;
    std::string error;
  };
  const std::string target = "127.0.0.1:" + std::to_string(a.port());
  const Case cases[] = {
      {"a fourth jump host",
       via(far("t.invalid"),
           via(far("j1.invalid"),
               via(far("j2.invalid"), via(far("j3.invalid"), far("j4.invalid"))))),
       "jump host j1.invalid: jump host j2.invalid: jump host j3.invalid: "
       "cadeia de jump hosts longa demais (máximo 3)"},
      {"a jump host without SSH", via(far("t.invalid"), no_ssh),
       "jump host : conexão sem configuração SSH"},
      {"a jump host that will not forward",
       via(node("t", "127.0.0.1", a.port()), node("j", "127.0.0.1", closed.port())),
       "o jump host não conseguiu abrir a conexão até " + target + ": "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestApp t;
    auto conn = t.run(connect::connect_ssh_chain(t.app, c.chain, password()));
    ASSERT_FALSE(conn);
    EXPECT_TRUE(display_app_error(conn.error()).starts_with(c.error))
        << display_app_error(conn.error());
  }
  // The jump host's own refusal, wrapped once with its label.
  TestApp t;
  auto chain = node("t", "127.0.0.1", a.port());
  chain.jump = records::Owned<records::Jump>(records::Jump{bad_jump, wrong});
  auto conn = t.run(connect::connect_ssh_chain(t.app, chain, password()));
  ASSERT_FALSE(conn);
  EXPECT_EQ(display_app_error(conn.error()), "jump host 127.0.0.1: autenticação recusada para " +
                                                 ssh_test_account().user + "@127.0.0.1");
  // The label is added around the refusal; what the page decides on stays.
  EXPECT_EQ(conn.error().kind(), ErrorKind::AuthRefused);
}

TEST(SshChain, DisconnectInBackgroundEndsTheSession) {
  Sshd a;
  ASSERT_TRUE(a.ok());
  TestApp t;
  auto conn =
      t.run(connect::connect_ssh_chain(t.app, node("d", "127.0.0.1", a.port()), password()));
  ASSERT_TRUE(conn) << display_app_error(conn.error());
  auto held = *conn;
  ssh::disconnect_in_background(std::move(*conn));
  EXPECT_TRUE(eventually([&] { return ssh::ssh_connection_closed(held); }));
}

// A TCP relay that can stop forwarding while keeping both connections open: a dead path that
// still looks connected.
class StallingRelay {
 public:
  explicit StallingRelay(std::uint16_t target) : target_(target) {
    const auto listener = test::listen_on_loopback(1);
    listener_ = listener.fd;
    port_ = listener.port;
    thread_ = std::thread([this] { run(); });
  }
  ~StallingRelay() {
    done_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }
  std::uint16_t port() const { return port_; }
  void stall() { stalled_ = true; }

 private:
  void run() {
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(target_);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    char buf[16384];
    while (!done_) {
      pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
      if (::poll(fds, 2, 50) <= 0 || stalled_) continue;
      for (int i = 0; i < 2; ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
        const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
        if (n <= 0) {
          done_ = true;
          break;
        }
        (void)!::write(i == 0 ? server : client, buf, static_cast<std::size_t>(n));
      }
    }
    ::close(client);
    ::close(server);
  }

  std::uint16_t target_;
  std::uint16_t port_ = 0;
  int listener_ = -1;
  std::atomic<bool> stalled_{false};
  std::atomic<bool> done_{false};
  std::thread thread_;
};

TEST(SshKeepalive, UnansweredKeepalivesCloseTheConnection) {
  Sshd sshd;
  ASSERT_TRUE(sshd.ok());
  StallingRelay relay(sshd.port());
  TestApp t;
  auto conn =
      t.run(connect::connect_ssh_chain(t.app, node("k", "127.0.0.1", relay.port(), 1), password()));
  ASSERT_TRUE(conn) << display_app_error(conn.error());
  // Answered keep-alives keep it open while the path works.
  auto out = t.run(run_remote(*conn, "sleep 3; echo still"));
  ASSERT_TRUE(out) << display_app_error(out.error());
  EXPECT_EQ(*out, "still\n");
  EXPECT_FALSE(ssh::ssh_connection_closed(*conn));
  relay.stall();
  // Waits for the outcome only; the guard is far above the four seconds it needs.
  EXPECT_TRUE(eventually([&] { return ssh::ssh_connection_closed(*conn); }));
  auto after = t.run(ssh::SshChannel::open_session(*conn));
  ASSERT_FALSE(after);
  EXPECT_NE(display_app_error(after.error()).find("keep-alive"), std::string::npos)
      << display_app_error(after.error());
  t.run(ssh::ssh_disconnect(*conn));  // on an ended session: returns normally
}

// The server's answer to a keep-alive may be handled by any call into libssh on the session
// (a reader of a terminal's other stream, a tunnel's channel, the wait for forwarded channels), not
// only by the socket's watcher. An answer handled there is still an answer: the probes go on, and a
// quiet server that answers them keeps its connection.
TEST(SshKeepalive, AnswersHandledByOtherCallsKeepAQuietConnectionOpen) {
  Sshd sshd;
  ASSERT_TRUE(sshd.ok());
  TestApp t;
  auto conn =
      t.run(connect::connect_ssh_chain(t.app, node("k", "127.0.0.1", sshd.port(), 1), password()));
  ASSERT_TRUE(conn) << display_app_error(conn.error());
  const auto core = (*conn)->core();
  std::atomic<bool> stop{false};
  // Looks for forwarded channels over and over, as a remote tunnel's loop does when woken;
  // each look handles whatever has come in.
  auto poller = [core, &stop]() -> asio::awaitable<void> {
    // Named, not temporaries in the co_await (GCC 12).
    const auto flush = [core]() -> asio::awaitable<void> {
      int port = 0;
      char* originator = nullptr;
      int originator_port = 0;
      // No forward was asked for: none comes, but the look handles what has come in.
      ssh_channel ch =
          ssh_channel_open_forward_port(core->session(), 0, &port, &originator, &originator_port);
      if (originator) ssh_string_free_char(originator);
      if (ch) ssh_channel_free(ch);
      co_return;
    };
    while (!stop && !core->closed()) {
      co_await core->run(flush);
      // Behind whatever else is ready on the loop, the socket's watcher among them.
      co_await asio::post(core->strand(), asio::use_awaitable);
    }
  };
  auto polling = asio::co_spawn(core->strand(), poller, asio::use_future);
  // Eight quiet seconds: eight keep-alives, each answered at once.
  auto out = t.run(run_remote(*conn, "sleep 8; echo still"));
  stop = true;
  polling.wait();
  ASSERT_TRUE(out) << display_app_error(out.error());
  EXPECT_EQ(*out, "still\n");
  EXPECT_FALSE(ssh::ssh_connection_closed(*conn));
  t.run(ssh::ssh_disconnect(*conn));
}

}  // namespace
}  // namespace pallwyn::test
