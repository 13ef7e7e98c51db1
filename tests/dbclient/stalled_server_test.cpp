// A PostgreSQL server that stops answering in the middle of a result (OurSilentPostgres): the
// cancel and the close still end the wait, and any number of such stalled sessions leaves the
// blocking pool to the rest of the program. Every wait here is for an answer; the bounds only
// keep a broken test from hanging.
#include <gtest/gtest.h>

#include <future>
#include <vector>

#include "dbclient/db_calls.hpp"
#include "harness/pg_silent_fake.hpp"
#include "harness/tds_fake.hpp"

namespace pallwyn::test {
namespace {

// Far above the two seconds a cancel may take, far below the server's silence, which is for good.
constexpr auto kAnswerBound = std::chrono::seconds(30);

Json silent_db(const OurSilentPostgres& fake) {
  return {{"engine", "postgres"},    {"host", "127.0.0.1"}, {"port", fake.port()},
          {"database", "fake"},      {"username", "u"},     {"tls", "off"},
          {"connectTimeoutSecs", 10}};
}

TEST(StalledServer, CancelAndCloseEndAQueryTheServerNeverFinishes) {
  DbCalls t;
  OurSilentPostgres fake;  // declared last: it ends first, so nothing waits on it at the end
  t.open("a", silent_db(fake));
  t.open("b", silent_db(fake));

  auto cancelled =
      t.start("db_query", {{"sessionId", "a"}, {"sql", "SELECT n FROM t"}, {"limit", 10}});
  const auto cancelled_reply = t.last_reply;
  ASSERT_TRUE(fake.wait_stalled(1));
  EXPECT_EQ(resolved(t.call("db_cancel", {{"sessionId", "a"}})), Json(nullptr));
  ASSERT_EQ(cancelled.wait_for(kAnswerBound), std::future_status::ready);
  EXPECT_EQ(rejection(cancelled.get()), "consulta cancelada");
  EXPECT_EQ(cancelled_reply->kind(), "cancelled");

  auto closed =
      t.start("db_query", {{"sessionId", "b"}, {"sql", "SELECT n FROM t"}, {"limit", 10}});
  ASSERT_TRUE(fake.wait_stalled(2));
  EXPECT_EQ(resolved(t.call("db_close", {{"sessionId", "b"}})), Json(nullptr));
  ASSERT_EQ(closed.wait_for(kAnswerBound), std::future_status::ready);
  EXPECT_EQ(rejection(closed.get()), "consulta cancelada");

  // The cancelled session reconnects for its next statement, which stalls again.
  auto again = t.start("db_query", {{"sessionId", "a"}, {"sql", "SELECT n FROM t"}, {"limit", 10}});
  ASSERT_TRUE(fake.wait_stalled(3));
  EXPECT_EQ(resolved(t.call("db_close", {{"sessionId", "a"}})), Json(nullptr));
  ASSERT_EQ(again.wait_for(kAnswerBound), std::future_status::ready);
}

// FreeTDS sends the server an attention and waits for its answer: a server gone silent gives
// none, and the socket shutdown ends the wait.
TEST(StalledServer, SqlServerCancelEndsAWaitTheAttentionNeverEnds) {
  DbCalls t;
  OurTdsFake fake;
  t.open("q", fake.settings(), OurTdsFake::secret());
  auto waiting =
      t.start("db_query", {{"sessionId", "q"}, {"sql", "WAITFOR DELAY '24:00:00'"}, {"limit", 10}});
  ASSERT_TRUE(eventually([&] {
    const auto b = fake.seen().batches;
    return !b.empty() && b.back() == "WAITFOR DELAY '24:00:00'";
  }));
  EXPECT_EQ(resolved(t.call("db_cancel", {{"sessionId", "q"}})), Json(nullptr));
  ASSERT_EQ(waiting.wait_for(kAnswerBound), std::future_status::ready);
  EXPECT_EQ(rejection(waiting.get()), "consulta cancelada");
  t.call("db_close", {{"sessionId", "q"}});
}

// One more stalled session than the blocking pool has threads: the rest of the program still
// gets its answers, and a new session still opens.
TEST(StalledServer, StalledSessionsLeaveTheBlockingPoolToTheRest) {
  DbCalls t(TestAppOptions{.workers = 2, .blocking_threads = 32});
  OurSilentPostgres fake;
  constexpr int kSessions = 33;
  std::vector<std::future<Answer>> stalled;
  for (int i = 0; i < kSessions; ++i) {
    const std::string id = "s" + std::to_string(i);
    t.open(id, silent_db(fake));
    stalled.push_back(
        t.start("db_query", {{"sessionId", id}, {"sql", "SELECT n FROM t"}, {"limit", 10}}));
  }
  ASSERT_TRUE(fake.wait_stalled(kSessions));

  auto loaded = t.start("workspace_load", Json::object());
  ASSERT_EQ(loaded.wait_for(kAnswerBound), std::future_status::ready);
  EXPECT_EQ(rejection(loaded.get()), "(resolved)");
  t.open("late", silent_db(fake));

  for (int i = 0; i < kSessions; ++i) t.call("db_close", {{"sessionId", "s" + std::to_string(i)}});
  for (auto& s : stalled) {
    ASSERT_EQ(s.wait_for(kAnswerBound), std::future_status::ready);
    EXPECT_EQ(rejection(s.get()), "consulta cancelada");
  }
  t.call("db_close", {{"sessionId", "late"}});
}

// More stalled sessions than the database lane has threads: the calls past it are refused at
// once instead of waiting for ever, a new session is refused too while the lane is full, the
// rest of the program still answers, and every stalled query still ends, by a cancel or a close,
// since neither waits in the lane the stalled calls hold. Cancels reach the server.
TEST(StalledServer, AFullDatabaseLaneRefusesAtOnceAndEveryStalledQueryIsStillCancelled) {
  DbCalls t(TestAppOptions{.workers = 2, .blocking_threads = 4});
  OurSilentPostgres fake;
  constexpr int kSessions = 300;
  std::vector<std::future<Answer>> queries;
  for (int i = 0; i < kSessions; ++i) t.open("s" + std::to_string(i), silent_db(fake));
  // One at a time, each stalled or refused before the next: the thread that served the last
  // open may still be on its way back to idle when the first queries come, and a lane full of
  // threads with one of them not yet idle refuses one query too many.
  for (int i = 0; i < kSessions; ++i) {
    const int stalled = fake.stalled();
    queries.push_back(t.start(
        "db_query",
        {{"sessionId", "s" + std::to_string(i)}, {"sql", "SELECT n FROM t"}, {"limit", 10}}));
    ASSERT_TRUE(eventually([&] {
      return fake.stalled() > stalled ||
             queries[i].wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    })) << i;
  }
  // As many hold a database thread each on the silent server as the lane has; the rest are
  // refused.
  const int lane = static_cast<int>(t.app.app->runtime->database_pool().max_threads());
  ASSERT_LT(lane, kSessions);
  ASSERT_TRUE(fake.wait_stalled(lane, std::chrono::seconds(5)))
      << fake.stalled() << " of " << lane << " stalled; threads "
      << t.app.app->runtime->database_pool().thread_count();
  const std::string full = "operações de banco demais ao mesmo tempo";
  std::vector<bool> answered(kSessions, false);
  int refused = 0;
  ASSERT_TRUE(eventually([&] {
    for (int i = 0; i < kSessions; ++i) {
      if (answered[i] || queries[i].wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        continue;
      answered[i] = true;
      ++refused;
      EXPECT_EQ(rejection(queries[i].get()), full) << i;
    }
    return refused == kSessions - lane;
  }));

  EXPECT_EQ(rejection(t.call("workspace_load", Json::object())), "(resolved)");
  const Json late = {{"args",
                      {{"sessionId", "late"},
                       {"connectionId", "conn-late"},
                       {"db", silent_db(fake)},
                       {"secret", nullptr},
                       {"jump", nullptr}}}};
  EXPECT_EQ(rejection(t.call("db_open", late)), full);

  // Half cancelled, half closed: every stalled query ends.
  for (int i = 0; i < kSessions; ++i) {
    const std::string id = "s" + std::to_string(i);
    EXPECT_EQ(resolved(t.call(i % 2 ? "db_cancel" : "db_close", {{"sessionId", id}})),
              Json(nullptr));
  }
  for (int i = 0; i < kSessions; ++i) {
    if (answered[i]) continue;
    ASSERT_EQ(queries[i].wait_for(kAnswerBound), std::future_status::ready) << i;
    EXPECT_EQ(rejection(queries[i].get()), "consulta cancelada") << i;
  }
  EXPECT_TRUE(fake.wait_cancel_requests(1));
  // The lane is free again.
  t.open("after", silent_db(fake));
  for (int i = 1; i < kSessions; i += 2)
    t.call("db_close", {{"sessionId", "s" + std::to_string(i)}});
  t.call("db_close", {{"sessionId", "after"}});
}

}  // namespace
}  // namespace pallwyn::test
