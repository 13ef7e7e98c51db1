#include "runtime/oneshot.hpp"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "runtime/runtime.hpp"
#include "test_support.hpp"

namespace pallwyn::runtime {
namespace {

using namespace std::chrono_literals;
using Shot = OneShot<std::string>;

asio::awaitable<std::optional<std::string>> wait_on(std::shared_ptr<Shot> shot,
                                                    std::chrono::milliseconds limit) {
  co_return co_await shot->wait(limit);
}

TEST(OneShot, FirstValueWins) {
  Shot shot;
  EXPECT_TRUE(shot.set("first"));
  EXPECT_FALSE(shot.set("second"));
  EXPECT_EQ(shot.wait_blocking(0ms), "first");
  EXPECT_FALSE(shot.set("third"));  // delivered already
  EXPECT_EQ(shot.wait_blocking(0ms), std::nullopt);

  Shot closed;
  closed.close();
  EXPECT_FALSE(closed.set("late"));
}

// What a coroutine's wait yields, for each order of events around it.
TEST(OneShot, WaitOutcomes) {
  struct Case {
    const char* name;
    std::function<void(Shot&)> before;  // before the wait starts
    std::function<void(Shot&)> during;  // while it is parked
    std::chrono::milliseconds limit;
    std::optional<std::string> expected;
  };
  const auto set_v = [](Shot& s) { s.set("v"); };
  const auto close = [](Shot& s) { s.close(); };
  const auto nothing = [](Shot&) {};
  const std::vector<Case> cases = {
      {"set before", set_v, nothing, 1h, "v"},
      {"set while waiting", nothing, set_v, 1h, "v"},
      {"closed while waiting", nothing, close, 1h, std::nullopt},
      {"closed before", close, nothing, 1h, std::nullopt},
      {"set, then closed",
       [](Shot& s) {
         s.set("v");
         s.close();
       },
       nothing, 1h, "v"},
      {"nothing comes", nothing, nothing, 0ms, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    asio::io_context io;
    auto shot = std::make_shared<Shot>();
    c.before(*shot);
    auto result = asio::co_spawn(io, wait_on(shot, c.limit), asio::use_future);
    io.poll();
    c.during(*shot);
    io.run();
    EXPECT_EQ(result.get(), c.expected);
  }
}

TEST(OneShot, ValueSetAfterATimeOutWaitsForTheNextWait) {
  asio::io_context io;
  auto shot = std::make_shared<Shot>();
  auto first = asio::co_spawn(io, wait_on(shot, 0ms), asio::use_future);
  io.run();
  EXPECT_EQ(first.get(), std::nullopt);

  EXPECT_TRUE(shot->set("late"));
  io.restart();
  auto second = asio::co_spawn(io, wait_on(shot, 1h), asio::use_future);
  io.run();
  EXPECT_EQ(second.get(), "late");
}

TEST(OneShot, OnlyOneOfSeveralWaitersGetsTheValue) {
  asio::io_context io;
  auto shot = std::make_shared<Shot>();
  std::vector<std::future<std::optional<std::string>>> waits;
  for (int i = 0; i < 3; ++i) {
    waits.push_back(asio::co_spawn(io, wait_on(shot, 1h), asio::use_future));
    io.poll();
  }
  shot->set("v");
  io.run();
  EXPECT_EQ(waits[0].get(), "v");
  EXPECT_EQ(waits[1].get(), std::nullopt);
  EXPECT_EQ(waits[2].get(), std::nullopt);
}

// A value set just as the wait times out is delivered exactly once: by that wait or the next.
TEST(OneShot, TimeOutRacingTheValueNeverLosesIt) {
  Runtime rt(4, 1);
  for (int round = 0; round < 300; ++round) {
    auto shot = std::make_shared<OneShot<int>>();
    auto waited = asio::co_spawn(
        rt.executor(),
        [](std::shared_ptr<OneShot<int>> s, int r) -> asio::awaitable<std::optional<int>> {
          co_return co_await s->wait(std::chrono::milliseconds(r % 2));
        }(shot, round),
        asio::use_future);
    std::thread setter([&] { EXPECT_TRUE(shot->set(round)); });
    auto got = testing::wait_or_die(waited, "timed wait");
    setter.join();
    if (got) {
      EXPECT_EQ(*got, round);
      EXPECT_EQ(shot->wait_blocking(0ms), std::nullopt) << "delivered twice";
    } else {
      EXPECT_EQ(shot->wait_blocking(1h), round) << "lost in round " << round;
    }
  }
}

TEST(OneShot, BlockingWaitIsWokenBySetAndByClose) {
  Runtime rt(2, 1);
  auto shot = std::make_shared<Shot>();
  auto blocked = std::async(std::launch::async, [shot] { return shot->wait_blocking(1h); });
  rt.spawn([](std::shared_ptr<Shot> s) -> asio::awaitable<void> {
    co_await testing::yield();
    s->set("from a task");
  }(shot));
  EXPECT_EQ(testing::wait_or_die(blocked, "blocking wait for a value"), "from a task");

  auto never_set = std::make_shared<Shot>();
  auto closed =
      std::async(std::launch::async, [never_set] { return never_set->wait_blocking(1h); });
  never_set->close();
  EXPECT_EQ(testing::wait_or_die(closed, "blocking wait for close"), std::nullopt);
  EXPECT_EQ(Shot().wait_blocking(1ms), std::nullopt);
}

}  // namespace
}  // namespace pallwyn::runtime
