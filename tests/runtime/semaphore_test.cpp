#include "runtime/semaphore.hpp"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <atomic>
#include <future>
#include <system_error>
#include <vector>

#include "runtime/runtime.hpp"
#include "runtime/timeout.hpp"
#include "test_support.hpp"

namespace pallwyn::runtime {
namespace {

using namespace std::chrono_literals;

asio::awaitable<void> hold_a_while(Semaphore& sem, std::atomic<int>& inside,
                                   std::atomic<int>& most) {
  auto permit = co_await sem.acquire();
  const int now = inside.fetch_add(1) + 1;
  int seen = most.load();
  while (now > seen && !most.compare_exchange_weak(seen, now)) {
  }
  for (int i = 0; i < 3; ++i) co_await testing::yield();
  inside.fetch_sub(1);
}

TEST(Semaphore, NeverLetsMoreHoldersInThanPermits) {
  constexpr int kPermits = 3;
  Runtime rt(4, 1);
  Semaphore sem(kPermits);
  std::atomic<int> inside{0};
  std::atomic<int> most{0};
  std::vector<std::future<void>> tasks;
  for (int i = 0; i < 40; ++i) {
    tasks.push_back(
        asio::co_spawn(rt.executor(), hold_a_while(sem, inside, most), asio::use_future));
  }
  for (auto& t : tasks) testing::wait_or_die(t, "permit holder");
  EXPECT_LE(most.load(), kPermits);
  EXPECT_GE(most.load(), 1);
  EXPECT_EQ(sem.available(), static_cast<std::size_t>(kPermits));
}

asio::awaitable<void> acquire_and_record(Semaphore& sem, std::vector<int>& order,
                                         std::vector<Semaphore::Permit>& kept, int id) {
  kept.push_back(co_await sem.acquire());
  order.push_back(id);
}

TEST(Semaphore, PermitsGoToWaitersInArrivalOrder) {
  asio::io_context io;
  Semaphore sem(0);
  std::vector<int> order;
  std::vector<Semaphore::Permit> kept;
  for (int id = 0; id < 4; ++id) {
    asio::co_spawn(io, acquire_and_record(sem, order, kept, id), asio::detached);
    io.poll();
  }
  sem.add_permits(2);
  EXPECT_FALSE(sem.try_acquire());  // waiters come first
  io.poll();
  EXPECT_EQ(order, (std::vector<int>{0, 1}));

  kept.front().release();  // passes straight to waiter 2
  EXPECT_EQ(sem.available(), 0u);
  io.poll();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));

  sem.add_permits(3);  // one to waiter 3, two left over
  io.run();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(sem.available(), 2u);
}

asio::awaitable<std::error_code> acquire_error(Semaphore& sem) {
  try {
    auto permit = co_await sem.acquire();
    co_return std::error_code{};
  } catch (const std::system_error& e) {
    co_return e.code();
  }
}

TEST(Semaphore, CloseFailsWaitersAndLaterAcquires) {
  asio::io_context io;
  Semaphore sem(1);
  auto held = sem.try_acquire();
  ASSERT_TRUE(held);
  auto waiting = asio::co_spawn(io, acquire_error(sem), asio::use_future);
  io.poll();

  sem.close();
  io.run();
  EXPECT_EQ(waiting.get(), asio::error::shut_down);

  io.restart();
  auto later = asio::co_spawn(io, acquire_error(sem), asio::use_future);
  io.run();
  EXPECT_EQ(later.get(), asio::error::shut_down);
  EXPECT_FALSE(sem.try_acquire());
  held.reset();  // a permit from before the close is still given back quietly
  EXPECT_FALSE(sem.try_acquire());
}

TEST(Semaphore, TimedOutAcquireTakesNoPermit) {
  asio::io_context io;
  Semaphore sem(0);
  auto timed = asio::co_spawn(
      io,
      [](Semaphore& s) -> asio::awaitable<bool> {
        co_return (co_await with_timeout(s.acquire(), 0ms)).has_value();
      }(sem),
      asio::use_future);
  io.run();
  EXPECT_FALSE(timed.get());
  sem.add_permits(1);
  EXPECT_EQ(sem.available(), 1u);
  EXPECT_TRUE(sem.try_acquire());
}

}  // namespace
}  // namespace pallwyn::runtime
