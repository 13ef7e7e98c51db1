// The session's cancel slot: a later task replaces an earlier one, a task clears only its own
// entry, and db_cancel's take-and-abort reaches the task registered last, once.
#include "dbclient/session.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace pallwyn
