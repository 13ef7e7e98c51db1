// SSH terminals against a real OpenSSH server on loopback.
#include <gtest/gtest.h>
#include <pthread.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "harness/recording_channel.hpp"
#include "harness/slow_page.hpp"
#include "harness/sshd_harness.hpp"
#include "harness/test_app.hpp"
#include "terminal/session.hpp"
#include "terminal/ssh_terminal.hpp"
#include "text/base64.hpp"

namespace pallwyn::terminal {
namespace {

using test::RecordingChannel;

class SshTerminalTest : public ::testing::Test {
 protected:
  records::ConnectionNode node(std::uint16_t port) {
    records::ConnectionNode n;
    n.id = "c1";
    records::SshConfig config;
    config.host = "127.0.0.1";
    config.port = port;
    config.username = test::ssh_test_account().user;
    config.auth = {records::SshAuth::Password{}};
    config.connect_timeout_secs = 10;
    n.ssh = config;
    return n;
  }
  // A terminal of the test account on `port` (the fixture's sshd by default), 80 × 24.
  VoidResult open_on(const std::string& id, ChannelPtr channel, std::uint16_t port = 0) {
    records::Secret secret;
    secret.password = test::ssh_test_account().password;
    return t_.run(open_ssh_terminal(t_.app, id, node(port ? port : sshd_.port()), secret, 80, 24,
                                    std::move(channel)));
  }
  Result<std::shared_ptr<RecordingChannel>> open(
      const std::string& id, std::uint32_t cols, std::uint32_t rows,
      std::string password = test::ssh_test_account().password) {
    auto channel = std::make_shared<RecordingChannel>();
    records::Secret secret;
    secret.password = std::move(password);
    auto r = t_.run(open_ssh_terminal(t_.app, id, node(sshd_.port()), secret, cols, rows, channel));
    if (!r) return fail(r.error());
    return channel;
  }
  bool typed(const std::string& id, std::string_view text) {
    return send_terminal_input(*t_.app->state, id,
                               TerminalInput{TerminalInput::Data{{text.begin(), text.end()}}});
  }
  bool input(const std::string& id, TerminalInput item) {
    return send_terminal_input(*t_.app->state, id, std::move(item));
  }
  bool registered(const std::string& id) { return t_.app->state->terminals.contains(id); }

  test::Sshd sshd_;
  test::TestApp t_;
};

TEST_F(SshTerminalTest, BurstArrivesWholeInOrderInBoundedMessagesAndExitCodeComesLast) {
  ASSERT_TRUE(sshd_.ok());
  auto channel = open("s", 80, 24);
  ASSERT_TRUE(channel) << error_text(channel.error()) << "\n" << sshd_.log();
  auto& ch = *channel.value();
  ASSERT_TRUE(typed("s", "stty -echo; seq 1 100000; exit 3\r"));
  EXPECT_EQ(ch.wait_closed().dump(), R"({"type":"closed","reason":null,"code":3})");
  EXPECT_FALSE(registered("s"));
  EXPECT_FALSE(typed("s", "x"));

  std::string want;
  for (int i = 1; i <= 100000; ++i) want += std::to_string(i) + "\r\n";
  EXPECT_NE(ch.output().find(want), std::string::npos);
  const auto messages = ch.messages();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back().at("type"), "closed");
  for (const auto& m : messages) {
    if (m.at("type") != "data") continue;
    const auto bytes = base64_decode(m.at("data").get<std::string>());
    ASSERT_TRUE(bytes);
    // A batch is sent once it is full, and never grows past that.
    EXPECT_LE(bytes->size(), kSshBatchBytes);
  }
}

// Shells that print a long output and exit, several at once on the session loops: the last
// packets of each (the tail of its output, its end of file, its exit status, its close) come in
// one burst, and whichever of the session's readers handles them must wake the others. A reader
// left asleep holds the tail back, and the session never ends.
TEST_F(SshTerminalTest, ShellsEndingAtOnceEachDeliverTheirWholeOutputAndEnd) {
  ASSERT_TRUE(sshd_.ok());
  constexpr int kRounds = 20;
  constexpr int kAtOnce = 4;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::shared_ptr<RecordingChannel>> channels;
    std::vector<int> lines;
    for (int i = 0; i < kAtOnce; ++i) {
      const std::string id = "r" + std::to_string(round) + "t" + std::to_string(i);
      auto channel = open(id, 80, 24);
      ASSERT_TRUE(channel) << error_text(channel.error()) << "\n" << sshd_.log();
      lines.push_back(50000 - (round * kAtOnce + i) * 97 % 5000);
      ASSERT_TRUE(typed(id, "stty -echo; seq 1 " + std::to_string(lines.back()) + "; exit 3\r"));
      channels.push_back(*channel);
    }
    for (int i = 0; i < kAtOnce; ++i) {
      auto& ch = *channels[static_cast<std::size_t>(i)];
      EXPECT_EQ(ch.wait_closed().dump(), R"({"type":"closed","reason":null,"code":3})")
          << "round " << round << ", terminal " << i << ": " << ch.output().size()
          << " bytes of output";
      const std::string tail = "\r\n" + std::to_string(lines[static_cast<std::size_t>(i)] - 1) +
                               "\r\n" + std::to_string(lines[static_cast<std::size_t>(i)]) + "\r\n";
      EXPECT_NE(ch.output().find(tail), std::string::npos)
          << "round " << round << ", terminal " << i;
    }
    if (HasFailure()) break;
  }
}

// Remembers which threads handed output on.
class ThreadRecorder : public RecordingChannel {
 public:
  void send(Json message) override {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    {
      std::lock_guard lock(mutex_);
      if (message.at("type") == "data") threads_.emplace_back(name);
    }
    RecordingChannel::send(std::move(message));
  }
  std::vector<std::string> threads() const {
    std::lock_guard lock(mutex_);
    return threads_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> threads_;
};

// The socket, libssh and the terminal's reader share one session loop: each arrival is handled
// on the thread that saw it. Output handed on from a worker means the pump fell back to the
// shared pool, where every packet wakes a second thread.
TEST_F(SshTerminalTest, OutputIsHandledOnOneSessionLoopThread) {
  ASSERT_TRUE(sshd_.ok());
  auto channel = std::make_shared<ThreadRecorder>();
  auto r = open_on("s", channel);
  ASSERT_TRUE(r) << error_text(r.error()) << "\n" << sshd_.log();
  ASSERT_TRUE(typed("s", "stty -echo; seq 1 50000; exit\r"));
  EXPECT_FALSE(channel->wait_closed().is_null());
  EXPECT_NE(channel->output().find("49999\r\n50000\r\n"), std::string::npos);
  const auto threads = channel->threads();
  ASSERT_FALSE(threads.empty());
  EXPECT_TRUE(threads.front().starts_with("pw-session-")) << threads.front();
  for (const auto& name : threads) EXPECT_EQ(name, threads.front());
}

// Records a byte channel's messages as they would reach the page.
class ByteRecorder : public Channel {
 public:
  void send(Json) override { ADD_FAILURE() << "a byte channel got a JSON message"; }
  void send_bytes(std::span<const std::uint8_t> bytes) override {
    std::lock_guard lock(mutex_);
    messages_.emplace_back(bytes.begin(), bytes.end());
    if (!bytes.empty() && bytes[0] == kByteClosed) changed_.notify_all();
  }
  std::uint64_t id() const override { return 7; }
  std::vector<std::vector<std::uint8_t>> wait_closed() {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, test::kGuard, [&] {
      return !messages_.empty() && !messages_.back().empty() && messages_.back()[0] == kByteClosed;
    });
    return messages_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::vector<std::uint8_t>> messages_;
};

TEST_F(SshTerminalTest, ByteOutputCarriesTheSameBytesAndClosedComesLast) {
  ASSERT_TRUE(sshd_.ok());
  auto recorder = std::make_shared<ByteRecorder>();
  auto r = open_on("b", terminal_byte_channel(recorder));
  ASSERT_TRUE(r) << error_text(r.error());
  ASSERT_TRUE(typed("b", "stty -echo; seq 1 100000; exit 3\r"));
  const auto messages = recorder->wait_closed();
  ASSERT_FALSE(messages.empty());
  std::string output;
  for (std::size_t i = 0; i + 1 < messages.size(); ++i) {
    ASSERT_FALSE(messages[i].empty());
    ASSERT_EQ(messages[i][0], kByteData);
    EXPECT_LE(messages[i].size() - 1, kSshBatchBytes);
    output.append(messages[i].begin() + 1, messages[i].end());
  }
  std::string want;
  for (int i = 1; i <= 100000; ++i) want += std::to_string(i) + "\r\n";
  EXPECT_NE(output.find(want), std::string::npos);
  const auto& last = messages.back();
  ASSERT_EQ(last[0], kByteClosed);
  EXPECT_EQ(std::string(last.begin() + 1, last.end()),
            R"({"type":"closed","reason":null,"code":3})");
}

TEST_F(SshTerminalTest, APageBehindOnParsingHoldsTheOutputBackAtTheServer) {
  ASSERT_TRUE(sshd_.ok());
  auto page = std::make_shared<test::SlowPage>();
  auto r = open_on("f", terminal_byte_channel(page));
  ASSERT_TRUE(r) << error_text(r.error());
  constexpr std::uint64_t kFlood = std::uint64_t(64) << 20;
  ASSERT_TRUE(typed(
      "f", "stty -echo; head -c " + std::to_string(kFlood) + " /dev/zero | tr '\\0' x; exit 0\r"));
  // Nothing acknowledged: a window's worth and at most one read per stream more.
  const auto held = page->settled();
  EXPECT_GE(held, OutputCredit::kWindow);
  EXPECT_LE(held, OutputCredit::kWindow + 2 * kSshBatchBytes);
  // A page that keeps up gets all of it, and the end.
  EXPECT_TRUE(page->keep_up(*t_.app->state, "f"));
  EXPECT_GE(page->output(), kFlood);
  EXPECT_FALSE(registered("f"));
}

TEST_F(SshTerminalTest, KeystrokesAndResizesReachTheRemoteTerminal) {
  ASSERT_TRUE(sshd_.ok());
  auto channel = open("s", 0, 0);  // raised to 1 by 1
  ASSERT_TRUE(channel) << error_text(channel.error()) << "\n" << sshd_.log();
  auto& ch = *channel.value();
  ASSERT_TRUE(typed("s", "echo size=$(stty size)=$((6*7))\r"));
  EXPECT_TRUE(ch.wait_output("size=1 1=42")) << ch.output();
  ASSERT_TRUE(input("s", TerminalInput{TerminalInput::Resize{120, 40}}));
  ASSERT_TRUE(typed("s", "echo size=$(stty size)=$((6*8))\r"));
  EXPECT_TRUE(ch.wait_output("size=40 120=48")) << ch.output();
  ASSERT_TRUE(input("s", TerminalInput{TerminalInput::Close{}}));
  EXPECT_EQ(ch.wait_closed().dump(), R"({"type":"closed","reason":null,"code":null})");
  EXPECT_FALSE(registered("s"));
}

// A terminal that ends without its shell's exit status says why: the page shows it in the
// line that ends the session.
TEST_F(SshTerminalTest, AConnectionThatGoesAwaySaysSoInTheClosedMessage) {
  ASSERT_TRUE(sshd_.ok());
  auto channel = open("s", 80, 24);
  ASSERT_TRUE(channel) << error_text(channel.error()) << "\n" << sshd_.log();
  auto& ch = *channel.value();
  ASSERT_TRUE(typed("s", "echo up$((40+2))\r"));
  ASSERT_TRUE(ch.wait_output("up42")) << ch.output();
  sshd_.drop_connections();
  const auto closed = ch.wait_closed();
  ASSERT_TRUE(closed.at("reason").is_string()) << closed.dump();
  EXPECT_TRUE(closed.at("reason").get<std::string>().starts_with("conexão perdida: "))
      << closed.dump();
  EXPECT_TRUE(closed.at("code").is_null()) << closed.dump();
  EXPECT_FALSE(registered("s"));
}

TEST_F(SshTerminalTest, AShellEndedWithoutAnExitStatusSaysTheServerEndedIt) {
  ASSERT_TRUE(sshd_.ok());
  auto channel = open("s", 80, 24);
  ASSERT_TRUE(channel) << error_text(channel.error()) << "\n" << sshd_.log();
  auto& ch = *channel.value();
  // Killed by a signal, the shell leaves no exit status: the server reports the signal.
  ASSERT_TRUE(typed("s", "kill -9 $$\r"));
  EXPECT_EQ(ch.wait_closed().dump(),
            R"({"type":"closed","reason":"O servidor encerrou a sessão.","code":null})");
  EXPECT_FALSE(registered("s"));
}

TEST_F(SshTerminalTest, RefusedTerminalRequestDoesNotFailTheOpen) {
  test::SshdOptions options;
  options.config.push_back("PermitTTY no");
  test::Sshd no_tty(options);
  ASSERT_TRUE(no_tty.ok());
  auto channel = std::make_shared<RecordingChannel>();
  auto r = open_on("s", channel, no_tty.port());
  ASSERT_TRUE(r) << error_text(r.error()) << "\n" << no_tty.log();
  // The shell runs without a terminal: it reads commands from the channel as they come.
  ASSERT_TRUE(typed("s", "echo hi$((40+2)); exit 4\n"));
  EXPECT_TRUE(channel->wait_output("hi42")) << channel->output();
  EXPECT_EQ(channel->wait_closed().dump(), R"({"type":"closed","reason":null,"code":4})");
}

TEST_F(SshTerminalTest, RefusedLoginOpensNothing) {
  ASSERT_TRUE(sshd_.ok());
  auto channel = open("s", 80, 24, "not the password");
  ASSERT_FALSE(channel);
  EXPECT_FALSE(registered("s"));
}

}  // namespace
}  // namespace pallwyn::terminal
