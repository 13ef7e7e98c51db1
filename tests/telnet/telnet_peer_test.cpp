// Telnet sessions against two peers on loopback: a real telnetd (inetutils, started behind
// socat, which plays inetd), and a scripted peer written here, ours, that checks the client's
// answers byte for byte.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/state.hpp"
#include "harness/recording_channel.hpp"
#include "harness/slow_page.hpp"
#include "harness/temp_dir.hpp"
#include "lib/unique_fd.hpp"
#include "runtime/runtime.hpp"
#include "telnet/telnet_protocol.hpp"
#include "telnet/telnet_terminal.hpp"
#include "terminal/session.hpp"

namespace pallwyn::telnet {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::RecordingChannel;

Bytes b(std::initializer_list<int> v) {
  Bytes out;
  for (int x : v) out.push_back(static_cast<std::uint8_t>(x));
  return out;
}

// A listening socket on 127.0.0.1 with a kernel-chosen port.
struct Listener {
  UniqueFd fd;
  std::uint16_t port = 0;
  explicit Listener(int backlog = 4) {
    fd.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::listen(fd.get(), backlog), 0);
    socklen_t len = sizeof a;
    ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
};

// The scripted peer's end of one accepted connection.
class Peer {
 public:
  explicit Peer(UniqueFd fd) : fd_(std::move(fd)) {}
  void send(const Bytes& bytes) {
    ASSERT_EQ(::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }
  // Exactly `n` bytes (fewer only when the guard runs out or the client closes).
  Bytes read(std::size_t n) {
    Bytes out;
    while (out.size() < n) {
      pollfd p{fd_.get(), POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(test::kGuard.count() * 1000)) <= 0) break;
      std::uint8_t buf[4096];
      const ssize_t got = ::recv(fd_.get(), buf, std::min(sizeof buf, n - out.size()), 0);
      if (got <= 0) break;
      out.insert(out.end(), buf, buf + got);
    }
    return out;
  }
  bool reads_eof() {
    pollfd p{fd_.get(), POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(test::kGuard.count() * 1000)) <= 0) return false;
    std::uint8_t c;
    return ::recv(fd_.get(), &c, 1, 0) == 0;
  }
  void close() { fd_.reset(); }

 private:
  UniqueFd fd_;
};

class TelnetSession : public ::testing::Test {
 protected:
  TelnetSession() {
    app_->runtime = std::make_shared<runtime::Runtime>(2);
    app_->state = std::make_shared<AppState>();
  }
  ~TelnetSession() override { app_->runtime->shutdown(); }

  Result<std::shared_ptr<RecordingChannel>> open(const std::string& id, TelnetTarget target,
                                                 std::uint32_t cols = 80, std::uint32_t rows = 24) {
    auto channel = std::make_shared<RecordingChannel>();
    auto fut = asio::co_spawn(app_->runtime->executor(),
                              open_telnet(app_, id, std::move(target), cols, rows, channel),
                              asio::use_future);
    auto r = fut.get();
    if (!r) return fail(r.error());
    return channel;
  }
  bool input(const std::string& id, TerminalInput item) {
    return terminal::send_terminal_input(*app_->state, id, std::move(item));
  }
  bool typed(const std::string& id, const Bytes& bytes) {
    return input(id, TerminalInput{TerminalInput::Data{bytes}});
  }
  bool registered(const std::string& id) { return app_->state->terminals.contains(id); }
  Peer accept(Listener& l) {
    return Peer(UniqueFd(::accept4(l.fd.get(), nullptr, nullptr, SOCK_CLOEXEC)));
  }

  AppHandle app_ = std::make_shared<AppContext>();
};

TEST_F(TelnetSession, AnswersNegotiationByteForByteAndFramesData) {
  Listener l;
  auto channel = open("t", {.host = " 127.0.0.1 ", .port = l.port});
  ASSERT_TRUE(channel) << error_text(channel.error());
  Peer peer = accept(l);

  struct Exchange {
    Bytes server_sends;
    Bytes client_answers;
  };
  const Exchange script[] = {
      {b({255, 253, 31}), b({255, 251, 31, 255, 250, 31, 0, 80, 0, 24, 255, 240})},
      {b({255, 253, 31}), b({255, 250, 31, 0, 80, 0, 24, 255, 240})},
      {b({255, 253, 1}), b({255, 252, 1})},
      {b({255, 251, 1}), b({255, 253, 1})},
      {b({255, 251, 5}), b({255, 254, 5})},
      {b({255, 251, 5}), b({255, 254, 5})},
      {b({255, 253, 24}), b({255, 251, 24})},
      {b({255, 250, 24, 1, 255, 240}), b({255, 250, 24,  0,   'X', 'T', 'E', 'R', 'M', '-',
                                          '2', '5', '6', 'C', 'O', 'L', 'O', 'R', 255, 240})},
      // Several commands in one segment are answered in order.
      {b({255, 253, 3, 255, 253, 32, 255, 251, 3}), b({255, 251, 3, 255, 252, 32, 255, 253, 3})},
  };
  for (const auto& step : script) {
    peer.send(step.server_sends);
    EXPECT_EQ(peer.read(step.client_answers.size()), step.client_answers);
  }

  peer.send(b({'o', 'k', 13, 0, 'x', 13, 10, 255, 255, '!'}));
  EXPECT_TRUE(channel.value()->wait_output("ok\rx\r\n\xff!"));

  // Keystrokes: Enter becomes CR LF, pasted CR LF stays, 255 is doubled.
  ASSERT_TRUE(typed("t", b({'a', 13})));
  EXPECT_EQ(peer.read(3), b({'a', 13, 10}));
  ASSERT_TRUE(typed("t", b({13, 10, 255})));
  EXPECT_EQ(peer.read(4), b({13, 10, 255, 255}));
  EXPECT_TRUE(typed("t", {}));  // empty input sends nothing; the next item shows it
  peer.send(b({255, 253, 0}));
  EXPECT_EQ(peer.read(3), b({255, 251, 0}));
  ASSERT_TRUE(typed("t", b({13})));
  EXPECT_EQ(peer.read(1), b({13}));

  // A resize goes out as NAWS, clamped, with a 255 size byte doubled.
  ASSERT_TRUE(input("t", TerminalInput{TerminalInput::Resize{300, 255}}));
  EXPECT_EQ(peer.read(10), b({255, 250, 31, 1, 44, 0, 255, 255, 255, 240}));
  ASSERT_TRUE(input("t", TerminalInput{TerminalInput::Resize{0, 0}}));
  EXPECT_EQ(peer.read(9), b({255, 250, 31, 0, 1, 0, 1, 255, 240}));

  // The server closing ends the session; the entry is gone before "closed".
  peer.close();
  EXPECT_EQ(channel.value()->wait_closed().dump(),
            R"({"type":"closed","reason":null,"code":null})");
  EXPECT_FALSE(registered("t"));
  EXPECT_FALSE(typed("t", b({'x'})));
  // "closed" is the last message.
  EXPECT_EQ(channel.value()->messages().back().at("type"), "closed");
}

TEST_F(TelnetSession, CloseRequestShutsTheConnectionAndEndsTheSession) {
  Listener l;
  auto channel = open("t", {.host = "localhost", .port = l.port});
  ASSERT_TRUE(channel) << error_text(channel.error());
  Peer peer = accept(l);
  ASSERT_TRUE(input("t", TerminalInput{TerminalInput::Close{}}));
  EXPECT_TRUE(peer.reads_eof());
  EXPECT_EQ(channel.value()->wait_closed().dump(),
            R"({"type":"closed","reason":null,"code":null})");
  EXPECT_FALSE(registered("t"));
}

TEST_F(TelnetSession, APageBehindOnParsingHoldsTheServerBackInTcp) {
  Listener l;
  auto page = std::make_shared<test::SlowPage>();
  auto fut = asio::co_spawn(app_->runtime->executor(),
                            open_telnet(app_, "f", {.host = "127.0.0.1", .port = l.port}, 80, 24,
                                        terminal::terminal_byte_channel(page)),
                            asio::use_future);
  ASSERT_TRUE(fut.get());
  Peer peer = accept(l);
  constexpr std::size_t kFlood = std::size_t(64) << 20;
  std::thread server([&] {
    const Bytes block(1 << 20, 'x');  // no IAC byte: the data reaches the page as sent
    for (std::size_t sent = 0; sent < kFlood; sent += block.size()) peer.send(block);
    peer.close();
  });
  const auto held = page->settled();
  EXPECT_GE(held, terminal::OutputCredit::kWindow);
  EXPECT_LE(held, terminal::OutputCredit::kWindow + (std::uint64_t(1) << 20));
  EXPECT_TRUE(page->keep_up(*app_->state, "f"));
  server.join();
  EXPECT_EQ(page->output(), kFlood);
  EXPECT_FALSE(registered("f"));
}

TEST_F(TelnetSession, ConnectFailuresAreTheUsersTexts) {
  // A port nobody listens on: bind one, note it, close it.
  std::uint16_t dead_port;
  {
    Listener gone;
    dead_port = gone.port;
  }
  // A listener whose queue is full and never accepted: the next handshake is not answered.
  Listener full(0);
  UniqueFd filler(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(full.port);
  ASSERT_EQ(::connect(filler.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  UniqueFd filler2(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  (void)::connect(filler2.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);

  struct Case {
    TelnetTarget target;
    std::string want;
  };
  const Case cases[] = {
      {{.host = "   "}, "informe o host"},
      {{.host = "127.0.0.1", .port = dead_port},
       "não foi possível conectar em 127.0.0.1:" + std::to_string(dead_port) +
           ": Connection refused"},
      // 0 seconds count as 1.
      {{.host = "127.0.0.1", .port = full.port, .connect_timeout_secs = 0},
       "tempo esgotado ao conectar em 127.0.0.1:" + std::to_string(full.port)},
  };
  for (const auto& c : cases) {
    auto r = open("t", c.target);
    ASSERT_FALSE(r) << c.want;
    EXPECT_EQ(error_text(r.error()), c.want);
    EXPECT_FALSE(registered("t"));
  }
}

// inetutils telnetd, one per connection, on a loopback port that socat accepts on.
class Telnetd {
 public:
  explicit Telnetd(const std::filesystem::path& login) {
    for (const char* prog : {"/usr/sbin/telnetd", "/usr/bin/socat"}) {
      if (!std::filesystem::exists(prog)) {
        ADD_FAILURE() << prog
                      << " is missing: install the Debian packages inetutils-telnetd and socat";
        return;
      }
    }
    Listener probe;
    port = probe.port;
    probe.fd.reset();
    pid_ = ::fork();
    if (pid_ == 0) {
      const std::string listen =
          "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr,fork";
      const std::string exec = "EXEC:/usr/sbin/telnetd -h -E " + login.string() + ",nofork";
      ::execl("/usr/bin/socat", "socat", listen.c_str(), exec.c_str(), nullptr);
      ::_exit(127);
    }
    // Ready once it accepts.
    for (int i = 0; i < 3000; ++i) {
      UniqueFd s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(port);
      if (::connect(s.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "socat did not start listening";
  }
  ~Telnetd() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  std::uint16_t port = 0;

 private:
  pid_t pid_ = -1;
};

TEST_F(TelnetSession, RealTelnetdSeesTerminalTypeAndWindowSizeAndOurKeystrokes) {
  test::TempDir dir;
  const auto login = dir / "login.sh";
  // One answer per line read, so an extra empty line cannot throw the exchange off.
  test::write_file(login,
                   "#!/bin/sh\n"
                   "echo \"term=$TERM\"\n"
                   // telnetd starts this before it has read our size; wait for it to.
                   "i=0; while [ \"$(stty size)\" = \"0 0\" ] && [ $i -lt 600 ]; do\n"
                   "  sleep 0.05; i=$((i+1)); done\n"
                   "echo \"size=$(stty size)\"\n"
                   "while read line; do echo \"got=$line size=$(stty size)\"; done\n");
  std::filesystem::permissions(login, std::filesystem::perms::owner_all);
  Telnetd server(login);
  ASSERT_NE(server.port, 0);

  auto channel = open("t", {.host = "127.0.0.1", .port = server.port}, 100, 30);
  ASSERT_TRUE(channel) << error_text(channel.error());
  auto& ch = *channel.value();
  EXPECT_TRUE(ch.wait_output("size=30 100")) << ch.output();
  // telnetd lower-cases the type it puts in TERM.
  EXPECT_NE(ch.output().find("term=xterm-256color"), std::string::npos) << ch.output();
  ASSERT_TRUE(typed("t", b({'h', 'e', 'l', 'l', 'o', 13})));
  EXPECT_TRUE(ch.wait_output("got=hello size=30 100")) << ch.output();
  ASSERT_TRUE(input("t", TerminalInput{TerminalInput::Resize{132, 43}}));
  ASSERT_TRUE(typed("t", b({'x', 13})));
  EXPECT_TRUE(ch.wait_output("got=x size=43 132")) << ch.output();
  ASSERT_TRUE(input("t", TerminalInput{TerminalInput::Close{}}));
  EXPECT_EQ(ch.wait_closed().dump(), R"({"type":"closed","reason":null,"code":null})");
}

}  // namespace
}  // namespace pallwyn::telnet
