#include "runtime/async_mutex.hpp"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <atomic>
#include <future>
#include <vector>

#include "runtime/runtime.hpp"
#include "runtime/timeout.hpp"
#include "test_support.hpp"

namespace pallwyn::runtime {
namespace {

using namespace std::chrono_literals;

// Increments a plain counter across awaits; a second holder would lose increments.
asio::awaitable<void> bump(AsyncMutex& mutex, int& counter, std::atomic<int>& inside,
                           std::atomic<int>& overlaps, int rounds) {
  for (int i = 0; i < rounds; ++i) {
    auto guard = co_await mutex.lock();
    if (inside.fetch_add(1) != 0) ++overlaps;
    const int seen = counter;
    co_await testing::yield();
    counter = seen + 1;
    inside.fetch_sub(1);
  }
}

TEST(AsyncMutex, ExcludesAcrossAwaitsUnderContention) {
  constexpr int kTasks = 16;
  constexpr int kRounds = 200;
  Runtime rt(4, 1);
  AsyncMutex mutex;
  int counter = 0;
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};

  std::vector<std::future<void>> done;
  for (int t = 0; t < kTasks; ++t) {
    done.push_back(asio::co_spawn(rt.executor(), bump(mutex, counter, inside, overlaps, kRounds),
                                  asio::use_future));
  }
  for (auto& d : done) testing::wait_or_die(d, "contending task");

  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_EQ(counter, kTasks * kRounds);
  EXPECT_TRUE(mutex.try_lock());
}

asio::awaitable<void> take_and_record(AsyncMutex& mutex, std::vector<int>& order, int id) {
  auto guard = co_await mutex.lock();
  order.push_back(id);
}

TEST(AsyncMutex, HandsOverInArrivalOrderWithoutBarging) {
  asio::io_context io;
  AsyncMutex mutex;
  std::vector<int> order;
  auto holder = mutex.try_lock();
  ASSERT_TRUE(holder);

  for (int id = 0; id < 5; ++id) {
    asio::co_spawn(io, take_and_record(mutex, order, id), asio::detached);
    io.poll();  // parks this waiter before the next one arrives
  }
  ASSERT_TRUE(order.empty());

  holder->unlock();
  // The lock now belongs to the first waiter even though it has not run yet.
  EXPECT_FALSE(mutex.try_lock());
  io.run();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_TRUE(mutex.try_lock());
}

TEST(AsyncMutex, WaiterResumesOnItsOwnExecutorNotInTheUnlockersStack) {
  asio::io_context waiter_io;
  AsyncMutex mutex;
  auto holder = mutex.try_lock();
  ASSERT_TRUE(holder);

  bool resumed = false;
  bool on_own_executor = false;
  auto waiter = [](AsyncMutex& m, asio::io_context& io, bool& resumed,
                   bool& on_own) -> asio::awaitable<void> {
    auto guard = co_await m.lock();
    resumed = true;
    on_own = io.get_executor().running_in_this_thread();
  };
  asio::co_spawn(waiter_io, waiter(mutex, waiter_io, resumed, on_own_executor), asio::detached);
  waiter_io.poll();

  holder.reset();  // unlocks from this thread, outside any io_context
  EXPECT_FALSE(resumed);
  waiter_io.run();
  EXPECT_TRUE(resumed);
  EXPECT_TRUE(on_own_executor);
}

TEST(AsyncMutex, TimedOutWaiterGetsNothingAndLeavesNoOwnerBehind) {
  asio::io_context io;
  AsyncMutex mutex;
  auto holder = mutex.try_lock();
  ASSERT_TRUE(holder);

  auto try_briefly = [](AsyncMutex& m) -> asio::awaitable<bool> {
    auto got = co_await with_timeout(m.lock(), 0ms);
    co_return got.has_value();
  };
  auto timed_out = asio::co_spawn(io, try_briefly(mutex), asio::use_future);
  io.run();
  EXPECT_FALSE(timed_out.get());

  io.restart();
  std::vector<int> order;
  asio::co_spawn(io, take_and_record(mutex, order, 1), asio::detached);
  io.poll();
  holder.reset();
  io.run();
  EXPECT_EQ(order, std::vector<int>{1});
  EXPECT_TRUE(mutex.try_lock());
}

TEST(AsyncMutex, GuardsMoveAndUnlockOnce) {
  AsyncMutex mutex;
  auto first = mutex.try_lock();
  ASSERT_TRUE(first);
  AsyncMutex::Guard moved = std::move(*first);
  EXPECT_FALSE(*first);
  EXPECT_TRUE(moved);
  first.reset();  // the moved-from guard must not unlock
  EXPECT_FALSE(mutex.try_lock());

  moved.unlock();
  auto second = mutex.try_lock();
  ASSERT_TRUE(second);
  AsyncMutex other;
  auto other_guard = other.try_lock();
  ASSERT_TRUE(other_guard);
  *second = std::move(*other_guard);  // releases `mutex`, now owns `other`
  EXPECT_TRUE(mutex.try_lock());
  EXPECT_FALSE(other.try_lock());
}

}  // namespace
}  // namespace pallwyn::runtime
