#pragma once
// Small loopback peers and a blocking client for the tunnel tests.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "harness/loopback.hpp"
#include "records/open_args.hpp"

namespace pallwyn::test {

// A blocking TCP connection to 127.0.0.1; reads give up after a generous guard.
class Client {
 public:
  explicit Client(std::uint16_t port) : fd_(connect_to_loopback(port, 30)) {}
  explicit Client(int fd) : fd_(fd) {
    timeval guard{30, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
  }
  ~Client() {
    if (fd_ >= 0) ::close(fd_);
  }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool ok() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  bool send(const std::string& data) {
    std::size_t off = 0;
    while (off < data.size()) {
      const auto n = ::send(fd_, data.data() + off, data.size() - off, MSG_NOSIGNAL);
      if (n <= 0) return false;
      off += static_cast<std::size_t>(n);
    }
    return true;
  }
  void shutdown_write() { ::shutdown(fd_, SHUT_WR); }
  // Exactly n bytes, or fewer when the stream ended or broke first.
  std::string recv_exact(std::size_t n) {
    std::string out;
    char buf[65536];
    while (out.size() < n) {
      const auto got = ::recv(fd_, buf, std::min(sizeof buf, n - out.size()), 0);
      if (got <= 0) break;
      out.append(buf, static_cast<std::size_t>(got));
    }
    return out;
  }
  // Everything up to the end of the stream (or a failure).
  std::string recv_all() {
    std::string out;
    char buf[65536];
    for (;;) {
      const auto got = ::recv(fd_, buf, sizeof buf, 0);
      if (got <= 0) break;
      out.append(buf, static_cast<std::size_t>(got));
    }
    return out;
  }
  // True when the peer ended the stream or the connection broke (no more data).
  bool ended() {
    char c;
    const auto got = ::recv(fd_, &c, 1, 0);
    return got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
  }

 private:
  int fd_ = -1;
};

inline bool port_refuses(std::uint16_t port) {
  Client c(port);
  return !c.ok();
}

// Echoes every connection until its end; counts connections.
class EchoServer {
 public:
  EchoServer() {
    const auto listener = test::listen_on_loopback(64);
    fd_ = listener.fd;
    port_ = listener.port;
    thread_ = std::thread([this] { serve(); });
  }
  ~EchoServer() {
    stopping_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
    std::lock_guard lock(mutex_);
    // A peer that still holds its end (a tunnel not yet torn down) must not keep us waiting.
    for (int c : clients_) ::shutdown(c, SHUT_RDWR);
    for (auto& t : workers_) t.join();
    for (int c : clients_) ::close(c);
  }
  std::uint16_t port() const { return port_; }
  int accepted() const { return accepted_.load(); }

 private:
  void serve() {
    for (;;) {
      const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) {
        if (stopping_) return;
        continue;
      }
      ++accepted_;
      std::lock_guard lock(mutex_);
      clients_.push_back(c);
      workers_.emplace_back([c] {
        char buf[65536];
        for (;;) {
          const auto n = ::recv(c, buf, sizeof buf, 0);
          if (n <= 0) break;
          std::size_t off = 0;
          while (off < static_cast<std::size_t>(n)) {
            const auto w = ::send(c, buf + off, static_cast<std::size_t>(n) - off, MSG_NOSIGNAL);
            if (w <= 0) break;
            off += static_cast<std::size_t>(w);
          }
        }
        ::shutdown(c, SHUT_WR);
      });
    }
  }
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> accepted_{0};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::thread> workers_;
  std::vector<int> clients_;  // closed once their workers are done
};

// A 1 MiB block of bytes that each depend on their place in it: a stream of repeated blocks
// shows a lost or repeated piece in its content, not only in its length.
inline const std::string& pattern_block() {
  static const std::string block = [] {
    std::string b(std::size_t(1) << 20, '\0');
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<char>(i * 131 + (i >> 12));
    return b;
  }();
  return block;
}

// Whether `data` is the pattern stream's bytes from offset `at` on.
inline bool matches_pattern(std::string_view data, std::size_t at) {
  const auto& block = pattern_block();
  while (!data.empty()) {
    const std::size_t in_block = at % block.size();
    const std::size_t run = std::min(data.size(), block.size() - in_block);
    if (data.substr(0, run) != std::string_view(block).substr(in_block, run)) return false;
    data.remove_prefix(run);
    at += run;
  }
  return true;
}

// Sends `total` bytes of the pattern stream to each connection, one connection at a time, as
// fast as the connection takes them, then closes it; counts what it has handed to the kernel.
class PatternSource {
 public:
  explicit PatternSource(std::size_t total) : total_(total) {
    const auto listener = test::listen_on_loopback(8);
    fd_ = listener.fd;
    port_ = listener.port;
    thread_ = std::thread([this] { serve(); });
  }
  ~PatternSource() {
    stopping_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    {
      // A connection still being fed ends too.
      std::lock_guard lock(mutex_);
      if (current_ >= 0) ::shutdown(current_, SHUT_RDWR);
    }
    thread_.join();
    ::close(fd_);
  }
  std::uint16_t port() const { return port_; }
  // Bytes sent on the current (or last) connection.
  std::size_t sent() const { return sent_.load(); }

 private:
  void serve() {
    const auto& block = pattern_block();
    for (;;) {
      const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) {
        if (stopping_) return;
        continue;
      }
      {
        std::lock_guard lock(mutex_);
        current_ = c;
      }
      sent_ = 0;
      std::size_t sent = 0;
      while (sent < total_ && !stopping_) {
        const std::size_t in_block = sent % block.size();
        const auto n = ::send(c, block.data() + in_block,
                              std::min(block.size() - in_block, total_ - sent), MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
        sent_ = sent;
      }
      {
        std::lock_guard lock(mutex_);
        current_ = -1;
      }
      ::close(c);
    }
  }
  std::size_t total_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<std::size_t> sent_{0};
  std::mutex mutex_;
  int current_ = -1;
  std::thread thread_;
};

// Debian's `python3 -m http.server` serving a folder on 127.0.0.1.
class HttpServer {
 public:
  HttpServer(const std::filesystem::path& dir, std::uint16_t port) : port_(port) {
    pid_ = fork();
    if (pid_ == 0) {
      const std::string p = std::to_string(port);
      execl("/usr/bin/python3", "python3", "-m", "http.server", "--bind", "127.0.0.1",
            "--directory", dir.c_str(), p.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 600; ++i) {
      if (!port_refuses(port_)) {
        up_ = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ~HttpServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
  }
  bool up() const { return up_; }
  std::uint16_t port() const { return port_; }

 private:
  std::uint16_t port_;
  pid_t pid_ = -1;
  bool up_ = false;
};

// A tunnel of the connection "c1" bound on loopback's `bind_port`, to loopback's `dest_port`
// when there is one.
inline records::Tunnel loopback_tunnel(std::string id, std::string name, records::TunnelKind kind,
                                       std::uint16_t bind_port,
                                       std::optional<std::uint16_t> dest_port) {
  records::Tunnel t;
  t.id = std::move(id);
  t.name = std::move(name);
  t.kind = kind;
  t.ssh_connection_id = "c1";
  t.bind_port = bind_port;
  if (dest_port) {
    t.dest_host = "127.0.0.1";
    t.dest_port = *dest_port;
  }
  return t;
}

}  // namespace pallwyn::test
