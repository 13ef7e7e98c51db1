// An SSH terminal's connection lent to the file browser of its id, without a server.
#include "connect/sessions.hpp"

#include <gtest/gtest.h>

#include "harness/test_app.hpp"

namespace pallwyn::connect {
namespace {

// A connection object whose session never reached a server.
ssh::SshConnectionPtr unconnected(const AppHandle& app) {
  auto core = std::make_shared<ssh::SessionCore>(app->runtime, ssh::SessionPtr(ssh_new()));
  return std::make_shared<ssh::SshConnection>(std::make_shared<ssh::SessionLife>(core),
                                              std::make_shared<ssh::RemoteForwards>(), "127.0.0.1",
                                              22);
}

TEST(TerminalConnections, OnlyTheLenderTakesItsConnectionBack) {
  test::TestApp t;
  AppState& state = *t.app->state;
  auto first = unconnected(t.app);
  auto second = unconnected(t.app);
  EXPECT_EQ(lent_terminal_connection(state, "t"), nullptr);
  lend_terminal_connection(state, "t", first);
  EXPECT_EQ(lent_terminal_connection(state, "t"), first);
  EXPECT_EQ(lent_terminal_connection(state, "other"), nullptr);
  // A new terminal under the same id replaces the loan; the old one ending leaves it alone.
  lend_terminal_connection(state, "t", second);
  t.run(return_terminal_connection(t.app, "t", first));
  EXPECT_EQ(lent_terminal_connection(state, "t"), second);
  t.run(return_terminal_connection(t.app, "t", second));
  EXPECT_EQ(lent_terminal_connection(state, "t"), nullptr);
}

// A connection dropped once the runtime has stopped leaves its disconnect queued on the
// session's loop, as at the program's end; that work must not keep the runtime alive.
TEST(TerminalConnections, ADisconnectLeftQueuedByAStoppedRuntimeLetsTheRuntimeGo) {
  std::weak_ptr<runtime::Runtime> gone;
  {
    test::TestApp t;
    gone = t.app->runtime;
    auto connection = unconnected(t.app);
    t.app->runtime->shutdown();
    connection.reset();
  }
  EXPECT_TRUE(gone.expired());
}

}  // namespace
}  // namespace pallwyn::connect
