#include "pty/local_terminal.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/state.hpp"
#include "harness/recording_channel.hpp"
#include "harness/slow_page.hpp"
#include "harness/temp_dir.hpp"
#include "pty/pty_process.hpp"
#include "terminal/output_batch.hpp"
#include "terminal/session.hpp"

namespace pallwyn::pty {
namespace {

using test::RecordingChannel;

TerminalInput typed(std::string_view text) {
  return TerminalInput{TerminalInput::Data{{text.begin(), text.end()}}};
}

class LocalShell : public ::testing::Test {
 protected:
  std::shared_ptr<RecordingChannel> open(const std::string& id, LocalShellSpec spec,
                                         std::uint32_t cols = 80, std::uint32_t rows = 24) {
    auto channel = std::make_shared<RecordingChannel>();
    auto r = open_local_shell(state_, id, spec, cols, rows, channel);
    EXPECT_TRUE(r) << (r ? "" : error_text(r.error()));
    return channel;
  }
  bool input(const std::string& id, TerminalInput item) {
    return terminal::send_terminal_input(*state_, id, std::move(item));
  }
  bool registered(const std::string& id) { return state_->terminals.contains(id); }

  std::shared_ptr<AppState> state_ = std::make_shared<AppState>();
};

TEST_F(LocalShell, APageBehindOnParsingHoldsTheChildBackOnItsTerminal) {
  auto page = std::make_shared<test::SlowPage>();
  constexpr std::uint64_t kFlood = std::uint64_t(64) << 20;
  LocalShellSpec spec;
  spec.program = "head";
  spec.args = "-c " + std::to_string(kFlood) + " /dev/zero";
  ASSERT_TRUE(open_local_shell(state_, "f", spec, 80, 24, terminal::terminal_byte_channel(page)));
  const auto held = page->settled();
  EXPECT_GE(held, terminal::OutputCredit::kWindow);
  EXPECT_LE(held, terminal::OutputCredit::kWindow + (std::uint64_t(1) << 20));
  EXPECT_TRUE(page->keep_up(*state_, "f"));
  EXPECT_EQ(page->output(), kFlood);
  EXPECT_FALSE(registered("f"));
}

TEST_F(LocalShell, EndsWithTheChildsExitCodeAfterLeavingTheRegistry) {
  struct Case {
    const char* args;
    const char* closed;
  };
  const Case cases[] = {
      {"-c \"exit 3\"", R"({"type":"closed","reason":null,"code":3})"},
      {"-c \"exit 0\"", R"({"type":"closed","reason":null,"code":0})"},
      // A child ended by a signal reports 128 + the signal number.
      {"-c \"kill -9 $$\"", R"({"type":"closed","reason":null,"code":137})"},
  };
  for (const auto& c : cases) {
    auto channel = open("s", {.program = "sh", .args = c.args});
    EXPECT_EQ(channel->wait_closed().dump(), c.closed) << c.args;
    EXPECT_FALSE(registered("s"));
    EXPECT_FALSE(input("s", typed("x")));
  }
}

TEST_F(LocalShell, CloseRequestKillsTheChild) {
  auto channel = open("s", {.program = "sleep", .args = "1000"});
  ASSERT_TRUE(input("s", TerminalInput{TerminalInput::Close{}}));
  EXPECT_EQ(channel->wait_closed().dump(), R"({"type":"closed","reason":null,"code":137})");
  EXPECT_FALSE(registered("s"));
}

TEST_F(LocalShell, KeystrokesAndResizesReachTheProgramInOrder) {
  // Opened with 0 columns and too many rows: the terminal starts at 1 by 65,535.
  auto channel = open(
      "s", {.program = "sh", .args = "-c \"read a; echo got:$a; stty size; read b; stty size\""}, 0,
      100000);
  ASSERT_TRUE(input("s", typed("hello\r")));
  EXPECT_TRUE(channel->wait_output("got:hello"));
  EXPECT_TRUE(channel->wait_output("65535 1"));
  ASSERT_TRUE(input("s", TerminalInput{TerminalInput::Resize{132, 0}}));
  ASSERT_TRUE(input("s", typed("\r")));
  EXPECT_TRUE(channel->wait_output("1 132"));
  EXPECT_EQ(channel->wait_closed().dump(), R"({"type":"closed","reason":null,"code":0})");
}

TEST_F(LocalShell, EmptyInputIsAcceptedAndSendsNothing) {
  auto channel = open("s", {.program = "sh", .args = "-c \"read a; echo got:[$a]\""});
  EXPECT_TRUE(input("s", TerminalInput{TerminalInput::Data{}}));
  ASSERT_TRUE(input("s", typed("\r")));
  EXPECT_TRUE(channel->wait_output("got:[]"));
}

TEST_F(LocalShell, TermIsSetAndTheStartFolderFallsBackOnlyWhenBlank) {
  test::TempDir start;
  test::TempDir home;
  const auto here = std::filesystem::current_path().string();
  const char* old_home = std::getenv("HOME");
  const std::string saved = old_home ? old_home : "";
  ::setenv("HOME", home.path().c_str(), 1);
  struct Case {
    std::optional<std::string> start_dir;
    std::string want;
  };
  const Case cases[] = {
      {"  " + start.path().string() + "  ", std::filesystem::canonical(start.path()).string()},
      {"   ", std::filesystem::canonical(home.path()).string()},
      {std::nullopt, std::filesystem::canonical(home.path()).string()},
      // Not a folder: neither it nor HOME, the process's own folder stays.
      {"/no/such/folder", std::filesystem::canonical(here).string()},
  };
  for (const auto& c : cases) {
    auto channel = open("s", {.program = "sh",
                              .args = "-c \"echo T=$TERM; echo D=$(pwd -P)\"",
                              .start_dir = c.start_dir});
    channel->wait_closed();
    const auto out = channel->output();
    EXPECT_NE(out.find("T=xterm-256color"), std::string::npos) << out;
    EXPECT_NE(out.find("D=" + c.want + "\r\n"), std::string::npos)
        << out << " for " << c.start_dir.value_or("(none)");
  }
  if (old_home)
    ::setenv("HOME", saved.c_str(), 1);
  else
    ::unsetenv("HOME");
}

TEST_F(LocalShell, OpenFailuresLeaveNothingRegistered) {
  struct Case {
    LocalShellSpec spec;
    std::string want;
  };
  const Case cases[] = {
      {{.program = "   "}, "informe o programa do terminal local"},
      {{.program = " no-such-program-pw "},
       "não foi possível abrir no-such-program-pw (No such file or directory)"},
      {{.program = "/"}, "não foi possível abrir / (Permission denied)"},
      {{.program = "wsl.exe"},
       "não foi possível abrir o WSL (No such file or directory). Ele está instalado?"},
  };
  for (const auto& c : cases) {
    auto channel = std::make_shared<RecordingChannel>();
    auto r = open_local_shell(state_, "s", c.spec, 80, 24, channel);
    ASSERT_FALSE(r) << c.want;
    EXPECT_EQ(error_text(r.error()), c.want);
    EXPECT_FALSE(registered("s"));
  }
}

TEST_F(LocalShell, KeystrokesGetThroughWhileOutputFloods) {
  auto channel =
      open("s", {.program = "sh", .args = "-c \"yes flood & read a; kill $!; echo got:$a\""});
  channel->keep_last(1 << 20);
  ASSERT_TRUE(channel->wait_output("flood\r\nflood\r\n"));
  ASSERT_TRUE(input("s", typed("ping\r")));
  EXPECT_TRUE(channel->wait_output("got:ping"));
  EXPECT_EQ(channel->wait_closed().dump(), R"({"type":"closed","reason":null,"code":0})");
}

TEST_F(LocalShell, OutputComesAtOnceWhenQuietAndInOrderedBatchesWhileFlooding) {
  // The prompt reaches the page while the program still waits: nothing holds it back.
  auto channel = open("s", {.program = "sh", .args = "-c \"printf ready; read a; seq 1 300000\""});
  ASSERT_TRUE(channel->wait_output("ready"));
  EXPECT_TRUE(registered("s"));
  ASSERT_TRUE(input("s", typed("\r")));
  EXPECT_EQ(channel->wait_closed().dump(), R"({"type":"closed","reason":null,"code":0})");
  std::string expected = "ready\r\n";
  for (int i = 1; i <= 300000; ++i) expected += std::to_string(i) + "\r\n";
  EXPECT_EQ(channel->output(), expected);
  // 2 MB of output: joined into messages larger than the 16 KiB of one read, none larger than
  // a batch.
  std::size_t largest = 0;
  for (const auto& m : channel->messages()) {
    if (m.value("type", "") != "data") continue;
    const auto size = m["data"].get<std::string>().size() / 4 * 3;
    largest = std::max(largest, size);
    EXPECT_LE(size, terminal::kBatchBytes + 3);
  }
  EXPECT_GT(largest, std::size_t(16) << 10);
}

TEST_F(LocalShell, CloseIsNotStuckBehindInputTheProgramNeverReads) {
  auto channel = open("s", {.program = "sleep", .args = "1000"});
  const std::string chunk(64 * 1024, 'x');
  for (int i = 0; i < 16; ++i) ASSERT_TRUE(input("s", typed(chunk)));
  ASSERT_TRUE(input("s", TerminalInput{TerminalInput::Close{}}));
  EXPECT_EQ(channel->wait_closed().dump(), R"({"type":"closed","reason":null,"code":137})");
}

TEST_F(LocalShell, ReusedIdClosesTheSessionItReplaces) {
  auto first = open("x", {.program = "sleep", .args = "1000"});
  auto second = open("x", {.program = "sh", .args = "-c \"read a; echo B:$a\""});
  EXPECT_EQ(first->wait_closed().dump(), R"({"type":"closed","reason":null,"code":137})");
  // The first session's end leaves the second's entry alone.
  EXPECT_TRUE(registered("x"));
  ASSERT_TRUE(input("x", typed("hi\r")));
  EXPECT_TRUE(second->wait_output("B:hi"));
  EXPECT_EQ(second->wait_closed().dump(), R"({"type":"closed","reason":null,"code":0})");
}

TEST(ChildKiller, KillingAReapedChildHitsNoOtherProcess) {
  auto pair = open_pty(24, 80);
  ASSERT_TRUE(pair);
  auto child = spawn_on_pty({.program = "true"}, pair->secondary.get());
  ASSERT_TRUE(child);
  auto killer = child->killer();
  ASSERT_TRUE(killer);
  ASSERT_EQ(child->wait().value_or(99), 0U);
  // The id may belong to another process by now; the process descriptor still names ours.
  auto r = killer->kill();
  ASSERT_FALSE(r);
  const auto* io = r.error().get<AppError::Io>();
  ASSERT_NE(io, nullptr);
  EXPECT_EQ(io->error.code.value(), ESRCH);
}

}  // namespace
}  // namespace pallwyn::pty
