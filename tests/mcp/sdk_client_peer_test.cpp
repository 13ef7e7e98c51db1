// The official MCP SDK client (npm @modelcontextprotocol/sdk, tests/mcp_client) as the real
// peer: over HTTP with the bearer token, and over stdio through `pallwyn --mcp-stdio` with a
// fixture data folder. Also the bridge's own answers, driven line by line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "ai/provider_stub.hpp"
#include "harness/build_paths.hpp"
#include "harness/loopback.hpp"
#include "harness/temp_dir.hpp"
#include "mcp/config.hpp"
#include "mcp/mcp_env.hpp"
#include "mcp/stdio_bridge.hpp"

namespace pallwyn::mcp::test {
namespace {

const std::string kClient = pallwyn::test::source_dir() + "/tests/mcp_client/client.mjs";

// Runs the SDK client and gives the JSON line it printed.
Json run_client(const std::vector<std::string>& args) {
  std::string command = "node '" + kClient + "'";
  for (const auto& a : args) command += " '" + a + "'";
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return {{"error", "node did not start"}};
  std::string out;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  ::pclose(p);
  Json parsed = Json::parse(out, nullptr, false);
  if (parsed.is_discarded()) return {{"error", "not JSON: " + out}};
  return parsed;
}

void expect_session(const Json& got) {
  ASSERT_FALSE(got.contains("error")) << got.dump();
  EXPECT_EQ(got["server"]["name"], "pallwyn");
  EXPECT_EQ(got["server"]["version"], "0.16.0");
  EXPECT_TRUE(got["capabilities"].contains("tools"));
  EXPECT_EQ(got["instructions"], "Instruções de teste");
  ASSERT_EQ(got["tools"].size(), 1u);
  EXPECT_EQ(got["tools"][0]["name"], "echo");
  EXPECT_EQ(got["call"]["content"][0]["text"], R"(echo {"v":[1,"dois"]})");
  EXPECT_EQ(got["call"]["isError"], false);
  EXPECT_EQ(got["ping"], Json::object());
}

TEST(McpSdkPeer, OverHttpWithTheBearerToken) {
  McpEnv env;
  env.start();
  env.answer_calls();
  const std::string url = "http://127.0.0.1:" + std::to_string(env.port()) + "/mcp";
  expect_session(run_client({"http", url, env.token(), "echo", R"({"v":[1,"dois"]})"}));
  EXPECT_EQ(status_copy().client, "sdk-peer");
  // A token the server does not hold gets nowhere.
  auto refused = run_client({"http", url, std::string(64, 'f'), "echo", "{}"});
  EXPECT_TRUE(refused.contains("error")) << refused.dump();
}

TEST(McpSdkPeer, OverStdioThroughTheBridge) {
  McpEnv env;
  env.start();
  env.answer_calls();
  pallwyn::test::TempDir fixture;
  const auto dir = fixture.path() / "com.pallwyn.app";
  std::filesystem::create_directories(dir);
  std::filesystem::copy_file(env.t.app->state->data_dir / "mcp.json", dir / "mcp.json");
  expect_session(run_client({"stdio", pallwyn::test::program_path(), fixture.path().string(),
                             "echo", R"({"v":[1,"dois"]})"}));
}

// `pallwyn --mcp-stdio` with pipes on both ends.
class Bridge {
 public:
  explicit Bridge(const std::filesystem::path& xdg_data_home) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe";
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::setenv("XDG_DATA_HOME", xdg_data_home.c_str(), 1);
      ::execl(pallwyn::test::program_path().c_str(), pallwyn::test::program_path().c_str(),
              "--mcp-stdio", nullptr);
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    in_ = in[1];
    out_ = out[0];
  }
  ~Bridge() {
    close_input();
    ::close(out_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  void send(std::string_view bytes) { static_cast<void>(::write(in_, bytes.data(), bytes.size())); }
  void close_input() {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
  }
  // Everything written until the bridge ends.
  std::string rest() {
    std::string all;
    char buf[4096];
    for (ssize_t n; (n = ::read(out_, buf, sizeof buf)) > 0;)
      all.append(buf, static_cast<std::size_t>(n));
    return all;
  }
  // One line, waiting as long as the guard allows.
  std::string line() {
    std::string l;
    char c;
    while (::read(out_, &c, 1) == 1 && c != '\n') l.push_back(c);
    return l;
  }
  int exit_status() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
};

TEST(McpStdioBridge, AnswersLineByLineAndFollowsTheFile) {
  const std::string not_running =
      "O Pallwyn não está aberto ou o servidor MCP está desligado (Configurações → IA → "
      "Servidor MCP).";
  pallwyn::test::TempDir fixture;
  const auto dir = fixture.path() / "com.pallwyn.app";
  std::filesystem::create_directories(dir);
  {
    // No file: every request with an id is told, its id echoed with its type.
    Bridge b(fixture.path());
    b.send("{\"jsonrpc\":\"2.0\",\"id\":\"x\",\"method\":\"ping\"}\r\n   \n");
    b.send("not json\n{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n");
    b.send("{\"jsonrpc\":\"2.0\",\"id\":null,\"method\":\"ping\"}\n");
    b.close_input();
    const std::string all = b.rest();
    EXPECT_NE(all.find(R"({"jsonrpc":"2.0","id":"x","error":{"code":-32000,"message":")" +
                       not_running + "\"}}\n"),
              std::string::npos)
        << all;
    EXPECT_NE(all.find(R"({"jsonrpc":"2.0","id":null,"error":{"code":-32000,)"), std::string::npos)
        << all;
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 2) << all;
  }

  McpEnv env;
  env.start();
  const auto copy = [&] {
    std::filesystem::copy_file(env.t.app->state->data_dir / "mcp.json", dir / "mcp.json",
                               std::filesystem::copy_options::overwrite_existing);
  };
  copy();
  Bridge b(fixture.path());
  b.send(
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"clientInfo":{"name":"ponte"}}})"
      "\n");
  auto init = Json::parse(b.line());
  EXPECT_EQ(init["result"]["serverInfo"]["name"], "pallwyn");
  EXPECT_EQ(status_copy().client, "ponte");
  b.send("{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n");

  // A call that waits for the user while the next one is answered: replies as they complete.
  b.send(R"({"jsonrpc":"2.0","id":"slow","method":"tools/call","params":{"name":"a"}})"
         "\n");
  ASSERT_TRUE(
      pallwyn::test::eventually([&] { return env.t.shell->events("mcp://call").size() == 1; }));
  b.send(R"({"jsonrpc":"2.0","id":2,"method":"ping"})"
         "\n");
  EXPECT_EQ(b.line(), R"({"jsonrpc":"2.0","id":2,"result":{}})");

  // A regenerated token and a rewritten file: the next message uses them.
  auto regenerated = env.t.run(mcp_config(env.t.app, 1, true));
  ASSERT_TRUE(regenerated.has_value());
  b.send(R"({"jsonrpc":"2.0","id":3,"method":"ping"})"
         "\n");
  EXPECT_EQ(
      b.line(),
      R"({"jsonrpc":"2.0","id":3,"error":{"code":-32000,"message":"Pallwyn respondeu HTTP 401"}})");
  copy();
  b.send(R"({"jsonrpc":"2.0","id":4,"method":"ping"})"
         "\n");
  EXPECT_EQ(b.line(), R"({"jsonrpc":"2.0","id":4,"result":{}})");

  // Input ends while the call still waits: the bridge writes its answer, then exits.
  b.close_input();
  const auto call = env.t.shell->events("mcp://call")[0];
  mcp_respond(call["callId"].get<std::string>(), {"feito", false});
  EXPECT_EQ(
      b.rest(),
      R"({"jsonrpc":"2.0","id":"slow","result":{"content":[{"type":"text","text":"feito"}],"isError":false}})"
      "\n");
  EXPECT_EQ(b.exit_status(), 0);
}

// Lines that arrive together, while a call waits for the user, are each forwarded and
// answered: the thread that reads hands the reading on before it forwards.
TEST(McpStdioBridge, ABurstOfLinesBesideAWaitingCallIsEachAnswered) {
  McpEnv env;
  env.start();
  pallwyn::test::TempDir fixture;
  const auto dir = fixture.path() / "com.pallwyn.app";
  std::filesystem::create_directories(dir);
  std::filesystem::copy_file(env.t.app->state->data_dir / "mcp.json", dir / "mcp.json");
  Bridge b(fixture.path());
  b.send(R"({"jsonrpc":"2.0","id":"slow","method":"tools/call","params":{"name":"a"}})"
         "\n");
  ASSERT_TRUE(
      pallwyn::test::eventually([&] { return env.t.shell->events("mcp://call").size() == 1; }));
  // More than the bridge forwards at once: each forward in flight is a connection that must
  // not close an earlier one still waiting for its head to be read.
  constexpr int kPings = 100;
  std::string burst;
  for (int i = 0; i < kPings; ++i)
    burst += R"({"jsonrpc":"2.0","id":)" + std::to_string(i) + R"(,"method":"ping"})" + "\n";
  b.send(burst);
  std::vector<bool> seen(kPings, false);
  for (int i = 0; i < kPings; ++i) {
    const auto reply = Json::parse(b.line(), nullptr, false);
    ASSERT_TRUE(reply.is_object() && reply["id"].is_number_integer()) << reply.dump();
    const int id = reply["id"].get<int>();
    ASSERT_TRUE(id >= 0 && id < kPings && !seen[id]) << reply.dump();
    EXPECT_EQ(reply["result"], Json::object()) << reply.dump();
    seen[id] = true;
  }
  b.close_input();
  const auto call = env.t.shell->events("mcp://call")[0];
  mcp_respond(call["callId"].get<std::string>(), {"feito", false});
  EXPECT_NE(b.rest().find(R"("id":"slow","result")"), std::string::npos);
  EXPECT_EQ(b.exit_status(), 0);
}

std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// A reply nested deeper than the strict reader takes is dropped (writing it out again would
// recurse as deep); the bridge lives on and passes the next reply through.
TEST(McpStdioBridge, AReplyNestedTooDeepIsDroppedAndTheNextPassesThrough) {
  pallwyn::test::ProviderStub server;
  pallwyn::test::TempDir fixture;
  const auto dir = fixture.path() / "com.pallwyn.app";
  std::filesystem::create_directories(dir);
  ASSERT_TRUE(write_mcp_json(dir / "mcp.json", server.port(), std::string(64, 'a')));
  const std::string fine = R"({"jsonrpc":"2.0","id":2,"result":{"v":)" + nested(100) + "}}";
  const std::string replies[] = {nested(100000), nested(129), fine};
  Bridge b(fixture.path());
  for (std::size_t i = 0; i < std::size(replies); ++i) {
    server.set_reply({200, "application/json", replies[i]});
    b.send(R"({"jsonrpc":"2.0","id":2,"method":"ping"})"
           "\n");
    ASSERT_TRUE(pallwyn::test::eventually([&] { return server.requests().size() == i + 1; }));
  }
  b.close_input();
  EXPECT_EQ(b.rest(), fine + "\n");
  EXPECT_EQ(b.exit_status(), 0);
}

// Another account listening on a loopback port: one the system picks on 127.0.0.1, or `port`
// on [::] for IPv6 only (which takes no connection made to 127.0.0.1).
class ForeignListener {
 public:
  explicit ForeignListener(std::uint16_t port = 0) : v6_port_(port) {
    if (::pipe2(to_child_, O_CLOEXEC) != 0 || ::pipe2(from_child_, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) serve();
    if (::read(from_child_[0], &port_, sizeof port_) != sizeof port_) port_ = 0;
  }
  ~ForeignListener() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  std::uint16_t port() const { return port_; }
  // The bytes its connections brought so far (each read to its end).
  std::size_t bytes_received() {
    char c = '?';
    std::uint32_t n = 0;
    if (::write(to_child_[1], &c, 1) != 1 || ::read(from_child_[0], &n, sizeof n) != sizeof n)
      return ~std::size_t{0};
    return n;
  }

 private:
  [[noreturn]] void serve() {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    int fd = -1;
    std::uint16_t port = 0;
    if (v6_port_ == 0) {
      fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      socklen_t size = sizeof a;
      if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0 ||
          ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) != 0) {
        ::_exit(3);
      }
      port = ntohs(a.sin_port);
    } else {
      fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
      const int one = 1;
      sockaddr_in6 a{};
      a.sin6_family = AF_INET6;
      a.sin6_addr = in6addr_any;
      a.sin6_port = htons(v6_port_);
      if (::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one) != 0 ||
          ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0) {
        ::_exit(3);
      }
      port = v6_port_;
    }
    if (::write(from_child_[1], &port, sizeof port) != sizeof port) ::_exit(4);
    std::uint32_t received = 0;
    for (;;) {
      pollfd fds[2] = {{fd, POLLIN, 0}, {to_child_[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) ::_exit(5);
      if (fds[0].revents & POLLIN) {
        // Whatever comes, the token among it, is counted; the connection is never answered.
        const int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (c >= 0) {
          timeval guard{10, 0};
          ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
          char buf[4096];
          ssize_t n = 0;
          while ((n = ::read(c, buf, sizeof buf)) > 0) received += static_cast<std::uint32_t>(n);
          ::close(c);
        }
      }
      if (fds[1].revents & POLLIN) {
        char q;
        if (::read(to_child_[0], &q, 1) != 1) ::_exit(0);
        if (::write(from_child_[1], &received, sizeof received) != sizeof received) ::_exit(6);
      }
    }
  }

  std::uint16_t v6_port_ = 0;
  int to_child_[2] = {-1, -1};
  int from_child_[2] = {-1, -1};
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
};

TEST(McpStdioBridge, AStaleFileNamingAPortAnotherAccountHoldsGetsNoToken) {
  if (::geteuid() != 0) GTEST_SKIP() << "listening as another account needs root";
  ForeignListener stranger;
  ASSERT_NE(stranger.port(), 0);
  pallwyn::test::TempDir fixture;
  const auto dir = fixture.path() / "com.pallwyn.app";
  std::filesystem::create_directories(dir);
  ASSERT_TRUE(write_mcp_json(dir / "mcp.json", stranger.port(), std::string(64, 'a')));
  Bridge b(fixture.path());
  b.send(R"({"jsonrpc":"2.0","id":7,"method":"ping"})"
         "\n");
  EXPECT_EQ(b.line(), R"({"jsonrpc":"2.0","id":7,"error":{"code":-32000,"message":")" +
                          std::string(kNotRunningText) + "\"}}");
  // Connected, found to be another's, left before the first byte.
  EXPECT_EQ(stranger.bytes_received(), 0u);
}

// Another account's listener on [::] for IPv6 only, on the port of the running server: it cannot
// take a connection to 127.0.0.1, so the server is reached and the stranger gets nothing.
TEST(McpStdioBridge, AnIpv6OnlyListenerOfAnotherAccountOnThePortIsNoServer) {
  if (::geteuid() != 0) GTEST_SKIP() << "listening as another account needs root";
  McpEnv env;
  env.start();
  ForeignListener stranger(env.port());
  ASSERT_EQ(stranger.port(), env.port());
  pallwyn::test::TempDir fixture;
  const auto dir = fixture.path() / "com.pallwyn.app";
  std::filesystem::create_directories(dir);
  std::filesystem::copy_file(env.t.app->state->data_dir / "mcp.json", dir / "mcp.json");
  Bridge b(fixture.path());
  b.send(R"({"jsonrpc":"2.0","id":8,"method":"ping"})"
         "\n");
  EXPECT_EQ(b.line(), R"({"jsonrpc":"2.0","id":8,"result":{}})");
  EXPECT_EQ(stranger.bytes_received(), 0u);
}

// The port changes hands while the bridge runs: the server stops and another account binds
// its port at once. The bridge's kept connection is gone with the server, the new one reaches the
// stranger and is left unsent; nothing was caught, so the next start keeps the token the
// clients were set up with.
TEST(McpStdioBridge, APortThatChangedHandsGetsNoTokenAndTheNextStartKeepsIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "listening as another account needs root";
  McpEnv env;
  env.start();
  const std::string first_token = env.token();
  pallwyn::test::TempDir fixture;
  const auto dir = fixture.path() / "com.pallwyn.app";
  std::filesystem::create_directories(dir);
  ASSERT_TRUE(write_mcp_json(dir / "mcp.json", env.port(), first_token));
  Bridge b(fixture.path());
  b.send(R"({"jsonrpc":"2.0","id":1,"method":"ping"})"
         "\n");
  EXPECT_EQ(b.line(), R"({"jsonrpc":"2.0","id":1,"result":{}})");
  ForeignListener stranger;
  ASSERT_NE(stranger.port(), 0);
  ASSERT_TRUE(write_mcp_json(dir / "mcp.json", stranger.port(), first_token));
  b.send(R"({"jsonrpc":"2.0","id":2,"method":"ping"})"
         "\n");
  EXPECT_EQ(b.line(), R"({"jsonrpc":"2.0","id":2,"error":{"code":-32000,"message":")" +
                          std::string(kNotRunningText) + "\"}}");
  EXPECT_EQ(stranger.bytes_received(), 0u);
  mcp_stop_server(env.t.app);
  env.start();
  EXPECT_EQ(env.token(), first_token);
}

// Another account listens on the port the server is to use: the start fails, the status names
// that account (the settings mark the port field with it), nothing reaches the listener, and
// another port works at once.
TEST(McpServerPort, APortHeldByAnotherAccountIsNamedAndAnotherPortWorks) {
  if (::geteuid() != 0) GTEST_SKIP() << "listening as another account needs root";
  McpEnv env;
  ForeignListener stranger;
  ASSERT_NE(stranger.port(), 0);
  auto held = env.t.run(mcp_start(env.t.app, stranger.port(), kTools, ""));
  ASSERT_FALSE(held);
  const std::string why = display_app_error(held.error());
  EXPECT_EQ(why, "a porta " + std::to_string(stranger.port()) +
                     " de 127.0.0.1 está ocupada por outra conta deste computador (nobody): "
                     "escolha outra porta");
  const auto status = status_copy();
  EXPECT_FALSE(status.running);
  EXPECT_EQ(status.error, why);
  EXPECT_EQ(status.port_held_by, "nobody");
  EXPECT_EQ(env.t.shell->events("mcp://status").back()["portHeldBy"], "nobody");
  EXPECT_EQ(stranger.bytes_received(), 0u);

  env.start(0);
  EXPECT_EQ(status_copy().port_held_by, std::nullopt);
  EXPECT_TRUE(status_copy().running);
}

}  // namespace
}  // namespace pallwyn::mcp::test
