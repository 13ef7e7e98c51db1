#include "runtime/elastic_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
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
    seen.push_back(co_await rt.run_database([] { return thread_name(); }));
    seen.push_back(thread_name());
    co_return seen;
  }());
  ASSERT_EQ(names.size(), 2u);
  EXPECT_TRUE(names[0].starts_with("pw-db-")) << names[0];
  EXPECT_TRUE(names[1].starts_with("pw-worker-")) << names[1];
}

}  // namespace
}  // namespace pallwyn::runtime
