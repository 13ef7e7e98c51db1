// MCP tools/call round trips per second, one call at a time, with a page stand-in that
// answers each relayed call at once: over HTTP on one kept-alive connection, and through the
// stdio bridge (`pallwyn --mcp-stdio`). Two baselines in the same run, in interleaved rounds:
// for HTTP, `ping` on the same connection, which the server answers without the relay (the
// ratio is the relay's own cost); for the bridge, the same tools/call over HTTP on a kept
// connection (the ratio is what the bridge adds: its checks, its process, its pipes).
// `--before=<program>` also runs that program's bridge in every round (an earlier build), for a
// before-and-after figure from the same run.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ai/vault_fixture.hpp"
#include "bench_row.hpp"
#include "harness/test_app.hpp"
#include "mcp/server.hpp"
#include "mcp/state.hpp"
#include "timing_reporter.hpp"

namespace {

using namespace pallwyn;
using Clock = std::chrono::steady_clock;

std::string request(const std::string& token, const std::string& body) {
  return "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token +
         "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

// Sequential round trips on one connection; gives calls per second, or 0 on a failure.
double http_rate(std::uint16_t port, const std::string& token, const std::string& body, int n) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return 0;
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  const std::string req = request(token, body);
  std::string buf;
  char chunk[8192];
  const auto start = Clock::now();
  for (int i = 0; i < n; ++i) {
    if (::send(fd, req.data(), req.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(req.size())) {
      return 0;
    }
    for (;;) {
      const auto end = buf.find("\r\n\r\n");
      if (end != std::string::npos) {
        const auto cl = buf.find("Content-Length: ");
        const std::size_t len = std::stoul(buf.substr(cl + 16));
        if (buf.size() >= end + 4 + len) {
          if (buf.compare(9, 3, "200") != 0) return 0;
          buf.erase(0, end + 4 + len);
          break;
        }
      }
      const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
      if (got <= 0) return 0;
      buf.append(chunk, static_cast<std::size_t>(got));
    }
  }
  const double secs = std::chrono::duration<double>(Clock::now() - start).count();
  ::close(fd);
  return n / secs;
}

double bridge_rate(const std::string& program, const std::filesystem::path& xdg,
                   const std::string& body, int n) {
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return 0;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::setenv("XDG_DATA_HOME", xdg.c_str(), 1);
    ::execl(program.c_str(), program.c_str(), "--mcp-stdio", nullptr);
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  const std::string line = body + "\n";
  std::string buf;
  char chunk[8192];
  bool ok = true;
  Clock::time_point start;
  for (int i = -20; i < n && ok; ++i) {  // the first calls warm the bridge up
    if (i == 0) start = Clock::now();
    ok = ::write(in[1], line.data(), line.size()) == static_cast<ssize_t>(line.size());
    while (ok && buf.find('\n') == std::string::npos) {
      const ssize_t got = ::read(out[0], chunk, sizeof chunk);
      ok = got > 0;
      if (ok) buf.append(chunk, static_cast<std::size_t>(got));
    }
    if (ok) {
      ok = buf.find("\"result\"") < buf.find('\n');
      buf.erase(0, buf.find('\n') + 1);
    }
  }
  const double secs = std::chrono::duration<double>(Clock::now() - start).count();
  ::close(in[1]);
  ::close(out[0]);
  ::waitpid(pid, nullptr, 0);
  return ok ? n / secs : 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string before;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--before=", 0) == 0) before = a.substr(9);
  }
  // The page stand-in answers every relayed call inside the event itself.
  test::TestApp t({.workers = 0, .blocking_threads = 0});
  t.shell->on_event = [](std::string_view event, const Json& payload) {
    if (event == "mcp://call") {
      mcp::mcp_respond(payload["callId"].get<std::string>(), {"ok", false});
    }
  };
  test::unlock_test_vault(*t.app->state);
  const auto xdg = t.data.path() / "xdg";
  const auto data = xdg / "com.pallwyn.app";
  std::filesystem::create_directories(data);

  const Json tools = Json::parse(R"([{"name":"echo","inputSchema":{"type":"object"}}])");
  auto started = t.run(mcp::mcp_start(t.app, 0, tools, ""));
  if (!started) {
    std::fprintf(stderr, "the server did not start\n");
    return 1;
  }
  const auto port = mcp::status_copy().port.value_or(0);
  std::ifstream in(t.app->state->data_dir / "mcp.json");
  const std::string file{std::istreambuf_iterator<char>(in), {}};
  std::ofstream(data / "mcp.json") << file;
  const std::string token = Json::parse(file)["token"].get<std::string>();

  const std::string call =
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"echo","arguments":{}}})";
  const std::string ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
  std::vector<double> http_calls, http_pings, bridge_calls, before_calls;
  for (int round = 0; round < 3; ++round) {
    http_calls.push_back(http_rate(port, token, call, 10000));
    bridge_calls.push_back(bridge_rate(PALLWYN_EXE, xdg, call, 3000));
    if (!before.empty()) before_calls.push_back(bridge_rate(before, xdg, call, 3000));
    http_pings.push_back(http_rate(port, token, ping, 10000));
  }
  const auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  };
  const double http_call = median(http_calls);
  const double http_ping = median(http_pings);
  const double bridge_call = median(bridge_calls);
  const double before_call = median(before_calls);

  std::printf("%s build, load %s, 3 interleaved rounds, medians\n", PALLWYN_BUILD_TYPE,
              bench::load_average().c_str());
  std::printf("HTTP  tools/call: %8.0f round trips/s (%.2f x ping on HTTP %.0f/s)\n", http_call,
              http_ping > 0 ? http_call / http_ping : 0.0, http_ping);
  std::printf("stdio tools/call: %8.0f round trips/s (%.2f x tools/call on HTTP)\n", bridge_call,
              http_call > 0 ? bridge_call / http_call : 0.0);
  if (!before.empty()) {
    std::printf("stdio tools/call, %s: %8.0f round trips/s (%.2f x tools/call on HTTP)\n",
                before.c_str(), before_call, http_call > 0 ? before_call / http_call : 0.0);
  }
  bench::row("MCP tools/call over HTTP vs ping on HTTP", http_call, http_ping, "calls/s");
  bench::row("MCP tools/call through the stdio bridge vs tools/call over HTTP", bridge_call,
             http_call, "calls/s");
  if (!before.empty()) {
    bench::row("MCP tools/call through the stdio bridge vs the given earlier build", bridge_call,
               before_call, "calls/s");
  }

  mcp::mcp_stop_server(t.app);
  return http_call > 0 && bridge_call > 0 ? 0 : 1;
}
