// "mcp.json" does not outlive its server: the exit signals remove it, a file left by a crash goes
// at the next start, and the token it held is replaced.
#include "mcp/file_lifetime.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "harness/temp_dir.hpp"
#include "mcp/config.hpp"
#include "mcp/mcp_env.hpp"

namespace pallwyn::mcp::test {
namespace {

namespace fs = std::filesystem;

// A loopback port nothing listens on now.
std::uint16_t unused_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
  ::close(fd);
  return ntohs(a.sin_port);
}

TEST(McpFileLifetime, TheExitSignalsTakeTheFileWithThem) {
  struct Case {
    int signal;
    bool written;  // this process's server has the file written
    bool ignored;  // the signal was ignored when the program started (nohup)
    bool file_stays;
  } cases[] = {
      {SIGTERM, true, false, false}, {SIGINT, true, false, false}, {SIGHUP, true, false, false},
      {SIGTERM, false, false, true}, {SIGHUP, true, true, true},
  };
  for (const auto& c : cases) {
    pallwyn::test::TempDir dir;
    const auto file = dir / "mcp.json";
    pallwyn::test::write_file(file, R"({"port":1,"token":"t"})");
    const pid_t child = ::fork();
    if (child == 0) {
      if (c.ignored) ::signal(c.signal, SIG_IGN);
      install_mcp_file_cleanup(file);
      note_mcp_file_written(c.written);
      ::raise(c.signal);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (c.ignored) {
      EXPECT_TRUE(WIFEXITED(status)) << c.signal;
    } else {
      // Ended by the signal, as without the clean-up.
      ASSERT_TRUE(WIFSIGNALED(status)) << c.signal;
      EXPECT_EQ(WTERMSIG(status), c.signal);
    }
    EXPECT_EQ(fs::exists(file), c.file_stays) << c.signal << " " << c.written;
  }
}

TEST(McpFileLifetime, AFileLeftByAGoneServerIsRemovedAndItsTokenReplaced) {
  McpEnv env;
  env.start();
  const fs::path dir = env.t.app->state->data_dir;
  const std::string first = env.token();
  // A live server of ours holds its port: the file stays.
  clear_stale_mcp_file(dir);
  EXPECT_TRUE(fs::exists(dir / "mcp.json"));
  EXPECT_FALSE(token_was_exposed(dir));

  // As a crash leaves it: the file, and nothing of ours on its port.
  mcp_stop_server(env.t.app);
  ASSERT_TRUE(write_mcp_json(dir / "mcp.json", unused_port(), first));
  clear_stale_mcp_file(dir);
  EXPECT_FALSE(fs::exists(dir / "mcp.json"));
  EXPECT_TRUE(token_was_exposed(dir));

  // The next start makes a new token; the starts after it keep that one, so the clients set
  // up with it go on working.
  env.start();
  const std::string second = env.token();
  EXPECT_NE(second, first);
  EXPECT_FALSE(token_was_exposed(dir));
  env.start();
  EXPECT_EQ(env.token(), second);
}

}  // namespace
}  // namespace pallwyn::mcp::test
