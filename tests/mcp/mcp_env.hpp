#pragma once
// An MCP server on a test application: a vault holding the token, the server on a port the
// system picks, a page stand-in that answers relayed tool calls, and a raw HTTP client.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>

#include "ai/vault_fixture.hpp"
#include "harness/loopback.hpp"
#include "harness/test_app.hpp"
#include "lib/read_file.hpp"
#include "mcp/server.hpp"
#include "mcp/state.hpp"

namespace pallwyn::mcp::test {

using pallwyn::test::TestApp;

inline const Json kTools =
    Json::parse(R"([{"name":"echo","description":"Devolve","inputSchema":{"type":"object"}}])");

class McpEnv {
 public:
  McpEnv() { pallwyn::test::unlock_test_vault(*t.app->state); }
  ~McpEnv() {
    stop_answering();
    mcp_stop_server(t.app);
  }

  void start(std::uint16_t port = 0) {
    auto started = t.run(mcp_start(t.app, port, kTools, "Instruções de teste"));
    ASSERT_TRUE(started.has_value()) << display_app_error(started.error());
  }
  std::uint16_t port() const { return status_copy().port.value_or(0); }
  Json file() const {
    return Json::parse(read_whole_file(t.app->state->data_dir / "mcp.json").value());
  }
  std::string token() const { return file()["token"].get<std::string>(); }

  // Answers every "mcp://call" with "<name> <arguments>" (isError when the tool is "fail").
  void answer_calls() {
    answering_ = true;
    answerer_ = std::thread([this] {
      std::size_t done = 0;
      while (answering_) {
        auto calls = t.shell->events("mcp://call");
        for (; done < calls.size(); ++done) {
          const auto& c = calls[done];
          const std::string name = c["name"].get<std::string>();
          mcp_respond(c["callId"].get<std::string>(),
                      CallResult{name + " " + c["arguments"].dump(), name == "fail"});
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
  }
  void stop_answering() {
    answering_ = false;
    if (answerer_.joinable()) answerer_.join();
  }

  TestApp t;

 private:
  std::atomic<bool> answering_{false};
  std::thread answerer_;
};

struct RawResponse {
  int status = 0;
  std::map<std::string, std::string> headers;  // as written
  std::string body;
  std::string head;  // the whole head, for order checks
};

// A blocking client socket on 127.0.0.1; reads give up after a generous guard.
class RawClient {
 public:
  explicit RawClient(std::uint16_t port) : fd_(pallwyn::test::connect_to_loopback(port, 60)) {
    if (fd_ < 0) ADD_FAILURE() << "connect";
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  ~RawClient() {
    if (fd_ >= 0) ::close(fd_);
  }

  void send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  void shut_write() { ::shutdown(fd_, SHUT_WR); }

  // One response, or status 0 when the connection ended first.
  RawResponse read() {
    RawResponse r;
    std::size_t end;
    while ((end = buf_.find("\r\n\r\n")) == std::string::npos) {
      if (!fill()) return r;
    }
    r.head = buf_.substr(0, end + 4);
    buf_.erase(0, end + 4);
    r.status = std::stoi(r.head.substr(9, 3));
    std::size_t at = r.head.find("\r\n") + 2;
    while (at < r.head.size() - 2) {
      const auto nl = r.head.find("\r\n", at);
      const std::string line = r.head.substr(at, nl - at);
      const auto colon = line.find(": ");
      r.headers[line.substr(0, colon)] = line.substr(colon + 2);
      at = nl + 2;
    }
    const std::size_t length = std::stoul(r.headers["Content-Length"]);
    while (buf_.size() < length) {
      if (!fill()) return r;
    }
    r.body = buf_.substr(0, length);
    buf_.erase(0, length);
    return r;
  }
  // True when the server closed the connection (nothing more arrives).
  bool closed() {
    if (!buf_.empty()) return false;
    return !fill();
  }

 private:
  bool fill() {
    char chunk[8192];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buf_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }
  int fd_ = -1;
  std::string buf_;
};

// A whole POST with the headers given (each "Name: value").
inline std::string post(std::string_view path, std::string_view body,
                        std::vector<std::string> headers, std::string_view method = "POST") {
  std::string out = std::string(method) + " " + std::string(path) + " HTTP/1.1\r\n";
  out += "Host: 127.0.0.1\r\n";
  for (const auto& h : headers) out += h + "\r\n";
  out += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  out += body;
  return out;
}

}  // namespace pallwyn::mcp::test
