// A flood of idle connections on the MCP port, as another local account can open: the program
// keeps its descriptors, a request with the token is still answered, and the accepting does not
// spin on a worker.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "files/local.hpp"
#include "harness/flood.hpp"
#include "harness/temp_dir.hpp"
#include "mcp/mcp_env.hpp"

namespace pallwyn::mcp::test {
namespace {

using namespace std::chrono_literals;
using pallwyn::test::DescriptorLimit;
using pallwyn::test::Flooder;
using pallwyn::test::HeldDescriptors;
using pallwyn::test::open_descriptors;

// A ping with the token, tried until it is answered (the server may be pausing).
bool ping_answered(const McpEnv& env, std::uint16_t port) {
  const std::string request = post("/mcp", R"({"jsonrpc":"2.0","id":1,"method":"ping"})",
                                   {"Authorization: Bearer " + env.token()});
  for (int attempt = 0; attempt < 100; ++attempt) {
    {
      RawClient client(port);
      client.send(request);
      if (client.read().status == 200) return true;
    }
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

bool file_saved(const pallwyn::test::TempDir& dir, const std::string& name) {
  const auto path = dir / name;
  if (!files::save_text_file(path, "kept")) return false;
  return pallwyn::test::read_file(path) == "kept";
}

TEST(McpListenerFlood, IdleConnectionsLeaveDescriptorsAndTheTokenHoldersRequest) {
  McpEnv env;
  env.start();
  const std::uint16_t port = env.port();
  env.token();  // read before the limit is lowered
  pallwyn::test::TempDir dir;
  Flooder flooder(port, 1500);
  ASSERT_TRUE(flooder.started());
  // Room for the test's own work and not for 1,500 connections.
  DescriptorLimit limit(static_cast<rlim_t>(open_descriptors() + 300));
  ASSERT_TRUE(limit.ok());
  ASSERT_TRUE(flooder.flood());

  EXPECT_TRUE(ping_answered(env, port));
  EXPECT_TRUE(file_saved(dir, "during-flood.txt"));
  EXPECT_LT(pallwyn::test::busy_share_over_a_second("pw-worker"), 0.25);
}

TEST(McpListenerFlood, AcceptingPausesWhenTooFewDescriptorsAreLeft) {
  McpEnv env;
  env.start();
  const std::uint16_t port = env.port();
  pallwyn::test::TempDir dir;
  Flooder flooder(port, 50);
  ASSERT_TRUE(flooder.started());
  DescriptorLimit limit(static_cast<rlim_t>(open_descriptors() + 200));
  ASSERT_TRUE(limit.ok());
  // Everything but a few descriptors taken by the program's own work.
  HeldDescriptors held(8);
  ASSERT_TRUE(flooder.flood());

  // The queued connections are not taken at the cost of the last descriptors, nor retried in
  // a loop.
  EXPECT_LT(pallwyn::test::busy_share_over_a_second("pw-worker"), 0.25);
  EXPECT_TRUE(file_saved(dir, "short-of-descriptors.txt"));

  held.release();
  EXPECT_TRUE(ping_answered(env, port));
}

// Another account connecting as fast as it can, idle and with a request begun: every request of
// the token holder is answered at its first try, and the connections cost no descriptors.
TEST(McpListenerFlood, AnotherAccountsFloodCostsTheTokenHolderNoRequest) {
  McpEnv env;
  env.start();
  const std::uint16_t port = env.port();
  const std::string request = post("/mcp", R"({"jsonrpc":"2.0","id":1,"method":"ping"})",
                                   {"Authorization: Bearer " + env.token()});
  const int before = open_descriptors();
  pallwyn::test::ForeignFlood flood({port});
  if (!flood.started()) GTEST_SKIP() << "needs root to connect as another account";
  ASSERT_TRUE(flood.reached(5000));
  int answered = 0, most_descriptors = 0;
  for (int i = 0; i < 40; ++i) {
    RawClient client(port);
    client.send(request);
    answered += client.read().status == 200;
    most_descriptors = std::max(most_descriptors, open_descriptors());
  }
  EXPECT_EQ(answered, 40);
  EXPECT_GT(flood.connections_made(), 5000u);
  EXPECT_LT(most_descriptors, before + 40) << "descriptors held during the flood";
}

// A start while the server runs (each new page of the window makes one) listens on the same
// port again, also while another account floods it: the old listener is gone before the new
// one binds.
TEST(McpListenerFlood, ARestartListensAgainWhileAnotherAccountFloods) {
  McpEnv env;
  env.start();
  const std::uint16_t port = env.port();
  pallwyn::test::ForeignFlood flood({port});
  if (!flood.started()) GTEST_SKIP() << "needs root to connect as another account";
  ASSERT_TRUE(flood.reached(2000));
  int listening = 0;
  for (int i = 0; i < 30; ++i) {
    auto started = env.t.run(mcp_start(env.t.app, port, kTools, "Instruções de teste"));
    if (!started) {
      ADD_FAILURE() << "restart " << i << ": " << display_app_error(started.error());
      continue;
    }
    listening += ping_answered(env, port);
  }
  EXPECT_EQ(listening, 30);
}

}  // namespace
}  // namespace pallwyn::mcp::test
