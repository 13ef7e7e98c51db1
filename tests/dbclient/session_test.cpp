// The session's cancel slot: a later task replaces an earlier one, a task clears only its own
// entry, and db_cancel's take-and-abort reaches the task registered last, once.
#include "dbclient/session.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "harness/test_app.hpp"

namespace pallwyn {
namespace {

TEST(DbSessionCancelSlot, ClearedOnlyByItsOwnTaskAndAbortedOnce) {
  DbSession session({}, std::nullopt);
  int stopped = 0;
  auto query = std::make_shared<DbTaskAbort>();
  auto export_task = std::make_shared<DbTaskAbort>([&] { ++stopped; });

  const auto first = session.register_task(query);
  const auto second = session.register_task(export_task);
  // The query ends after the export took the slot: the export's entry stays.
  session.clear_task(first);
  session.abort_task();
  EXPECT_FALSE(query->aborted());
  EXPECT_TRUE(export_task->aborted());
  EXPECT_EQ(stopped, 1);
  // The slot is empty now: a second cancel and the export's own clear change nothing.
  session.abort_task();
  session.clear_task(second);
  export_task->abort();
  EXPECT_EQ(stopped, 1);

  EXPECT_TRUE(session.claim_query());
  EXPECT_FALSE(session.claim_query());
  session.release_query();
  EXPECT_FALSE(session.query_running());
  session.close();
  session.close();
}

// A driver connection that notes on which thread it was closed.
class NotedConnection final : public db::DbConnection {
 public:
  explicit NotedConnection(std::atomic<int>& closed_off_caller, std::thread::id caller)
      : closed_off_caller_(closed_off_caller), caller_(caller) {}
  ~NotedConnection() override {
    if (std::this_thread::get_id() != caller_) ++closed_off_caller_;
  }
  db::DbEngine engine() const override { return db::DbEngine::Postgres; }
  db::StatementResult run_statement(std::string_view, db::RowSink&) override { return {}; }
  void cancel() noexcept override {}

 private:
  std::atomic<int>& closed_off_caller_;
  std::thread::id caller_;
};

TEST(DbSessionShutdown, ClosesEverySessionAndItsDriverOffTheCallersThread) {
  test::TestApp t;
  std::atomic<int> closed{0};
  std::vector<std::shared_ptr<DbTaskAbort>> running;
  for (const char* id : {"tab-1", "tab-2"}) {
    auto session = std::make_shared<DbSession>(db::DbConnectSettings{}, std::nullopt);
    session->put_connection(std::make_shared<NotedConnection>(closed, std::this_thread::get_id()));
    running.push_back(std::make_shared<DbTaskAbort>());
    session->register_task(running.back());
    (void)t.app->state->db_sessions.insert_or_replace(id, std::move(session));
  }
  close_all_database_sessions(t.app);
  EXPECT_TRUE(t.app->state->db_sessions.empty());
  for (const auto& task : running) EXPECT_TRUE(task->aborted());
  // Closed on the blocking pool; the bound only keeps a broken close from hanging the test.
  for (int i = 0; i < 200 && closed.load() < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(closed.load(), 2);
}

}  // namespace
}  // namespace pallwyn
