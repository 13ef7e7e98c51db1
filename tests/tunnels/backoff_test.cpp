// The reconnection schedule of tunnels: delays, announcements and which failures end it, driven
// with a recorded clock and a scripted dialer so no real time passes.
#include "tunnels/backoff.hpp"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <deque>
#include <string>
#include <vector>

#include "i18n/translate.hpp"

namespace pallwyn::tunnels {
namespace {

using std::chrono::seconds;

TEST(ReconnectSchedule, DelaysFollowTheTableAndStayAtTheLastEntry) {
  const struct {
    unsigned attempt;
    seconds delay;
  } cases[] = {{1, seconds(2)},  {2, seconds(5)},  {3, seconds(10)}, {4, seconds(20)},
               {5, seconds(30)}, {6, seconds(60)}, {7, seconds(60)}, {100, seconds(60)}};
  for (const auto& c : cases) {
    EXPECT_EQ(reconnect_delay(kReconnectDelays, c.attempt), c.delay) << c.attempt;
  }
}

TEST(ReconnectSchedule, FinalFailuresAreAuthRefusalRejectedKeyAndMissingPassword) {
  const struct {
    AppError error;
    bool final;
  } cases[] = {
      {AppError::msg("x").with_kind(ErrorKind::AuthRefused), true},
      {AppError::msg("jump host j: x").with_kind(ErrorKind::HostKeyRejected), true},
      {AppError::msg("x").with_kind(ErrorKind::PasswordMissing), true},
      {AppError::msg("tempo esgotado").with_kind(ErrorKind::Timeout), false},
      // The text alone decides nothing, in any language.
      {AppError::msg("autenticação recusada para deploy@10.0.0.1"), false},
      {AppError::ssh("Connection refused"), false},
      {AppError::cancelled(), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_final_reconnect_failure(c.error), c.final) << debug_app_error(c.error);
  }
}

struct Script {
  std::vector<std::chrono::steady_clock::duration> slept;
  std::vector<std::string> announced;
  std::deque<Result<int>> answers;  // what each dial gives; empty: the tunnel stops
  int stop_after_sleeps = -1;       // the sleep after this many returns "stopped"
};

ReconnectOutcome<int> play(Script& s) {
  ReconnectSteps<int> steps{
      .announce = [&s](const std::string& p) { s.announced.push_back(p); },
      .sleep = [&s](Duration d) -> asio::awaitable<bool> {
        s.slept.push_back(d);
        co_return s.stop_after_sleeps < 0 ||
            static_cast<int>(s.slept.size()) <= s.stop_after_sleeps;
      },
      .dial = [&s]() -> asio::awaitable<std::optional<Result<int>>> {
        if (s.answers.empty()) co_return std::nullopt;
        auto r = std::move(s.answers.front());
        s.answers.pop_front();
        co_return r;
      },
  };
  asio::io_context io;
  auto f = asio::co_spawn(io, reconnect_with_backoff<int>(std::move(steps), kReconnectDelays),
                          asio::use_future);
  io.run();
  return f.get();
}

TEST(ReconnectSchedule, AttemptsAnnounceTheirNumberAndThePreviousErrorUntilOneSucceeds) {
  Script s;
  for (int i = 0; i < 7; ++i) s.answers.push_back(fail(AppError::ssh("Connection refused")));
  s.answers.push_back(42);
  const auto out = play(s);
  ASSERT_TRUE(out.connection);
  EXPECT_EQ(*out.connection, 42);
  EXPECT_FALSE(out.final);
  const std::vector<std::chrono::steady_clock::duration> want = {
      seconds(2),  seconds(5),  seconds(10), seconds(20),
      seconds(30), seconds(60), seconds(60), seconds(60)};
  EXPECT_EQ(s.slept, want);
  ASSERT_EQ(s.announced.size(), 8u);
  EXPECT_EQ(s.announced[0], "conexão SSH caiu; reconectando…");
  EXPECT_EQ(s.announced[1],
            "conexão SSH caiu; reconectando (tentativa 2): SSH: Connection refused");
  EXPECT_EQ(s.announced[7],
            "conexão SSH caiu; reconectando (tentativa 8): SSH: Connection refused");
}

TEST(ReconnectSchedule, AFinalFailureEndsAtOnceAndAStopEndsWithoutAnOutcome) {
  {
    Script s;
    s.answers.push_back(fail(AppError::msg("tempo esgotado ao conectar em h:22")));
    s.answers.push_back(
        fail(AppError::msg("chave do host rejeitada").with_kind(ErrorKind::HostKeyRejected)));
    s.answers.push_back(1);  // never asked
    const auto out = play(s);
    EXPECT_FALSE(out.connection);
    ASSERT_TRUE(out.final);
    EXPECT_EQ(*out.final, "chave do host rejeitada");
    EXPECT_EQ(s.slept.size(), 2u);
    EXPECT_EQ(s.answers.size(), 1u);
  }
  {
    // Stopped while waiting before the third attempt: no further dial.
    Script s;
    s.answers.push_back(fail(AppError::ssh("Connection refused")));
    s.answers.push_back(fail(AppError::ssh("Connection refused")));
    s.answers.push_back(1);
    s.stop_after_sleeps = 2;
    const auto out = play(s);
    EXPECT_FALSE(out.connection);
    EXPECT_FALSE(out.final);
    EXPECT_EQ(s.answers.size(), 1u);
    EXPECT_EQ(s.announced.size(), 3u);
  }
}

}  // namespace
}  // namespace pallwyn::tunnels
