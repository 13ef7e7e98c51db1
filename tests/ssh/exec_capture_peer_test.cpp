// One command's captured output, exit status and end against a real sshd on loopback.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "connect/chain.hpp"
#include "harness/sshd_harness.hpp"
#include "harness/temp_dir.hpp"
#include "harness/test_account_node.hpp"
#include "harness/test_app.hpp"
#include "runtime/cancellation.hpp"
#include "ssh/exec_capture.hpp"

namespace pallwyn::test {
namespace {

constexpr std::size_t kCap = ssh::kCaptureCap;

struct Connected {
  Sshd sshd;
  TestApp t;
  ssh::SshConnectionPtr conn;
  Connected() {
    if (!sshd.ok()) return;
    auto made = t.run(connect::connect_ssh_chain(t.app, test_account_node("capture", sshd.port()),
                                                 test_account_secret()));
    if (made)
      conn = *made;
    else
      ADD_FAILURE() << display_app_error(made.error());
  }
  Result<ssh::ExecOutput> exec(std::string command, std::uint64_t timeout_ms = 20000,
                               runtime::CancellationToken token = {}) {
    return t.run(ssh::ssh_exec_capture(conn, std::move(command), timeout_ms, token));
  }
};

// A folder the test account may write into: where the remote side leaves its markers.
struct SharedDir {
  TempDir dir;
  SharedDir() { std::filesystem::permissions(dir.path(), std::filesystem::perms::all); }
  std::filesystem::path file(const std::string& name) const { return dir.path() / name; }
};

// sshd's own note about the test account's missing home folder opens every standard error.
std::string without_home_note(std::string err) {
  const std::string note = "Could not chdir to home directory";
  if (err.starts_with(note)) err.erase(0, err.find('\n') + 1);
  return err;
}

bool wait_for_file(const std::filesystem::path& p) {
  for (int i = 0; i < 200 && !std::filesystem::exists(p); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return std::filesystem::exists(p);
}

TEST(ExecCapture, CapsEachStreamAtItsLimitAndKeepsTheExitStatus) {
  Connected c;
  ASSERT_TRUE(c.conn);
  struct Case {
    std::string command;
    std::size_t out_size;
    std::size_t err_size;
    bool truncated;
    std::uint32_t exit_code;
  };
  const Case cases[] = {
      {"head -c 100000 /dev/zero | tr '\\0' a", 65536, 0, true, 0},
      {"head -c 65536 /dev/zero | tr '\\0' a", 65536, 0, false, 0},
      {"head -c 65535 /dev/zero | tr '\\0' a; exit 3", 65535, 0, false, 3},
      {"head -c 70000 /dev/zero | tr '\\0' e >&2", 0, 65536, true, 0},
  };
  for (const auto& k : cases) {
    auto out = c.exec(k.command);
    ASSERT_TRUE(out) << display_app_error(out.error());
    EXPECT_EQ(out->stdout_text.size(), k.out_size) << k.command;
    // A capped stream counts whatever came first, the note included.
    const auto err = k.err_size == kCap ? out->stderr_text : without_home_note(out->stderr_text);
    EXPECT_EQ(err.size(), k.err_size) << k.command;
    EXPECT_EQ(out->truncated, k.truncated) << k.command;
    EXPECT_EQ(out->exit_code, k.exit_code) << k.command;
    EXPECT_FALSE(out->timed_out || out->cancelled) << k.command;
  }
  auto err = c.exec("echo only-error >&2; exit 7");
  ASSERT_TRUE(err);
  EXPECT_EQ(err->stdout_text, "");
  EXPECT_EQ(without_home_note(err->stderr_text), "only-error\n");
  EXPECT_EQ(err->exit_code, 7u);
}

TEST(ExecCapture, ReplacesInvalidUtf8AndACharacterCutByTheCap) {
  Connected c;
  ASSERT_TRUE(c.conn);
  auto out = c.exec("printf 'a\\377b\\303(ok \\303\\251'");
  ASSERT_TRUE(out) << display_app_error(out.error());
  EXPECT_EQ(out->stdout_text,
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD(ok \xC3\xA9");
  // 65,535 bytes and then a two-byte character: its first byte is the last one kept.
  auto cut = c.exec("head -c 65535 /dev/zero | tr '\\0' a; printf '\\303\\251'");
  ASSERT_TRUE(cut);
  EXPECT_TRUE(cut->truncated);
  EXPECT_TRUE(cut->stdout_text.ends_with("a\xEF\xBF\xBD"));
}

TEST(ExecCapture, ASignalledCommandHasNoExitCode) {
  Connected c;
  ASSERT_TRUE(c.conn);
  auto out = c.exec("echo before; kill -9 $$");
  ASSERT_TRUE(out) << display_app_error(out.error());
  EXPECT_EQ(out->stdout_text, "before\n");
  EXPECT_FALSE(out->exit_code.has_value());
  EXPECT_FALSE(out->timed_out);
  EXPECT_FALSE(out->cancelled);
}

TEST(ExecCapture, TimeOutSendsInterruptThatTheCommandSees) {
  Connected c;
  ASSERT_TRUE(c.conn);
  SharedDir shared;
  const auto marker = shared.file("interrupted");
  // The shell traps INT; "sleep & wait" lets the trap run as soon as the signal arrives.
  const std::string command =
      "trap 'echo int > " + marker.string() + "; exit 130' INT; echo started; sleep 60 & wait";
  auto out = c.exec(command, 1000);
  ASSERT_TRUE(out) << display_app_error(out.error());
  EXPECT_TRUE(out->timed_out);
  EXPECT_FALSE(out->cancelled);
  EXPECT_EQ(out->stdout_text, "started\n");
  EXPECT_TRUE(wait_for_file(marker)) << "the remote command never saw INT";
  // The connection stays usable.
  auto after = c.exec("echo still");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->stdout_text, "still\n");
}

TEST(ExecCapture, CancelEndsTheWaitAndInterruptsTheCommand) {
  Connected c;
  ASSERT_TRUE(c.conn);
  SharedDir shared;
  const auto started = shared.file("started");
  const auto marker = shared.file("interrupted");
  runtime::CancellationToken token;
  std::thread canceller([&] {
    if (wait_for_file(started)) token.cancel();
  });
  const std::string command = "trap 'echo int > " + marker.string() + "; exit 130' INT; touch " +
                              started.string() + "; sleep 60 & wait";
  auto out = c.exec(command, 60000, token);
  canceller.join();
  ASSERT_TRUE(out) << display_app_error(out.error());
  EXPECT_TRUE(out->cancelled);
  EXPECT_FALSE(out->timed_out);
  EXPECT_TRUE(wait_for_file(marker));
}

TEST(ExecCapture, TwoCapturesOnOneConnectionKeepTheirOwnOutput) {
  Connected c;
  ASSERT_TRUE(c.conn);
  auto both =
      [&]() -> asio::awaitable<std::pair<Result<ssh::ExecOutput>, Result<ssh::ExecOutput>>> {
    auto ex = co_await asio::this_coro::executor;
    auto a = asio::co_spawn(
        ex,
        ssh::ssh_exec_capture(c.conn, "for i in 1 2 3; do echo a$i; sleep 0.2; done", 20000, {}),
        asio::use_awaitable);
    auto b = co_await ssh::ssh_exec_capture(
        c.conn, "for i in 1 2 3; do echo b$i >&2; sleep 0.1; done; exit 4", 20000, {});
    co_return std::pair{co_await std::move(a), std::move(b)};
  };
  auto [a, b] = c.t.run(both());
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->stdout_text, "a1\na2\na3\n");
  EXPECT_EQ(a->exit_code, 0u);
  EXPECT_EQ(without_home_note(b->stderr_text), "b1\nb2\nb3\n");
  EXPECT_EQ(b->stdout_text, "");
  EXPECT_EQ(b->exit_code, 4u);
}

TEST(ExecCapture, AClosedConnectionIsAnSshError) {
  Connected c;
  ASSERT_TRUE(c.conn);
  c.t.run(ssh::ssh_disconnect(c.conn));
  auto out = c.exec("echo x");
  ASSERT_FALSE(out);
  EXPECT_TRUE(out.error().is<AppError::Ssh>());
}

TEST(ExecCapture, TimeOutIsClampedToItsRange) {
  using std::chrono::milliseconds;
  EXPECT_EQ(ssh::clamp_capture_timeout(0), milliseconds(1000));
  EXPECT_EQ(ssh::clamp_capture_timeout(1000), milliseconds(1000));
  EXPECT_EQ(ssh::clamp_capture_timeout(25000), milliseconds(25000));
  EXPECT_EQ(ssh::clamp_capture_timeout(10000000), milliseconds(300000));
  std::string buf(65530, 'x');
  bool truncated = false;
  const std::uint8_t chunk[10] = {};
  ssh::append_capped(buf, chunk, truncated);
  EXPECT_EQ(buf.size(), 65536u);
  EXPECT_TRUE(truncated);
}

}  // namespace
}  // namespace pallwyn::test
