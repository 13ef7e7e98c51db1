// Session lookup without any server: identifiers that have no SSH connection behind them.
#include "files/session.hpp"

#include <gtest/gtest.h>

#include "app/state.hpp"
#include "harness/test_app.hpp"
#include "terminal/session.hpp"

namespace pallwyn::files {
namespace {

TEST(FileSessions, TerminalsWithoutAnSshConnectionHaveNoFileSession) {
  test::TestApp t;
  // A local shell, telnet or serial terminal: registered, but without a connection.
  terminal::register_terminal(*t.app->state, "local", std::make_shared<TerminalSession>());
  for (const char* id : {"local", "unknown"}) {
    auto r = t.run(find_file_session(t.app, id));
    ASSERT_FALSE(r) << id;
    EXPECT_EQ(error_text(r.error()), "sessão não encontrada ou já encerrada");
  }
  EXPECT_TRUE(t.app->state->file_sessions.empty());
}

}  // namespace
}  // namespace pallwyn::files
