// Serial sessions over a pseudo-terminal pair made by socat: the session opens one end as its
// device, the test plays the far side of the line on the other.
#include <asm/termbits.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "app/state.hpp"
#include "harness/recording_channel.hpp"
#include "harness/temp_dir.hpp"
#include "lib/unique_fd.hpp"
#include "serial/serial_terminal.hpp"
#include "terminal/session.hpp"

namespace pallwyn::serial {
namespace {

using test::RecordingChannel;

class SocatPair {
 public:
  SocatPair() : device(dir_ / "device"), far(dir_ / "far") {
    if (!std::filesystem::exists("/usr/bin/socat")) {
      ADD_FAILURE() << "/usr/bin/socat is missing: install the Debian package socat";
      return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      const std::string a = "PTY,raw,echo=0,link=" + device.string();
      const std::string b = "PTY,raw,echo=0,link=" + far.string();
      ::execl("/usr/bin/socat", "socat", a.c_str(), b.c_str(), nullptr);
      ::_exit(127);
    }
    for (int i = 0; i < 3000 && !(std::filesystem::exists(device) && std::filesystem::exists(far));
         ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    far_fd.reset(::open(far.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    EXPECT_TRUE(far_fd) << "socat did not make its pseudo-terminals";
  }
  ~SocatPair() { stop(); }
  void stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }

  // What arrives on the far side: exactly `n` bytes unless the guard runs out.
  std::string read_far(std::size_t n) {
    std::string out;
    while (out.size() < n) {
      pollfd p{far_fd.get(), POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(test::kGuard.count() * 1000)) <= 0) break;
      char buf[256];
      const ssize_t got = ::read(far_fd.get(), buf, std::min(sizeof buf, n - out.size()));
      if (got <= 0) break;
      out.append(buf, static_cast<std::size_t>(got));
    }
    return out;
  }
  void write_far(std::string_view text) {
    ASSERT_EQ(::write(far_fd.get(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }

 private:
  test::TempDir dir_;

 public:
  std::filesystem::path device;
  std::filesystem::path far;
  UniqueFd far_fd;

 private:
  pid_t pid_ = -1;
};

class SerialSession : public ::testing::Test {
 protected:
  Result<std::shared_ptr<RecordingChannel>> open(const std::string& id, const SerialSpec& spec) {
    auto channel = std::make_shared<RecordingChannel>();
    auto r = open_serial(state_, id, spec, channel);
    if (!r) return fail(r.error());
    return channel;
  }
  bool typed(const std::string& id, std::string_view text) {
    return terminal::send_terminal_input(
        *state_, id, TerminalInput{TerminalInput::Data{{text.begin(), text.end()}}});
  }
  bool close(const std::string& id) {
    return terminal::send_terminal_input(*state_, id, TerminalInput{TerminalInput::Close{}});
  }
  bool registered(const std::string& id) { return state_->terminals.contains(id); }

  std::shared_ptr<AppState> state_ = std::make_shared<AppState>();
  SocatPair pair_;
};

TEST_F(SerialSession, DataBothWaysWithEchoAndEnterTranslation) {
  struct Case {
    bool echo;
    EnterMode enter;
    const char* on_line;
    const char* echoed;  // empty without local echo
  };
  const Case cases[] = {
      {false, EnterMode::Cr, "ab\r\b", ""},
      {true, EnterMode::CrLf, "ab\r\n\b", "ab\r\n\b \b"},
      {true, EnterMode::Lf, "ab\n\b", "ab\r\n\b \b"},
  };
  for (const auto& c : cases) {
    auto channel = open(
        "s", {.port = "  " + pair_.device.string() + "\t", .local_echo = c.echo, .enter = c.enter});
    ASSERT_TRUE(channel) << error_text(channel.error());
    ASSERT_TRUE(typed("s", "ab\r\b"));
    EXPECT_EQ(pair_.read_far(std::string_view(c.on_line).size()), c.on_line);
    pair_.write_far("from the line\xff");
    EXPECT_TRUE(channel.value()->wait_output("from the line\xff"));
    // Echo comes first, and only when asked for.
    EXPECT_EQ(channel.value()->output().rfind(c.echoed, 0), 0U) << channel.value()->output();
    if (!c.echo) {
      EXPECT_EQ(channel.value()->output(), "from the line\xff");
    }

    ASSERT_TRUE(close("s"));
    EXPECT_EQ(channel.value()->wait_closed().dump(),
              R"({"type":"closed","reason":null,"code":null})");
    EXPECT_FALSE(registered("s"));
  }
}

TEST_F(SerialSession, OpenFailures) {
  auto first = open("a", {.port = pair_.device.string()});
  ASSERT_TRUE(first) << error_text(first.error());
  struct Case {
    std::string port;
    std::string want;
  };
  const Case cases[] = {
      {"  ", "escolha a porta serial"},
      {pair_.device.string(), "não foi possível abrir a porta " + pair_.device.string() +
                                  ": Unable to acquire exclusive lock on serial port"},
      {" /no/such/tty ", "não foi possível abrir a porta /no/such/tty: No such file or directory"},
  };
  for (const auto& c : cases) {
    auto r = open("b", {.port = c.port});
    ASSERT_FALSE(r) << c.want;
    EXPECT_EQ(error_text(r.error()), c.want);
    EXPECT_FALSE(registered("b"));
  }
  // Once the session ends, its lock is gone with it.
  ASSERT_TRUE(close("a"));
  first.value()->wait_closed();
  auto again = open("c", {.port = pair_.device.string()});
  EXPECT_TRUE(again) << error_text(again.error());
  ASSERT_TRUE(close("c"));
  again.value()->wait_closed();
}

TEST_F(SerialSession, LineSettingsReachTheDeviceOrTheOpenFails) {
  struct Case {
    LineSettings settings;
    tcflag_t cflag;  // of CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS
    tcflag_t iflag;  // of IXON | IXOFF | INPCK
  };
  const Case cases[] = {
      {line_settings(250000, 9, "mark", 3, "dtr"), CS8, 0},
      {line_settings(9600, 0, "none", 2, "hardware"), CS8 | CSTOPB | CRTSCTS, 0},
      {line_settings(31250, 8, "", 1, "software"), CS8, IXON | IXOFF},
  };
  for (const auto& c : cases) {
    auto channel = open("s", {.port = pair_.device.string(), .settings = c.settings});
    ASSERT_TRUE(channel) << error_text(channel.error());
    UniqueFd look(::open(pair_.device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    termios2 t{};
    ASSERT_EQ(::ioctl(look.get(), TCGETS2, &t), 0);
    EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS), c.cflag);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | INPCK), c.iflag);
    EXPECT_EQ(t.c_ospeed, c.settings.baud_rate);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0U);
    look.reset();
    ASSERT_TRUE(close("s"));
    channel.value()->wait_closed();
  }
  // A pseudo-terminal always carries 8 bits without parity: asking for less must not pass
  // for success.
  auto r = open(
      "s", {.port = pair_.device.string(), .settings = line_settings(9600, 7, "even", 1, "none")});
  ASSERT_FALSE(r);
  EXPECT_EQ(error_text(r.error()), "não foi possível abrir a porta " + pair_.device.string() +
                                       ": Settings did not apply correctly");
  EXPECT_FALSE(registered("s"));
}

TEST_F(SerialSession, LineGoingAwayEndsTheSessionWithTheReadError) {
  auto channel = open("s", {.port = pair_.device.string()});
  ASSERT_TRUE(channel) << error_text(channel.error());
  pair_.far_fd.reset();
  pair_.stop();
  const auto closed = channel.value()->wait_closed();
  ASSERT_TRUE(closed.is_object());
  EXPECT_EQ(closed.at("reason"), "Input/output error");
  EXPECT_TRUE(closed.at("code").is_null());
  EXPECT_FALSE(registered("s"));
  EXPECT_FALSE(typed("s", "x"));
}

}  // namespace
}  // namespace pallwyn::serial
