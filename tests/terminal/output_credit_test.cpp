#include "terminal/output_credit.hpp"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <atomic>
#include <chrono>
#include <thread>

namespace pallwyn::terminal {
namespace {

using namespace std::chrono_literals;

TEST(OutputCredit, TheWindowCountsWhatThePageHasNotAcknowledged) {
  struct Case {
    const char* what;
    std::size_t sent;
    std::uint64_t acknowledged;  // 0: none
    bool room;
  };
  const Case cases[] = {
      {"nothing sent", 0, 0, true},
      {"just under the window", 99, 0, true},
      {"a full window", 100, 0, false},
      {"past it", 250, 0, false},
      {"acknowledged back under it", 250, 151, true},
      {"acknowledged, still a window out", 250, 150, false},
      {"a total past what was sent counts as all of it", 250, 1'000'000, true},
  };
  for (const auto& c : cases) {
    OutputCredit credit(100, 10s);
    credit.sent(c.sent);
    if (c.acknowledged) credit.acknowledged(c.acknowledged);
    EXPECT_EQ(credit.has_room(), c.room) << c.what;
  }
}

TEST(OutputCredit, AnOlderSmallerTotalDoesNotTakeBackAcknowledgedOutput) {
  OutputCredit credit(100, 10s);
  credit.sent(300);
  credit.acknowledged(250);
  credit.acknowledged(10);  // arrived late
  EXPECT_TRUE(credit.has_room());
  // A total past what was sent does not lend credit for later output either.
  OutputCredit ahead(100, 10s);
  ahead.acknowledged(1000);
  ahead.sent(100);
  EXPECT_FALSE(ahead.has_room());
}

TEST(OutputCredit, AWaitingReaderGoesOnAtAnAcknowledgementOrTheEnd) {
  for (const bool by_close : {false, true}) {
    OutputCredit credit(100, 10s);
    credit.sent(100);
    asio::io_context io;
    std::atomic<bool> async_done{false}, thread_done{false};
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
          co_await credit.room();
          async_done = true;
        },
        [](std::exception_ptr) {});
    std::thread runner([&] { io.run(); });
    std::thread blocking([&] {
      credit.wait_room();
      thread_done = true;
    });
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(async_done) << by_close;
    EXPECT_FALSE(thread_done) << by_close;
    const auto woken = std::chrono::steady_clock::now();
    if (by_close) {
      credit.close();
    } else {
      credit.acknowledged(50);
    }
    runner.join();
    blocking.join();
    EXPECT_TRUE(async_done && thread_done) << by_close;
    // Woken, not found by the next look round.
    EXPECT_LT(std::chrono::steady_clock::now() - woken, 90ms) << by_close;
  }
}

TEST(OutputCredit, APageThatStopsAcknowledgingHoldsTheReaderOnlyUntilTheStallLimit) {
  OutputCredit credit(100, 300ms);
  credit.sent(100);
  const auto t0 = std::chrono::steady_clock::now();
  credit.wait_room();
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 300ms);
  // Given up on: the window no longer applies ...
  credit.sent(1000);
  EXPECT_TRUE(credit.has_room());
  // ... until the page answers again.
  credit.acknowledged(200);
  EXPECT_FALSE(credit.has_room());
}

}  // namespace
}  // namespace pallwyn::terminal
