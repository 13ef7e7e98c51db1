#include "terminal/output_batch.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pallwyn::terminal {
namespace {

using namespace std::chrono_literals;
using Clock = OutputBatch::Clock;

struct Recorder {
  std::vector<std::string> sent;
  OutputBatch batch{
      [this](std::span<const std::uint8_t> b) { sent.emplace_back(b.begin(), b.end()); }};
  void add(std::string_view s, Clock::time_point at) {
    batch.add(std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()), at);
  }
};

const Clock::time_point t0 = Clock::now();

TEST(OutputBatch, OutputAfterAQuietSpellGoesAtOnce) {
  Recorder r;
  r.add("ec", t0);
  r.add("ho", t0);  // read in two pieces, both ready before the source ran dry
  EXPECT_TRUE(r.sent.empty());
  EXPECT_FALSE(r.batch.settle(t0));
  EXPECT_EQ(r.sent, std::vector<std::string>{"echo"});
  // The next key, a flush delay later, is just as quiet.
  r.add("x", t0 + kFlushDelay);
  EXPECT_FALSE(r.batch.settle(t0 + kFlushDelay));
  EXPECT_EQ(r.sent, (std::vector<std::string>{"echo", "x"}));
}

TEST(OutputBatch, AFloodIsJoinedUntilItsBatchIsDueOrFull) {
  Recorder r;
  r.add("first", t0);
  r.batch.settle(t0);
  // Output that follows a send within the delay is held until the delay after it began.
  r.add("a", t0 + 1ms);
  EXPECT_TRUE(r.batch.settle(t0 + 1ms));
  r.add("b", t0 + 5ms);
  EXPECT_TRUE(r.batch.settle(t0 + 5ms));
  EXPECT_EQ(r.batch.deadline(), t0 + 1ms + kFlushDelay);
  EXPECT_FALSE(r.batch.settle(r.batch.deadline()));
  EXPECT_EQ(r.sent, (std::vector<std::string>{"first", "ab"}));

  // A full batch goes at once, and no message is larger than kBatchBytes.
  const auto at = t0 + 14ms;
  r.add(std::string(kBatchBytes + 10, 'z'), at);
  ASSERT_EQ(r.sent.size(), 3u);
  EXPECT_EQ(r.sent[2].size(), kBatchBytes);
  EXPECT_EQ(r.batch.size(), 10u);
  EXPECT_EQ(r.batch.room(), kBatchBytes - 10);
  EXPECT_TRUE(r.batch.settle(at));  // just sent: the rest of the flood waits
  r.batch.flush(at + 1ms);
  EXPECT_EQ(r.sent.back(), std::string(10, 'z'));
  EXPECT_FALSE(r.batch.open());
  r.batch.flush(at + 2ms);  // nothing open: nothing sent
  EXPECT_EQ(r.sent.size(), 4u);
}

}  // namespace
}  // namespace pallwyn::terminal
