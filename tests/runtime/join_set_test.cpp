#include "runtime/join_set.hpp"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <atomic>
#include <future>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "runtime/async_mutex.hpp"
#include "runtime/cancellation.hpp"
#include "runtime/runtime.hpp"
#include "runtime/semaphore.hpp"
#include "runtime/timeout.hpp"
#include "runtime/unbounded_queue.hpp"
#include "test_support.hpp"

namespace pallwyn::runtime {
namespace {

using namespace std::chrono_literals;

asio::awaitable<void> join(JoinSet& set) { co_await set.join_all(); }

TEST(JoinSet, JoinAllWaitsForEveryTask) {
  constexpr int kTasks = 50;
  Runtime rt(4, 1);
  JoinSet set;
  UnboundedQueue<int> gate;
  std::atomic<int> finished{0};
  for (int i = 0; i < kTasks; ++i) {
    set.spawn(rt.executor(),
              [](UnboundedQueue<int>& g, std::atomic<int>& done) -> asio::awaitable<void> {
                co_await g.pop();
                done.fetch_add(1);
              }(gate, finished));
  }
  EXPECT_EQ(set.size(), static_cast<std::size_t>(kTasks));
  auto joined = asio::co_spawn(rt.executor(), join(set), asio::use_future);
  for (int i = 0; i < kTasks; ++i) gate.push(i);
  testing::wait_or_die(joined, "join_all");
  EXPECT_EQ(finished.load(), kTasks);
  EXPECT_EQ(set.size(), 0u);
  EXPECT_TRUE(set.take_failures().empty());
}

// Each task parks on a different kind of wait; an abort must reach all of them.
TEST(JoinSet, AbortAllCancelsEveryKindOfPendingWait) {
  Runtime rt(4, 1);
  auto queue = std::make_shared<UnboundedQueue<int>>();
  auto mutex = std::make_shared<AsyncMutex>();
  auto sem = std::make_shared<Semaphore>(0);
  CancellationToken token;
  auto held = mutex->try_lock();
  ASSERT_TRUE(held);

  std::atomic<int> aborted{0};
  std::atomic<int> parked{0};
  auto expect_abort = [](asio::awaitable<void> wait, std::atomic<int>& parked,
                         std::atomic<int>& aborted) -> asio::awaitable<void> {
    parked.fetch_add(1);
    try {
      co_await std::move(wait);
    } catch (const std::system_error& e) {
      if (e.code() == asio::error::operation_aborted) aborted.fetch_add(1);
      throw;
    }
  };
  std::vector<asio::awaitable<void>> waits;
  waits.push_back(testing::sleep_for(1h));
  waits.push_back([](auto q) -> asio::awaitable<void> { co_await q->pop(); }(queue));
  waits.push_back([](auto m) -> asio::awaitable<void> { co_await m->lock(); }(mutex));
  waits.push_back([](auto s) -> asio::awaitable<void> { co_await s->acquire(); }(sem));
  waits.push_back(token.cancelled());
  waits.push_back(
      []() -> asio::awaitable<void> { co_await with_timeout(testing::sleep_for(1h), 1h); }());
  const int kinds = static_cast<int>(waits.size());

  JoinSet set;
  for (auto& w : waits) set.spawn(rt.executor(), expect_abort(std::move(w), parked, aborted));
  // Wait until all have started; the waits themselves may still be arriving.
  while (parked.load() < kinds) std::this_thread::yield();

  std::thread([&] { set.abort_all(); }).join();
  auto joined = asio::co_spawn(rt.executor(), join(set), asio::use_future);
  testing::wait_or_die(joined, "join after abort");
  EXPECT_EQ(aborted.load(), kinds);
  EXPECT_TRUE(set.take_failures().empty()) << "cancellation of aborted tasks is no failure";

  // The aborted waiters left nothing behind.
  EXPECT_TRUE(queue->push(1));
  EXPECT_EQ(queue->try_pop(), 1);
  held.reset();
  EXPECT_TRUE(mutex->try_lock());
  sem->add_permits(1);
  EXPECT_EQ(sem->available(), 1u);
  EXPECT_FALSE(token.is_cancelled());
}

TEST(JoinSet, FailuresAreKeptAndOthersStillJoin) {
  Runtime rt(2, 1);
  JoinSet set;
  set.spawn(rt.executor(), []() -> asio::awaitable<void> {
    co_await testing::yield();
    throw std::runtime_error("task broke");
  }());
  set.spawn(rt.executor(), []() -> asio::awaitable<void> { co_await testing::yield(); }());
  auto joined = asio::co_spawn(rt.executor(), join(set), asio::use_future);
  testing::wait_or_die(joined, "join");
  auto failures = set.take_failures();
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(describe_exception(failures[0]), "task broke");
  EXPECT_TRUE(set.take_failures().empty());
}

TEST(JoinSet, TaskAbortedBeforeItStartsNeverRuns) {
  asio::io_context io;
  JoinSet set;
  bool ran = false;
  set.spawn(io.get_executor(), [](bool& r) -> asio::awaitable<void> {
    r = true;
    co_return;
  }(ran));
  set.abort_all();
  auto joined = asio::co_spawn(io, join(set), asio::use_future);
  io.run();
  joined.get();
  EXPECT_FALSE(ran);
  EXPECT_EQ(set.size(), 0u);
}

TEST(JoinSet, DestroyingTheSetAbortsItsTasks) {
  Runtime rt(2, 1);
  std::promise<bool> ended;
  auto ended_f = ended.get_future();
  std::atomic<bool> started{false};
  {
    JoinSet set;
    set.spawn(rt.executor(),
              [](std::promise<bool>& done, std::atomic<bool>& s) -> asio::awaitable<void> {
                s = true;
                try {
                  co_await testing::sleep_for(1h);
                  done.set_value(false);
                } catch (const std::system_error&) {
                  done.set_value(true);
                }
              }(ended, started));
    while (!started) std::this_thread::yield();
  }
  EXPECT_TRUE(testing::wait_or_die(ended_f, "task of a destroyed set"));
}

}  // namespace
}  // namespace pallwyn::runtime
