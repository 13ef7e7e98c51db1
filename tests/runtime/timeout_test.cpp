#include "runtime/timeout.hpp"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <atomic>
#include <future>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "runtime/runtime.hpp"
#include "test_support.hpp"

namespace pallwyn::runtime {
namespace {

using namespace std::chrono_literals;

// Sleeps, then answers; records how it ended so the tests can see the cancel.
struct Probe {
  std::atomic<bool> ended{false};
  std::atomic<bool> aborted{false};
};

asio::awaitable<int> sleepy_answer(std::chrono::microseconds nap, int answer, Probe& probe) {
  try {
    co_await testing::sleep_for(nap);
  } catch (const std::system_error& e) {
    probe.aborted = e.code() == asio::error::operation_aborted;
    probe.ended = true;
    throw;
  }
  probe.ended = true;
  co_return answer;
}

asio::awaitable<void> sleepy(std::chrono::microseconds nap, Probe& probe) {
  co_await sleepy_answer(nap, 0, probe);
}

TEST(WithTimeout, ResultInTimeIsKept) {
  asio::io_context io;
  Probe probe;
  auto answer =
      asio::co_spawn(io, with_timeout(sleepy_answer(1us, 42, probe), 1h), asio::use_future);
  Probe void_probe;
  auto finished = asio::co_spawn(io, with_timeout(sleepy(1us, void_probe), 1h), asio::use_future);
  io.run();
  EXPECT_EQ(answer.get(), 42);
  EXPECT_TRUE(finished.get());
  EXPECT_FALSE(probe.aborted);
}

TEST(WithTimeout, TimeOutCancelsTheOperationAndWaitsForItsEnd) {
  asio::io_context io;
  Probe probe;
  auto answer = asio::co_spawn(
      io,
      [](Probe& p) -> asio::awaitable<std::optional<int>> {
        auto r = co_await with_timeout(sleepy_answer(std::chrono::hours(1), 42, p), 1ms);
        EXPECT_TRUE(p.ended) << "returned while the operation was still running";
        co_return r;
      }(probe),
      asio::use_future);
  Probe void_probe;
  auto finished = asio::co_spawn(io, with_timeout(sleepy(std::chrono::hours(1), void_probe), 1ms),
                                 asio::use_future);
  io.run();  // returns only because the hour-long sleeps were cancelled
  EXPECT_EQ(answer.get(), std::nullopt);
  EXPECT_TRUE(probe.aborted);
  EXPECT_FALSE(finished.get());
  EXPECT_TRUE(void_probe.aborted);
}

TEST(WithTimeout, MoveOnlyResultsAndErrorsPassThrough) {
  asio::io_context io;
  auto moved = asio::co_spawn(
      io,
      []() -> asio::awaitable<int> {
        auto p = co_await with_timeout(
            []() -> asio::awaitable<std::unique_ptr<int>> { co_return std::make_unique<int>(9); }(),
            1h);
        co_return p&&* p ? **p : -1;
      }(),
      asio::use_future);
  auto thrown = asio::co_spawn(io,
                               with_timeout(
                                   []() -> asio::awaitable<int> {
                                     co_await testing::yield();
                                     throw std::runtime_error("inner");
                                   }(),
                                   1h),
                               asio::use_future);
  auto thrown_void = asio::co_spawn(io,
                                    with_timeout(
                                        []() -> asio::awaitable<void> {
                                          throw std::logic_error("inner void");
                                          co_return;
                                        }(),
                                        1h),
                                    asio::use_future);
  io.run();
  EXPECT_EQ(moved.get(), 9);
  EXPECT_THROW(thrown.get(), std::runtime_error);
  EXPECT_THROW(thrown_void.get(), std::logic_error);
}

// Many races on several threads: whichever side wins, the answer is consistent with what the
// operation did, and the operation has always ended by the time the caller goes on.
TEST(WithTimeout, RacesOnManyThreadsStayConsistent) {
  Runtime rt(4, 1);
  constexpr int kRaces = 300;
  std::vector<std::unique_ptr<Probe>> probes;
  std::vector<std::future<bool>> checks;
  for (int i = 0; i < kRaces; ++i) {
    probes.push_back(std::make_unique<Probe>());
    checks.push_back(asio::co_spawn(
        rt.executor(),
        [](Probe& p, int i) -> asio::awaitable<bool> {
          auto r = co_await with_timeout(sleepy_answer(std::chrono::microseconds(i % 50), i, p),
                                         std::chrono::microseconds((i * 7) % 50));
          if (!p.ended) co_return false;
          if (r) co_return *r == i && !p.aborted;
          co_return p.aborted.load();  // a value, even a late one, would have been kept
        }(*probes.back(), i),
        asio::use_future));
  }
  for (int i = 0; i < kRaces; ++i) {
    EXPECT_TRUE(testing::wait_or_die(checks[i], "race")) << "race " << i;
  }
}

}  // namespace
}  // namespace pallwyn::runtime
