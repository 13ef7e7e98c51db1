#include "runtime/cancellation.hpp"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "runtime/runtime.hpp"
#include "runtime/timeout.hpp"
#include "test_support.hpp"

namespace pallwyn::runtime {
namespace {

using namespace std::chrono_literals;

TEST(CancellationToken, CancelReachesDescendantsButNotAncestors) {
  struct Case {
    const char* name;
    int cancel_level;  // 0 root, 1 child, 2 grandchild
    bool expected[3];
  };
  const Case cases[] = {
      {"root", 0, {true, true, true}},
      {"child", 1, {false, true, true}},
      {"grandchild", 2, {false, false, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CancellationToken root;
    auto child = root.child();
    auto grandchild = child.child();
    CancellationToken chain[3] = {root, child, grandchild};
    auto sibling = root.child();
    chain[c.cancel_level].cancel();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(chain[i].is_cancelled(), c.expected[i]) << i;
    EXPECT_EQ(sibling.is_cancelled(), c.cancel_level == 0);
  }
}

TEST(CancellationToken, ChildOfACancelledTokenStartsCancelled) {
  CancellationToken root;
  root.cancel();
  EXPECT_TRUE(root.child().is_cancelled());
  EXPECT_TRUE(root.child().child().is_cancelled());
}

TEST(CancellationToken, ChildOutlivesItsParentHandle) {
  CancellationToken child;
  {
    CancellationToken root;
    child = root.child();
    root.cancel();
  }
  EXPECT_TRUE(child.is_cancelled());
  CancellationToken orphan = CancellationToken().child();
  EXPECT_FALSE(orphan.is_cancelled());
  orphan.cancel();
  EXPECT_TRUE(orphan.is_cancelled());
}

TEST(CancellationToken, CallbacksRunOnceAndAtOnceWhenLate) {
  CancellationToken token;
  int early = 0;
  int dropped = 0;
  auto reg = token.on_cancel([&] { ++early; });
  {
    auto gone = token.on_cancel([&] { ++dropped; });
  }
  auto child_reg = token.child().on_cancel([&] { ++early; });  // child handle already gone
  token.cancel();
  token.cancel();
  EXPECT_EQ(early, 2);
  EXPECT_EQ(dropped, 0);

  int late = 0;
  auto late_reg = token.on_cancel([&] { ++late; });
  EXPECT_EQ(late, 1);
}

asio::awaitable<bool> await_cancel(CancellationToken token) {
  co_await token.cancelled();
  co_return token.is_cancelled();
}

TEST(CancellationToken, AwaitResumesWhenCancelledBeforeOrDuring) {
  Runtime rt(4, 1);
  CancellationToken before;
  before.cancel();
  EXPECT_TRUE(testing::block_on(rt.executor(), await_cancel(before)));

  // Cancelled from another thread while parked, or while still arriving: never missed.
  for (int round = 0; round < 200; ++round) {
    CancellationToken root;
    auto child = root.child();
    auto waiting = asio::co_spawn(rt.executor(), await_cancel(child), asio::use_future);
    std::thread canceller([root] { root.cancel(); });
    EXPECT_TRUE(testing::wait_or_die(waiting, "await of a cancelled token"));
    canceller.join();
  }
}

TEST(CancellationToken, AwaitCanBeAbandonedByATimeOut) {
  asio::io_context io;
  CancellationToken token;
  auto timed = asio::co_spawn(
      io,
      [](CancellationToken t) -> asio::awaitable<bool> {
        co_return co_await with_timeout(t.cancelled(), 0ms);
      }(token),
      asio::use_future);
  io.run();
  EXPECT_FALSE(timed.get());
  EXPECT_FALSE(token.is_cancelled());
  token.cancel();  // the abandoned waiter is gone; nothing to wake
  io.restart();
  EXPECT_EQ(io.run(), 0u);
}

}  // namespace
}  // namespace pallwyn::runtime
