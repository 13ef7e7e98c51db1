// The assistant's remote commands against a real sshd on loopback: the kept connection, its
// replacement, cancels (while connecting, and by locking the vault).
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "app/state.hpp"
#include "commands/command_env.hpp"
#include "harness/loopback.hpp"
#include "harness/sshd_harness.hpp"
#include "harness/temp_dir.hpp"
#include "harness/test_account_node.hpp"
#include "harness/test_app.hpp"
#include "program/dispatch.hpp"
#include "remote_exec/ai_exec.hpp"
#include "vault/lifecycle.hpp"

namespace pallwyn::test {
namespace {

struct Assistant {
  TestApp t;
  explicit Assistant(bool unlocked = true) {
    if (unlocked) {
      auto made = t.run(vault::vault_create(t.app, "password one"));
      EXPECT_TRUE(made) << (made ? "" : display_app_error(made.error()));
    }
  }
  Result<ssh::ExecOutput> exec(std::string id, records::ConnectionNode n, std::string command,
                               std::uint64_t timeout_ms = 20000) {
    return t.run(remote_exec::ai_exec(
        t.app, remote_exec::AiExecRequest(std::move(id), std::move(n), test_account_secret(),
                                          std::move(command), timeout_ms)));
  }
  std::future<Result<ssh::ExecOutput>> start(std::string id, records::ConnectionNode n,
                                             std::string command) {
    return asio::co_spawn(
        t.app->runtime->executor(),
        remote_exec::ai_exec(
            t.app, remote_exec::AiExecRequest(std::move(id), std::move(n), test_account_secret(),
                                              std::move(command), 120000)),
        asio::use_future);
  }
  ssh::SshConnectionPtr kept(const std::string& id) {
    return t.app->state->ai_sessions.find(id).value_or(nullptr);
  }
  bool registered(const std::string& exec_id) {
    for (int i = 0; i < 400; ++i) {
      if (t.app->state->ai_exec_cancels.contains(exec_id)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
  }
};

bool wait_for_file(const std::filesystem::path& p) {
  for (int i = 0; i < 400 && !std::filesystem::exists(p); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return std::filesystem::exists(p);
}

TEST(AiExec, RefusesOtherProtocolsAndALockedVault) {
  Assistant locked(false);
  auto out = locked.exec("e1", test_account_node("c", 1), "true");
  ASSERT_FALSE(out);
  EXPECT_EQ(error_text(out.error()), "O cofre está bloqueado");

  Assistant a;
  for (auto p : {records::Protocol::Sftp, records::Protocol::Rdp, records::Protocol::Telnet}) {
    auto refused = a.exec("e2", test_account_node("c", 1, p), "true");
    ASSERT_FALSE(refused);
    EXPECT_EQ(error_text(refused.error()), "a IA só executa comandos em conexões SSH");
  }
  EXPECT_TRUE(a.t.app->state->ai_sessions.empty());
  EXPECT_TRUE(a.t.app->state->ai_exec_cancels.empty());
}

TEST(AiExec, KeepsTheConnectionAndReplacesItAfterTheServerRestarts) {
  Sshd sshd;
  ASSERT_TRUE(sshd.ok());
  Assistant a;
  auto first = a.exec("e1", test_account_node("srv", sshd.port()), "echo one");
  ASSERT_TRUE(first) << display_app_error(first.error());
  EXPECT_EQ(first->stdout_text, "one\n");
  auto kept = a.kept("srv");
  ASSERT_TRUE(kept);
  auto second = a.exec("e2", test_account_node("srv", sshd.port()), "echo two");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->stdout_text, "two\n");
  EXPECT_EQ(a.kept("srv"), kept) << "the second command connected anew";

  // The listener restarts and the kept connection's server process is gone.
  sshd.drop_connections();
  sshd.stop();
  ASSERT_TRUE(sshd.resume());
  auto third = a.exec("e3", test_account_node("srv", sshd.port()), "echo three");
  ASSERT_TRUE(third) << display_app_error(third.error());
  EXPECT_EQ(third->stdout_text, "three\n");
  EXPECT_NE(a.kept("srv"), kept);
  EXPECT_TRUE(a.t.app->state->ai_exec_cancels.empty());
}

TEST(AiExec, CancelWhileConnectingAnswersCancelled) {
  // A server that accepts and never says a word: the connect would wait for its time-out.
  auto silent = listen_on_loopback(4);
  ASSERT_GE(silent.fd, 0);
  Assistant a;
  auto running = a.start("slow", test_account_node("silent", silent.port), "true");
  ASSERT_TRUE(a.registered("slow"));
  remote_exec::ai_exec_cancel(*a.t.app->state, "slow");
  auto out = running.get();
  ::close(silent.fd);
  ASSERT_TRUE(out) << display_app_error(out.error());
  EXPECT_TRUE(out->cancelled);
  EXPECT_FALSE(out->timed_out || out->truncated);
  EXPECT_EQ(out->stdout_text, "");
  EXPECT_FALSE(out->exit_code.has_value());
  // An unknown or finished id is no error.
  remote_exec::ai_exec_cancel(*a.t.app->state, "slow");
}

TEST(AiExec, ASecondRunUnderTheSameIdStopsTheFirst) {
  // The first run's cancel can no longer reach it once another holds its id.
  auto silent = listen_on_loopback(4);
  ASSERT_GE(silent.fd, 0);
  Assistant a;
  auto first = a.start("same", test_account_node("silent", silent.port), "true");
  ASSERT_TRUE(a.registered("same"));
  auto second = a.start("same", test_account_node("silent", silent.port), "true");
  auto out = first.get();
  ASSERT_TRUE(out) << display_app_error(out.error());
  EXPECT_TRUE(out->cancelled);
  remote_exec::ai_exec_cancel(*a.t.app->state, "same");
  auto later = second.get();
  ::close(silent.fd);
  ASSERT_TRUE(later) << display_app_error(later.error());
  EXPECT_TRUE(later->cancelled);
}

TEST(AiExec, LockingTheVaultCancelsRunningCommandsAndDropsConnections) {
  Sshd sshd;
  ASSERT_TRUE(sshd.ok());
  TempDir shared;
  std::filesystem::permissions(shared.path(), std::filesystem::perms::all);
  Assistant a;
  const auto started_a = shared.path() / "a";
  const auto started_b = shared.path() / "b";
  auto one = a.start("x1", test_account_node("one", sshd.port()),
                     "touch " + started_a.string() + "; sleep 60");
  auto two = a.start("x2", test_account_node("two", sshd.port()),
                     "touch " + started_b.string() + "; sleep 60");
  ASSERT_TRUE(wait_for_file(started_a) && wait_for_file(started_b));

  // Through the command the page calls.
  auto reply = std::make_shared<PromiseReply>();
  auto answer = reply->future();
  const Command* lock = find_command("vault_lock");
  ASSERT_NE(lock, nullptr);
  run_command(*lock, {"vault_lock", Json::object(), reply, a.t.app});
  resolved(answer.get());
  EXPECT_TRUE(a.t.app->state->ai_sessions.empty()) << "connections kept after the lock";

  for (auto* f : {&one, &two}) {
    auto out = f->get();
    ASSERT_TRUE(out) << display_app_error(out.error());
    EXPECT_TRUE(out->cancelled);
  }
  auto after = a.exec("x3", test_account_node("one", sshd.port()), "true");
  ASSERT_FALSE(after);
  EXPECT_EQ(error_text(after.error()), "O cofre está bloqueado");
}

}  // namespace
}  // namespace pallwyn::test
