// Tunnels against a real OpenSSH server on loopback: local, remote and dynamic forwards carry
// traffic, the server's refusals come back as the right errors and replies, connections drop
// and come back, and terminals stop the tunnels they started.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/use_future.hpp>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "app/state.hpp"
#include "connect/chain.hpp"
#include "harness/recording_channel.hpp"
#include "harness/sshd_harness.hpp"
#include "harness/temp_dir.hpp"
#include "harness/test_account_node.hpp"
#include "harness/test_app.hpp"
#include "i18n/translate.hpp"
#include "shell/byte_socket.hpp"
#include "ssh/channel.hpp"
#include "terminal/session.hpp"
#include "terminal/ssh_terminal.hpp"
#include "tools/child_output.hpp"
#include "tunnels/net_helpers.hpp"
#include "tunnels/task.hpp"
#include "tunnels/tunnels.hpp"

namespace pallwyn::tunnels {
namespace {

using namespace std::chrono_literals;
using test::Client;

std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s.push_back(static_cast<char>(c));
  return s;
}

const std::string kReply00 = bytes({5, 0, 0, 1, 0, 0, 0, 0, 0, 0});
const std::string kReply04 = bytes({5, 4, 0, 1, 0, 0, 0, 0, 0, 0});

std::string connect_request(const std::string& host, std::uint16_t port) {
  std::string r = bytes({5, 1, 0, 3, static_cast<int>(host.size())}) + host;
  r.push_back(static_cast<char>(port >> 8));
  r.push_back(static_cast<char>(port & 0xff));
  return r;
}

// The largest buffer the kernel lets a TCP socket grow to (the last of the three in `path`).
std::size_t kernel_limit(const char* path) {
  std::ifstream in(path);
  std::size_t low = 0, initial = 0, most = 0;
  in >> low >> initial >> most;
  return most;
}

class TunnelTest : public ::testing::Test {
 protected:
  explicit TunnelTest(test::SshdOptions options = {}) : sshd_(std::move(options)) {}

  records::ConnectionNode node() { return test::test_account_node("c1", sshd_.port()); }
  records::Secret secret() { return test::test_account_secret(); }
  records::Tunnel tunnel(std::string id, records::TunnelKind kind, std::uint16_t bind_port,
                         std::optional<std::uint16_t> dest_port = std::nullopt) {
    return test::loopback_tunnel(id, "web " + id, kind, bind_port, dest_port);
  }
  VoidResult start(records::Tunnel t, TunnelOptions options = {}) {
    return t_.run(tunnel_start(t_.app, std::move(t), node(), secret(), std::move(options)));
  }
  ssh::SshConnectionPtr connect() {
    auto c = t_.run(connect::connect_ssh_chain(t_.app, node(), secret(), 0));
    EXPECT_TRUE(c) << error_text(c.error());
    return c ? *c : nullptr;
  }
  std::vector<Json> events() { return t_.shell->events(kTunnelStatusEvent); }
  std::vector<Json> events_of(const std::string& id) {
    std::vector<Json> out;
    for (auto& e : events()) {
      if (e["tunnelId"] == id) out.push_back(e);
    }
    return out;
  }
  bool saw(const std::string& id, const std::string& status, std::size_t at_least = 1) {
    return test::eventually([&] {
      std::size_t n = 0;
      for (auto& e : events_of(id)) n += e["status"] == status;
      return n >= at_least;
    });
  }
  ssh::SshConnectionPtr own_connection(const std::string& id) {
    ssh::SshConnectionPtr connection;
    t_.app->state->tunnels.update(id, [&](const std::shared_ptr<ActiveTunnel>& entry) {
      if (auto* own = std::get_if<OwnConnection>(&entry->owner)) connection = own->connection;
    });
    return connection;
  }
  std::vector<std::uint32_t> forwarded_ports(const ssh::SshConnectionPtr& c) {
    std::lock_guard lock(c->remote_forwards().mutex);
    std::vector<std::uint32_t> out;
    for (auto& [port, target] : c->remote_forwards().entries) out.push_back(port);
    return out;
  }
  static bool echoes(std::uint16_t port, const std::string& text) {
    Client c(port);
    if (!c.ok() || !c.send(text)) return false;
    return c.recv_exact(text.size()) == text;
  }
  // 4 MiB written while the echo comes back: both directions flow at once, in order.
  static ::testing::AssertionResult echoes_both_ways_at_once(std::uint16_t port) {
    std::string big(4 << 20, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 131) >> 3);
    Client c(port);
    if (!c.ok()) return ::testing::AssertionFailure() << "no connection";
    std::thread writer([&] {
      c.send(big);
      c.shutdown_write();
    });
    const auto back = c.recv_all();
    writer.join();
    if (back == big) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << back.size();
  }

  test::Sshd sshd_;
  test::EchoServer echo_;
  test::TestApp t_;
};

TEST_F(TunnelTest, LocalTunnelCarriesBothWaysAndItsStopClosesOpenConnections) {
  ASSERT_TRUE(sshd_.ok());
  const auto port = test::free_loopback_port();
  auto r = start(tunnel("t1", records::TunnelKind::Local, port, echo_.port()));
  ASSERT_TRUE(r) << error_text(r.error());
  EXPECT_EQ(events_of("t1").at(0).dump(),
            R"({"tunnelId":"t1","status":"active","error":null,"sessionId":null})");
  EXPECT_EQ(list_active_tunnels(*t_.app->state).dump(), R"([{"tunnelId":"t1","sessionId":null}])");

  EXPECT_TRUE(echoes_both_ways_at_once(port));

  Client open(port);
  ASSERT_TRUE(open.ok());
  ASSERT_TRUE(open.send("ping"));
  ASSERT_EQ(open.recv_exact(4), "ping");
  EXPECT_TRUE(stop_tunnel(t_.app, "t1"));
  EXPECT_TRUE(open.ended());
  EXPECT_TRUE(test::eventually([&] { return test::port_refuses(port); }));
  EXPECT_FALSE(stop_tunnel(t_.app, "t1"));
  EXPECT_FALSE(stop_tunnel(t_.app, "never"));
  const auto all = events_of("t1");
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1].dump(), R"({"tunnelId":"t1","status":"stopped","error":null,"sessionId":null})");
  EXPECT_EQ(list_active_tunnels(*t_.app->state).dump(), "[]");
}

// A destination whose queue is full and which accepts nothing: the server's connect to it, and
// so the channel open, waits for good. `open` makes it accept and echo from then on.
class SilentDestination {
 public:
  SilentDestination() : listener_(test::listen_on_loopback(0)) {
    for (int i = 0; i < 4; ++i) {
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      sockaddr_in to{};
      to.sin_family = AF_INET;
      to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      to.sin_port = htons(listener_.port);
      (void)::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
      fillers_.push_back(fd);
    }
  }
  ~SilentDestination() {
    stopping_ = true;
    ::shutdown(listener_.fd, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    for (int fd : fillers_) ::close(fd);
    for (int fd : accepted_) {
      ::shutdown(fd, SHUT_RDWR);
    }
    for (auto& w : workers_) w.join();
    for (int fd : accepted_) ::close(fd);
    ::close(listener_.fd);
  }
  std::uint16_t port() const { return listener_.port; }
  void open() {
    thread_ = std::thread([this] {
      for (;;) {
        const int fd = ::accept4(listener_.fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0 || stopping_) {
          if (fd >= 0) ::close(fd);
          return;
        }
        accepted_.push_back(fd);
        workers_.emplace_back([fd] {
          char buf[4096];
          for (;;) {
            const auto n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0 || ::send(fd, buf, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n) return;
          }
        });
      }
    });
  }

 private:
  test::LoopbackListener listener_;
  std::vector<int> fillers_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  std::vector<int> accepted_;  // the accepting thread's, read after it ended
  std::vector<std::thread> workers_;
};

// A local tunnel takes every connection, but at most a few ask the server for their channel at
// once and one whose channel has not opened in time is closed: a flood of connections to a
// destination that never answers ends by itself, and the user's next connection goes through
// as soon as the destination answers.
TEST_F(TunnelTest, ConnectionsWhoseChannelNeverOpensAreClosedAndTheNextGoesThrough) {
  ASSERT_TRUE(sshd_.ok());
  SilentDestination destination;
  const auto port = test::free_loopback_port();
  TunnelOptions options;
  options.max_pending_opens = 4;
  options.open_limit = 2s;
  auto r = start(tunnel("t1", records::TunnelKind::Local, port, destination.port()), options);
  ASSERT_TRUE(r) << error_text(r.error());
  std::vector<std::unique_ptr<Client>> flood;
  for (int i = 0; i < 40; ++i) {
    flood.push_back(std::make_unique<Client>(port));
    ASSERT_TRUE(flood.back()->ok());
  }
  // Each is closed once its time is up, those still waiting for a turn as well as those whose
  // open the server never answers (Client's reads give up after 30 s: far past the limit).
  for (auto& c : flood) ASSERT_TRUE(c->ended());
  flood.clear();
  destination.open();
  Client mine(port);
  ASSERT_TRUE(mine.ok() && mine.send("ping"));
  EXPECT_EQ(mine.recv_exact(4), "ping");
  EXPECT_TRUE(stop_tunnel(t_.app, "t1"));
}

// A client that takes the bytes slower than the server can send them, or for a while takes none,
// must hold the server back through the channel's window, not have them piled up in our
// process: libssh's buffer of a channel ends at 256 MiB, and what comes beyond is dropped
// without an error.
TEST_F(TunnelTest, ReaderSlowerThanTheServerHoldsItBackAndGetsEveryByte) {
  ASSERT_TRUE(sshd_.ok());
  // What the sockets on the way may hold: sshd's receive buffer from the source grows up to the
  // kernel's limit, and the source's and our send buffers hold up to theirs (the client's own
  // buffer is fixed below); windows and libssh's buffers add a few MiB. An unheld server runs
  // ahead by a hundred MiB and more.
  const std::size_t kMostAhead = kernel_limit("/proc/sys/net/ipv4/tcp_rmem") +
                                 2 * kernel_limit("/proc/sys/net/ipv4/tcp_wmem") +
                                 (std::size_t(24) << 20);
  constexpr int kClientBuffer = 1 << 20;
  constexpr std::size_t kMiB = std::size_t(1) << 20;
  constexpr std::size_t kNever = ~std::size_t(0);
  struct Case {
    const char* name;
    std::size_t total;
    std::size_t read_size;
    std::chrono::microseconds between_reads;
    std::size_t pause_at;  // the reader takes nothing for a while once it has this much
  };
  const Case cases[] = {
      {"small reads as fast as they come", 512 * kMiB, 16 * 1024, 0us, kNever},
      // About 128 MB/s, well below what the tunnel carries.
      {"reads paced below the server's speed", 256 * kMiB, 64 * 1024, 500us, kNever},
      {"no reads for a while", 512 * kMiB, 256 * 1024, 0us, 8 * kMiB},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::PatternSource source(c.total);
    const auto port = test::free_loopback_port();
    auto r = start(tunnel("slow", records::TunnelKind::Local, port, source.port()));
    ASSERT_TRUE(r) << error_text(r.error());
    Client client(port);
    ASSERT_TRUE(client.ok());
    ::setsockopt(client.fd(), SOL_SOCKET, SO_RCVBUF, &kClientBuffer, sizeof kClientBuffer);
    std::vector<char> buf(c.read_size);
    std::size_t got = 0;
    std::size_t most_ahead = 0;
    std::size_t ahead_at = 0;
    bool same = true;
    bool paused = false;
    auto note_ahead = [&] {
      const std::size_t sent = source.sent();
      if (sent > got + most_ahead) {
        most_ahead = sent - got;
        ahead_at = got;
      }
    };
    for (;;) {
      if (!paused && got >= c.pause_at) {
        paused = true;
        // Until the source has stopped: what it sends now goes only where the tunnel keeps it.
        std::size_t last = source.sent();
        for (int still = 0, looks = 0; still < 3 && looks < 100; ++looks) {
          std::this_thread::sleep_for(100ms);
          const std::size_t now = source.sent();
          still = now == last ? still + 1 : 0;
          last = now;
        }
        note_ahead();
      }
      if (c.between_reads.count() > 0) std::this_thread::sleep_for(c.between_reads);
      const auto n = ::recv(client.fd(), buf.data(), buf.size(), 0);
      if (n <= 0) break;
      same = same &&
             test::matches_pattern(std::string_view(buf.data(), static_cast<std::size_t>(n)), got);
      got += static_cast<std::size_t>(n);
      note_ahead();
    }
    EXPECT_LE(most_ahead, kMostAhead)
        << "the source ran " << (most_ahead >> 20) << " MiB ahead of the reader at "
        << (ahead_at >> 20) << " MiB";
    EXPECT_EQ(got, c.total);
    EXPECT_TRUE(same) << "the bytes differ from the source's";
    EXPECT_TRUE(stop_tunnel(t_.app, "slow"));
  }
}

TEST_F(TunnelTest, DynamicTunnelServesCurlWithNamesResolvedByTheServer) {
  ASSERT_TRUE(sshd_.ok());
  ASSERT_TRUE(test::require_program("/usr/bin/curl", "curl"));
  test::TempDir site;
  test::write_file(site.path() / "hello.txt", "hello through socks\n");
  test::HttpServer http(site.path(), test::free_loopback_port());
  ASSERT_TRUE(http.up());
  const auto port = test::free_loopback_port();
  auto t = tunnel("d1", records::TunnelKind::Dynamic, port);
  auto r = start(t);
  ASSERT_TRUE(r) << error_text(r.error());
  std::string out;
  const int rc =
      test::run_program({"/usr/bin/curl", "-sS", "--max-time", "60", "--socks5-hostname",
                         "127.0.0.1:" + std::to_string(port),
                         "http://localhost:" + std::to_string(http.port()) + "/hello.txt"},
                        &out);
  EXPECT_EQ(rc, 0) << out;
  EXPECT_EQ(out, "hello through socks\n");
  EXPECT_TRUE(stop_tunnel(t_.app, "d1"));
}

TEST_F(TunnelTest, SocksRepliesFollowTheTable) {
  ASSERT_TRUE(sshd_.ok());
  const auto port = test::free_loopback_port();
  ASSERT_TRUE(start(tunnel("d1", records::TunnelKind::Dynamic, port)));
  const auto closed_port = test::free_loopback_port();
  std::string echo_v4 = bytes({5, 1, 0, 1, 127, 0, 0, 1});
  echo_v4.push_back(static_cast<char>(echo_.port() >> 8));
  echo_v4.push_back(static_cast<char>(echo_.port() & 0xff));
  const struct Case {
    const char* name;
    std::string greeting;
    std::string method_reply;
    std::string request;
    std::string reply;
    bool carries;  // data flows after the reply
  } cases[] = {
      {"version 4", bytes({4, 1, 0}), "", "", "", false},
      {"only user/password", bytes({5, 1, 2}), bytes({5, 0xff}), "", "", false},
      {"no methods", bytes({5, 0}), bytes({5, 0xff}), "", "", false},
      {"request version 4", bytes({5, 1, 0}), bytes({5, 0}), bytes({4, 1, 0, 1, 1, 2, 3, 4, 0, 80}),
       "", false},
      {"bind", bytes({5, 1, 0}), bytes({5, 0}), bytes({5, 2, 0, 1, 127, 0, 0, 1, 0, 80}),
       bytes({5, 7, 0, 1, 0, 0, 0, 0, 0, 0}), false},
      {"udp associate", bytes({5, 1, 0}), bytes({5, 0}), bytes({5, 3, 0, 1, 127, 0, 0, 1, 0, 80}),
       bytes({5, 7, 0, 1, 0, 0, 0, 0, 0, 0}), false},
      {"address type 5", bytes({5, 1, 0}), bytes({5, 0}), bytes({5, 1, 0, 5, 0, 0}),
       bytes({5, 8, 0, 1, 0, 0, 0, 0, 0, 0}), false},
      {"name not UTF-8", bytes({5, 1, 0}), bytes({5, 0}), bytes({5, 1, 0, 3, 2, 0xc3, 0x28, 0, 80}),
       "", false},
      {"refused target", bytes({5, 1, 0}), bytes({5, 0}), connect_request("127.0.0.1", closed_port),
       kReply04, false},
      {"ipv4 target, methods 2 and 0", bytes({5, 2, 2, 0}), bytes({5, 0}), echo_v4, kReply00, true},
      {"name target", bytes({5, 1, 0}), bytes({5, 0}), connect_request("localhost", echo_.port()),
       kReply00, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Client client(port);
    ASSERT_TRUE(client.ok());
    ASSERT_TRUE(client.send(c.greeting));
    if (!c.method_reply.empty()) {
      EXPECT_EQ(client.recv_exact(2), c.method_reply);
    }
    if (!c.request.empty()) {
      ASSERT_TRUE(client.send(c.request));
    }
    if (!c.reply.empty()) {
      EXPECT_EQ(client.recv_exact(10), c.reply);
    }
    if (c.carries) {
      ASSERT_TRUE(client.send("both ways"));
      EXPECT_EQ(client.recv_exact(9), "both ways");
    } else {
      EXPECT_TRUE(client.ended());
    }
  }
  // A client that says nothing keeps its connection until the tunnel stops.
  Client quiet(port);
  ASSERT_TRUE(quiet.ok());
  EXPECT_TRUE(stop_tunnel(t_.app, "d1"));
  EXPECT_TRUE(quiet.ended());
}

TEST_F(TunnelTest, RemoteTunnelOnPortZeroForwardsAndWithdrawsExactlyThatPort) {
  ASSERT_TRUE(sshd_.ok());
  auto r = start(tunnel("r1", records::TunnelKind::Remote, 0, echo_.port()));
  ASSERT_TRUE(r) << error_text(r.error());
  auto conn = own_connection("r1");
  ASSERT_TRUE(conn);
  const auto ports = forwarded_ports(conn);
  ASSERT_EQ(ports.size(), 1u);
  const auto server_port = static_cast<std::uint16_t>(ports[0]);
  ASSERT_NE(server_port, 0);
  // The server listens on loopback too: a connection there comes back to the echo server here.
  EXPECT_TRUE(echoes(server_port, "from the server side"));
  EXPECT_TRUE(echoes(server_port, "and again"));
  EXPECT_EQ(echo_.accepted(), 2);
  EXPECT_TRUE(echoes_both_ways_at_once(server_port));  // the forwarded channel, both ways

  EXPECT_TRUE(stop_tunnel(t_.app, "r1"));
  EXPECT_TRUE(test::eventually([&] { return forwarded_ports(conn).empty(); }));
  EXPECT_TRUE(test::eventually([&] { return test::port_refuses(server_port); }));
}

// libssh reads the chosen port from the last packet it processed: with output pouring in on
// another channel of the same connection, a later packet must not stand in for the answer.
TEST_F(TunnelTest, PortZeroIsReadFromTheServersAnswerWhileAnotherChannelFloods) {
  ASSERT_TRUE(sshd_.ok());
  auto conn = connect();
  ASSERT_TRUE(conn);
  auto flood = t_.run(ssh::SshChannel::open_session(conn));
  ASSERT_TRUE(flood) << error_text(flood.error());
  ASSERT_TRUE(t_.run((*flood)->request_exec("yes 'a line of output that keeps coming'")));
  auto reading = std::make_shared<std::atomic<bool>>(true);
  auto read_all = [channel = *flood, reading]() -> asio::awaitable<void> {
    std::vector<std::uint8_t> buf(64 * 1024);
    while (reading->load()) {
      auto n = co_await channel->read_some(buf);
      if (!n || *n == 0) break;
    }
  };
  asio::co_spawn((*flood)->core()->strand(), std::move(read_all), asio::detached);

  for (int i = 0; i < 8; ++i) {
    const std::string id = "r" + std::to_string(i);
    auto r = t_.run(start_tunnel(t_.app, tunnel(id, records::TunnelKind::Remote, 0, echo_.port()),
                                 SessionOwner{"s1"}, std::nullopt, conn));
    ASSERT_TRUE(r) << id << ": " << error_text(r.error());
  }
  const auto ports = forwarded_ports(conn);
  ASSERT_EQ(ports.size(), 8u);
  for (auto port : ports) {
    EXPECT_TRUE(echoes(static_cast<std::uint16_t>(port), "answered on " + std::to_string(port)))
        << port;
  }
  reading->store(false);
  t_.run((*flood)->close());
  stop_session_tunnels(t_.app, "s1");
  t_.run(ssh::ssh_disconnect(conn));
}

TEST_F(TunnelTest, RemoteForwardOnATerminalsConnectionIsWithdrawnWhileTheConnectionStays) {
  ASSERT_TRUE(sshd_.ok());
  auto conn = connect();
  ASSERT_TRUE(conn);
  auto r = t_.run(start_tunnel(t_.app, tunnel("r1", records::TunnelKind::Remote, 0, echo_.port()),
                               SessionOwner{"s1"}, std::nullopt, conn));
  ASSERT_TRUE(r) << error_text(r.error());
  auto r2 = t_.run(start_tunnel(t_.app, tunnel("r2", records::TunnelKind::Remote, 0, echo_.port()),
                                SessionOwner{"s1"}, std::nullopt, conn));
  ASSERT_TRUE(r2) << error_text(r2.error());
  auto ports = forwarded_ports(conn);
  ASSERT_EQ(ports.size(), 2u);
  EXPECT_EQ(events_of("r1").at(0).dump(),
            R"({"tunnelId":"r1","status":"active","error":null,"sessionId":"s1"})");
  EXPECT_TRUE(stop_tunnel(t_.app, "r1"));
  // r1's port goes (cancel-tcpip-forward); r2's stays and still works.
  ASSERT_TRUE(test::eventually([&] { return forwarded_ports(conn).size() == 1; }));
  const auto left = forwarded_ports(conn)[0];
  const auto gone = ports[0] == left ? ports[1] : ports[0];
  EXPECT_TRUE(
      test::eventually([&] { return test::port_refuses(static_cast<std::uint16_t>(gone)); }));
  EXPECT_TRUE(echoes(static_cast<std::uint16_t>(left), "still here"));
  EXPECT_FALSE(ssh::ssh_connection_closed(conn));
  EXPECT_TRUE(stop_tunnel(t_.app, "r2"));
  t_.run(ssh::ssh_disconnect(conn));
}

std::size_t open_descriptors() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// A tunnel with its own connection gives everything back once stopped: the listener, the
// connection's socket and the socket pair libssh talks over.
TEST_F(TunnelTest, StoppedTunnelsLeaveNoDescriptorBehind) {
  ASSERT_TRUE(sshd_.ok());
  const struct {
    const char* id;
    records::TunnelKind kind;
  } kinds[] = {{"l1", records::TunnelKind::Local},
               {"d1", records::TunnelKind::Dynamic},
               {"r1", records::TunnelKind::Remote}};
  const auto round = [&] {
    for (const auto& k : kinds) {
      const auto port = k.kind == records::TunnelKind::Remote ? 0 : test::free_loopback_port();
      ASSERT_TRUE(start(tunnel(k.id, k.kind, port, echo_.port()))) << k.id;
      if (k.kind == records::TunnelKind::Local) {
        EXPECT_TRUE(echoes(port, "once through"));
      }
      std::weak_ptr<ssh::SessionCore> core = own_connection(k.id)->core();
      EXPECT_TRUE(stop_tunnel(t_.app, k.id));
      EXPECT_TRUE(test::eventually([&] { return core.expired(); }, 15s)) << k.id;
    }
  };
  // The first round opens what lives on (the runtime's reactor, the echo server's side).
  round();
  std::this_thread::sleep_for(6s);  // past the disconnect's grace
  const std::size_t before = open_descriptors();
  const int echoed_before = echo_.accepted();
  round();
  // The echo server here keeps every connection it accepted until it ends.
  const auto ours = [&] { return open_descriptors() - (echo_.accepted() - echoed_before); };
  EXPECT_TRUE(test::eventually([&] { return ours() <= before; }, 15s))
      << ours() << " open, " << before << " before";
}

// The sockets of this process, or only those a child would inherit (without close-on-exec).
std::vector<std::string> sockets(bool inheritable_only) {
  std::vector<std::string> out;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const auto target = std::filesystem::read_symlink(entry.path(), ec).string();
    if (ec || !target.starts_with("socket:")) continue;
    const int fd = std::stoi(entry.path().filename().string());
    const int flags = ::fcntl(fd, F_GETFD);
    if (!inheritable_only || (flags >= 0 && !(flags & FD_CLOEXEC))) {
      out.push_back(entry.path().filename().string());
    }
  }
  return out;
}
std::vector<std::string> inheritable_sockets() { return sockets(true); }

// A tunnel's listener and accepted connection, its SSH connection, the byte-channel server's
// listener and a connection it accepted: all close-on-exec, and a program we start sees only
// its standard descriptors even beside one a library left inheritable.
TEST_F(TunnelTest, NoSocketOfOursReachesAChild) {
  ASSERT_TRUE(sshd_.ok());
  ASSERT_TRUE(inheritable_sockets().empty());  // the test's own peers are not what is checked
  const auto port = test::free_loopback_port();
  ASSERT_TRUE(start(tunnel("t1", records::TunnelKind::Local, port, echo_.port())));
  Client through(port);
  ASSERT_TRUE(through.ok());
  ASSERT_TRUE(through.send("ping"));
  ASSERT_EQ(through.recv_exact(4), "ping");
  auto bytes_server = shell::ByteSocketServer::start([](auto, auto, auto) {});
  ASSERT_TRUE(bytes_server);
  const auto before = sockets(false).size();
  Client waiting((*bytes_server)->port());  // accepted, its handshake pending
  ASSERT_TRUE(waiting.ok());
  EXPECT_TRUE(test::eventually([&] { return sockets(false).size() >= before + 2; }));
  auto direct = connect();  // the SSH connection of a terminal
  ASSERT_TRUE(direct);
  EXPECT_EQ(inheritable_sockets(), std::vector<std::string>{});

  const int planted = ::socket(AF_INET, SOCK_STREAM, 0);  // as a library might leave one
  ASSERT_GE(planted, 0);
  auto listed = tools::run_for_output({"sh", {"-c", "ls /proc/$$/fd; true"}, {}});
  ::close(planted);
  ASSERT_TRUE(listed) << error_text(listed.error());
  EXPECT_EQ(*listed, "0\n1\n2\n");
  EXPECT_TRUE(stop_tunnel(t_.app, "t1"));
}

TEST_F(TunnelTest, StartRulesAndTheirMessages) {
  ASSERT_TRUE(sshd_.ok());
  const auto busy_port = test::free_loopback_port();
  test::EchoServer busy;  // holds a port
  ASSERT_TRUE(start(tunnel("t1", records::TunnelKind::Local, busy_port, echo_.port())));

  auto no_host = tunnel("t2", records::TunnelKind::Local, test::free_loopback_port());
  auto no_port = no_host;
  no_port.dest_host = "127.0.0.1";
  auto empty_host = no_port;
  empty_host.dest_host = "";
  empty_host.dest_port = 80;
  auto remote_no_host = tunnel("t3", records::TunnelKind::Remote, 0);
  auto mismatch = tunnel("t4", records::TunnelKind::Dynamic, test::free_loopback_port());
  mismatch.ssh_connection_id = "other";
  auto taken = tunnel("t5", records::TunnelKind::Local, busy.port(), echo_.port());
  const struct {
    records::Tunnel tunnel;
    std::string error;
  } cases[] = {
      {tunnel("t1", records::TunnelKind::Dynamic, test::free_loopback_port()),
       "o túnel \"web t1\" já está ativo"},
      {no_host, "destino não informado"},
      {empty_host, "destino não informado"},
      {no_port, "porta de destino não informada"},
      {remote_no_host, "destino não informado"},
      {mismatch, "a conexão informada não corresponde ao túnel"},
      {taken, "não foi possível escutar em 127.0.0.1:" + std::to_string(busy.port()) + ": "},
  };
  for (const auto& c : cases) {
    auto r = start(c.tunnel);
    ASSERT_FALSE(r) << c.error;
    EXPECT_EQ(error_text(r.error()).substr(0, c.error.size()), c.error);
  }
  // No failed start reported anything, and the running tunnel is untouched.
  EXPECT_EQ(events().size(), 1u);
  EXPECT_EQ(list_active_tunnels(*t_.app->state).dump(), R"([{"tunnelId":"t1","sessionId":null}])");
  EXPECT_TRUE(echoes(busy_port, "untouched"));
  EXPECT_TRUE(stop_tunnel(t_.app, "t1"));
}

TEST_F(TunnelTest, ConcurrentStartsOfOneIdLeaveOneTunnelAndNoOrphan) {
  ASSERT_TRUE(sshd_.ok());
  auto conn = connect();
  ASSERT_TRUE(conn);
  // Both pass the first check while their forward requests are on the way; the loser must
  // withdraw its forward instead of leaving it running unregistered.
  auto ex = t_.app->runtime->executor();
  auto launch = [&](std::uint16_t port, records::TunnelKind kind) {
    return asio::co_spawn(ex,
                          start_tunnel(t_.app, tunnel("same", kind, port, echo_.port()),
                                       SessionOwner{"s"}, std::nullopt, conn),
                          asio::use_future);
  };
  {
    auto a = launch(0, records::TunnelKind::Remote);
    auto b = launch(0, records::TunnelKind::Remote);
    const auto ra = a.get();
    const auto rb = b.get();
    ASSERT_NE(ra.has_value(), rb.has_value());
    EXPECT_EQ(error_text(ra ? rb.error() : ra.error()), "o túnel \"web same\" já está ativo");
    EXPECT_EQ(forwarded_ports(conn).size(), 1u);
    EXPECT_TRUE(stop_tunnel(t_.app, "same"));
    EXPECT_TRUE(test::eventually([&] { return forwarded_ports(conn).empty(); }));
    EXPECT_FALSE(stop_tunnel(t_.app, "same"));
  }
  {
    const auto p1 = test::free_loopback_port();
    auto p2 = test::free_loopback_port();
    while (p2 == p1) p2 = test::free_loopback_port();
    auto a = launch(p1, records::TunnelKind::Local);
    auto b = launch(p2, records::TunnelKind::Local);
    const auto ra = a.get();
    const auto rb = b.get();
    ASSERT_NE(ra.has_value(), rb.has_value());
    const auto winner = ra ? p1 : p2;
    const auto loser = ra ? p2 : p1;
    EXPECT_TRUE(test::port_refuses(loser));
    EXPECT_TRUE(echoes(winner, "one of them"));
    EXPECT_TRUE(stop_tunnel(t_.app, "same"));
  }
  t_.run(ssh::ssh_disconnect(conn));
}

TEST_F(TunnelTest, DroppedConnectionReconnectsWithTheScheduleAndCarriesAgain) {
  ASSERT_TRUE(sshd_.ok());
  TunnelOptions quick;
  quick.watch_period = 100ms;
  quick.delays = {50ms, 100ms, 150ms};
  const auto port = test::free_loopback_port();
  ASSERT_TRUE(start(tunnel("t1", records::TunnelKind::Local, port, echo_.port()), quick));
  ASSERT_TRUE(echoes(port, "before"));
  auto first = own_connection("t1");

  sshd_.drop_connections();
  sshd_.stop();
  ASSERT_TRUE(saw("t1", "reconnecting", 3));
  ASSERT_TRUE(sshd_.resume());
  ASSERT_TRUE(saw("t1", "active", 2));
  auto all = events_of("t1");
  EXPECT_EQ(
      all[1].dump(),
      R"({"tunnelId":"t1","status":"reconnecting","error":"conexão SSH caiu; reconectando…","sessionId":null})");
  const std::string second = all[2]["error"].get<std::string>();
  EXPECT_EQ(second.rfind("conexão SSH caiu; reconectando (tentativa 2): ", 0), 0u) << second;
  EXPECT_EQ(all.back().dump(),
            R"({"tunnelId":"t1","status":"active","error":null,"sessionId":null})");
  EXPECT_NE(own_connection("t1"), first);
  EXPECT_TRUE(echoes(port, "after"));

  // A changed host key that the user refuses ends the attempts with an error.
  t_.shell->on_hostkey = [](const Json&) { return std::optional<bool>(false); };
  sshd_.drop_connections();
  sshd_.stop();
  sshd_.replace_host_key();
  ASSERT_TRUE(saw("t1", "error"));
  all = events_of("t1");
  const auto& last = all.back();
  EXPECT_EQ(last["status"], "error");
  EXPECT_EQ(last["error"], "não foi possível reconectar: chave do host rejeitada");
  EXPECT_TRUE(last["sessionId"].is_null());
  EXPECT_EQ(list_active_tunnels(*t_.app->state).dump(), "[]");
  EXPECT_FALSE(stop_tunnel(t_.app, "t1"));
  EXPECT_TRUE(test::eventually([&] { return test::port_refuses(port); }));
}

TEST_F(TunnelTest, StoppingWhileWaitingBetweenAttemptsEndsWithStoppedOnly) {
  ASSERT_TRUE(sshd_.ok());
  TunnelOptions slow;
  slow.watch_period = 100ms;
  slow.delays = {std::chrono::hours(1)};
  ASSERT_TRUE(start(tunnel("t1", records::TunnelKind::Dynamic, test::free_loopback_port()), slow));
  sshd_.drop_connections();
  ASSERT_TRUE(saw("t1", "reconnecting"));
  EXPECT_TRUE(stop_tunnel(t_.app, "t1"));
  const auto all = events_of("t1");
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[2]["status"], "stopped");
}

TEST_F(TunnelTest, TerminalStartsItsTunnelsAndStopsExactlyThoseWhenItEnds) {
  ASSERT_TRUE(sshd_.ok());
  const auto port = test::free_loopback_port();
  ASSERT_TRUE(start(tunnel("own", records::TunnelKind::Dynamic, test::free_loopback_port())));
  std::vector<records::Tunnel> with_terminal = {
      tunnel("t1", records::TunnelKind::Local, port, echo_.port()),
      tunnel("bad", records::TunnelKind::Local, test::free_loopback_port()),
      tunnel("t2", records::TunnelKind::Remote, 0, echo_.port()),
  };
  auto channel = std::make_shared<test::RecordingChannel>();
  auto r = t_.run(
      terminal::open_ssh_terminal(t_.app, "s1", node(), secret(), 80, 24, channel, with_terminal));
  ASSERT_TRUE(r) << error_text(r.error());
  EXPECT_EQ(events_of("t1").at(0).dump(),
            R"({"tunnelId":"t1","status":"active","error":null,"sessionId":"s1"})");
  EXPECT_EQ(
      events_of("bad").at(0).dump(),
      R"({"tunnelId":"bad","status":"error","error":"destino não informado","sessionId":"s1"})");
  EXPECT_TRUE(saw("t2", "active")) << Json(events_of("t2")).dump();
  EXPECT_TRUE(echoes(port, "via the terminal's connection"));

  ASSERT_TRUE(
      terminal::send_terminal_input(*t_.app->state, "s1", TerminalInput{TerminalInput::Close{}}));
  channel->wait_closed();
  for (const char* id : {"t1", "t2"}) {
    const auto all = events_of(id);
    ASSERT_EQ(all.size(), 2u) << id;
    EXPECT_EQ(all[1]["status"], "stopped");
    EXPECT_EQ(all[1]["sessionId"], "s1");
  }
  EXPECT_EQ(list_active_tunnels(*t_.app->state).dump(), R"([{"tunnelId":"own","sessionId":null}])");
  EXPECT_TRUE(stop_tunnel(t_.app, "own"));
}

TEST_F(TunnelTest, TunnelOnATerminalsDroppedConnectionEndsWithAnError) {
  ASSERT_TRUE(sshd_.ok());
  auto conn = connect();
  ASSERT_TRUE(conn);
  TunnelOptions quick;
  quick.watch_period = 100ms;
  ASSERT_TRUE(t_.run(
      start_tunnel(t_.app, tunnel("t1", records::TunnelKind::Dynamic, test::free_loopback_port()),
                   SessionOwner{"s9"}, std::nullopt, conn, quick)));
  sshd_.drop_connections();
  ASSERT_TRUE(saw("t1", "error"));
  EXPECT_EQ(
      events_of("t1").back().dump(),
      R"({"tunnelId":"t1","status":"error","error":"conexão SSH encerrada","sessionId":"s9"})");
  EXPECT_FALSE(stop_tunnel(t_.app, "t1"));
}

class NoForwardingTest : public TunnelTest {
 protected:
  NoForwardingTest() : TunnelTest(options()) {}
  static test::SshdOptions options() {
    test::SshdOptions o;
    o.config.push_back("AllowTcpForwarding no");
    return o;
  }
};

// The refusals in the user's language, never libssh's English; a local tunnel fails at its
// first refused channel, a dynamic one answers its SOCKS client and stays.
TEST_F(NoForwardingTest, ServerRefusalsFailTheTunnelWithTheServersReason) {
  ASSERT_TRUE(sshd_.ok());
  auto r = start(tunnel("r1", records::TunnelKind::Remote, 0, echo_.port()));
  ASSERT_FALSE(r);
  EXPECT_EQ(error_text(r.error()),
            "o servidor não aceitou escutar em 127.0.0.1:0 (túnel remoto): o servidor recusou o "
            "encaminhamento de porta");
  EXPECT_TRUE(events().empty());
  set_language("en");
  auto english = start(tunnel("r1", records::TunnelKind::Remote, 0, echo_.port()));
  set_language("pt");
  ASSERT_FALSE(english);
  EXPECT_EQ(error_text(english.error()),
            "the server did not agree to listen on 127.0.0.1:0 (remote tunnel): the server "
            "refused port forwarding");

  const auto dyn = test::free_loopback_port();
  ASSERT_TRUE(start(tunnel("d1", records::TunnelKind::Dynamic, dyn)));
  Client c(dyn);
  ASSERT_TRUE(c.send(bytes({5, 1, 0})));
  EXPECT_EQ(c.recv_exact(2), bytes({5, 0}));
  ASSERT_TRUE(c.send(connect_request("127.0.0.1", echo_.port())));
  EXPECT_EQ(c.recv_exact(10), kReply04);
  EXPECT_TRUE(c.ended());

  EXPECT_TRUE(list_active_tunnels(*t_.app->state).dump().find("d1") != std::string::npos);
  // Still running, but not shown as working: the refusal is said with the tunnel, once.
  const std::string said =
      R"({"tunnelId":"d1","status":"active","error":"o servidor recusou o canal: o servidor )"
      R"(não permite este encaminhamento; os clientes SOCKS recebem \"host inalcançável\" )"
      R"((destino 127.0.0.1:)" +
      std::to_string(echo_.port()) + R"lit()","sessionId":null})lit";
  ASSERT_TRUE(test::eventually([&] { return events_of("d1").size() >= 2; }));
  EXPECT_EQ(events_of("d1").back().dump(), said);
  Client again(dyn);
  ASSERT_TRUE(again.send(bytes({5, 1, 0})));
  EXPECT_EQ(again.recv_exact(2), bytes({5, 0}));
  ASSERT_TRUE(again.send(connect_request("127.0.0.1", echo_.port())));
  EXPECT_EQ(again.recv_exact(10), kReply04);
  EXPECT_EQ(events_of("d1").size(), 2u) << "the same refusal is not said again";

  const auto local = test::free_loopback_port();
  ASSERT_TRUE(start(tunnel("l1", records::TunnelKind::Local, local, echo_.port())));
  Client l(local);
  ASSERT_TRUE(l.ok());
  l.send("x");
  EXPECT_EQ(l.recv_all(), "");
  EXPECT_EQ(echo_.accepted(), 0);
  ASSERT_TRUE(saw("l1", "error"));
  EXPECT_EQ(events_of("l1").back().dump(),
            R"({"tunnelId":"l1","status":"error","error":"o servidor recusou o canal: o servidor )"
            R"(não permite este encaminhamento","sessionId":null})");
  EXPECT_FALSE(stop_tunnel(t_.app, "l1"));  // no longer running
  Client after(local);
  EXPECT_FALSE(after.ok());  // its listener is closed
}

class PermitOpenTest : public TunnelTest {
 protected:
  PermitOpenTest() : TunnelTest(options()) {}
  static test::SshdOptions options() {
    test::SshdOptions o;
    o.config.push_back("PermitOpen 127.0.0.1:" + std::to_string(allowed().port()));
    return o;
  }
  static test::EchoServer& allowed() {
    static test::EchoServer server;
    return server;
  }
};

TEST_F(PermitOpenTest, OnlyThePermittedTargetOpens) {
  ASSERT_TRUE(sshd_.ok());
  const auto dyn = test::free_loopback_port();
  ASSERT_TRUE(start(tunnel("d1", records::TunnelKind::Dynamic, dyn)));
  for (const auto& [target, reply] :
       {std::pair{allowed().port(), kReply00}, std::pair{echo_.port(), kReply04}}) {
    Client c(dyn);
    ASSERT_TRUE(c.send(bytes({5, 1, 0})));
    EXPECT_EQ(c.recv_exact(2), bytes({5, 0}));
    ASSERT_TRUE(c.send(connect_request("127.0.0.1", target)));
    EXPECT_EQ(c.recv_exact(10), reply) << target;
  }
  EXPECT_TRUE(stop_tunnel(t_.app, "d1"));
}

}  // namespace
}  // namespace pallwyn::tunnels
