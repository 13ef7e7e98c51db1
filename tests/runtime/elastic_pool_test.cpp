#include "runtime/elastic_pool.hpp"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <atomic>
#include <future>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "runtime/runtime.hpp"
#include "test_support.hpp"

namespace pallwyn::runtime {
namespace {

using testing::block_on;
using testing::thread_name;

// Every job in flight gets a thread of its own, up to the cap: forty jobs that each wait for
// all the others finish only when all forty run at once. Past the cap jobs wait their turn.
TEST(ElasticPool, GrowsToOneThreadPerJobUpToItsCap) {
  ElasticPool pool("pw-t-", 64);
  constexpr int kJobs = 40;
  std::latch all_running(kJobs);
  std::atomic<int> done{0};
  for (int i = 0; i < kJobs; ++i) {
    pool.post([&] {
      all_running.arrive_and_wait();
      ++done;
    });
  }
  pool.stop();
  pool.join();
  EXPECT_EQ(done.load(), kJobs);

  ElasticPool capped("pw-t-", 2);
  std::atomic<int> ran{0};
  std::latch released(1);
  for (int i = 0; i < 5; ++i) {
    capped.post([&] {
      released.wait();
      ++ran;
    });
  }
  EXPECT_LE(capped.thread_count(), 2u);
  released.count_down();
  capped.stop();
  capped.join();
  EXPECT_EQ(ran.load(), 5) << "jobs queued before stop() still run";
}

TEST(ElasticPool, IdleThreadsEndAndNewOnesComeWhenNeeded) {
  ElasticPool pool("pw-t-", 8, std::chrono::milliseconds(20));
  std::atomic<int> ran{0};
  pool.post([&] { ++ran; });
  // Polled with a guard that only keeps a broken pool from hanging the test.
  for (int i = 0; i < 6000 && pool.thread_count() != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(pool.thread_count(), 0u);
  pool.post([&] { ++ran; });
  pool.stop();
  pool.join();
  EXPECT_EQ(ran.load(), 2);
  pool.post([&] { ++ran; });  // after stop: dropped
  EXPECT_EQ(ran.load(), 2);
}

TEST(ElasticPool, RunDatabaseResumesOnAWorkerFromADatabaseThread) {
  Runtime rt(2, 1);
  auto names = block_on(rt.executor(), [&]() -> asio::awaitable<std::vector<std::string>> {
    std::vector<std::string> seen;
    auto name = co_await rt.run_database([] { return thread_name(); });
    seen.push_back(name ? *name : "(refused)");
    seen.push_back(thread_name());
    co_return seen;
  }());
  ASSERT_EQ(names.size(), 2u);
  EXPECT_TRUE(names[0].starts_with("pw-db-")) << names[0];
  EXPECT_TRUE(names[1].starts_with("pw-worker-")) << names[1];
}

// A lane whose every thread waits on its peer answers a new call at once (LaneFull) instead of
// queueing it behind them; the calls holding it still finish, and then it takes calls again.
TEST(ElasticPool, AFullLaneRefusesTheNextCallAtOnce) {
  Runtime rt(2, 1, 0, /*database_threads=*/2);
  std::latch holding(2);
  std::latch release(1);
  std::vector<std::future<LaneResult<int>>> held;
  for (int i = 0; i < 2; ++i) {
    held.push_back(asio::co_spawn(rt.executor(), rt.run_database([&] {
      holding.count_down();
      release.wait();
      return 1;
    }),
                                  asio::use_future));
  }
  holding.wait();
  auto refused = block_on(rt.executor(), rt.run_database([] { return 2; }));
  EXPECT_FALSE(refused.has_value());
  ElasticPool::Job job = [] {};
  EXPECT_FALSE(rt.database_pool().try_post(job));
  EXPECT_TRUE(static_cast<bool>(job)) << "a refused job stays with its caller";
  // The stop lane is another lane: a cancel is still taken while the calls it ends hold theirs.
  std::latch stopped(1);
  ElasticPool::Job stop = [&] { stopped.count_down(); };
  EXPECT_TRUE(rt.database_stop_pool().try_post(stop));
  stopped.wait();
  release.count_down();
  for (auto& h : held) EXPECT_EQ(h.get(), LaneResult<int>(1));
  // A thread is free again once it has left its job; polled with a guard that only keeps a
  // broken lane from hanging the test.
  LaneResult<int> again = std::unexpected(LaneFull{});
  for (int i = 0; i < 6000 && !again; ++i) {
    again = block_on(rt.executor(), rt.run_database([] { return 3; }));
    if (!again) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(again, LaneResult<int>(3));
}

}  // namespace
}  // namespace pallwyn::runtime
