// The owner's whole round in the real window while another account floods every loopback port
// the program listens on: the page is loaded again, its call connection and channels open, the
// vault is unlocked with the password typed on the lock screen, an SSH tab to a local sshd shows
// what its shell prints, and the owner's MCP client has every request answered; the program's
// descriptors stay bounded. Each round's times are printed, flooded and calm rounds in turn
// (bench/flood_round_bench.cpp gives them as figures).
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

#include "harness/flood.hpp"
#include "harness/owner_round.hpp"

namespace pallwyn::test {
namespace {

using namespace owner_round;

constexpr int kFloodedRounds = 10;

TEST(FloodEndToEnd, TheOwnersRoundHoldsWhileAnotherAccountFloodsEveryLoopbackPort) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another account";
  if (::getpwnam("nobody") == nullptr) GTEST_SKIP() << "no account \"nobody\"";
  Rig rig;
  ASSERT_DONE(rig.prepare());
  const auto ports = rig.ports();
  std::printf("flooded: %s (the driver's %u left out); MCP %u\n", ports_text(ports).c_str(),
              rig.driver_port(), rig.mcp_port());
  ASSERT_NE(std::find(ports.begin(), ports.end(), rig.mcp_port()), ports.end())
      << "the MCP server is not listening";
  ASSERT_GE(ports.size(), 2u) << "the byte port is not listening";

  ForeignFlood flood(ports, {.keep = 256, .drippers = 64});
  ASSERT_TRUE(flood.started());
  ASSERT_TRUE(flood.reached(5000));
  flood.pause();
  const Rounds r = run_rounds(rig, flood, kFloodedRounds);
  for (const auto& failure : r.failures) ADD_FAILURE() << failure;

  std::string load;
  std::getline(std::ifstream("/proc/loadavg"), load);
  std::printf(
      "round (reload to output) flooded: median %.3f s, max %.3f s; calm: median %.3f s, max "
      "%.3f s; flood made %llu connections, %llu drips; descriptors %d → at most %d; load %s\n",
      median(r.flooded), largest(r.flooded), median(r.calm), largest(r.calm),
      static_cast<unsigned long long>(flood.connections_made()),
      static_cast<unsigned long long>(flood.drips_sent()), r.descriptors_before, r.most_descriptors,
      load.c_str());

  EXPECT_EQ(r.flooded_done, kFloodedRounds);
  EXPECT_EQ(r.mcp_answered, r.mcp_asked);
  // The gate closes another account's connection as it is accepted, so the flood holds at most
  // one descriptor per listener at a time; the rest is the owner's own round (the call
  // connection, the channels, the SSH socket and the session's pipes, an MCP connection), which
  // a reload ends and starts again.
  EXPECT_LT(r.most_descriptors, r.descriptors_before + 40) << "descriptors held during the flood";
  rig.page().request_exit();
}

}  // namespace
}  // namespace pallwyn::test
