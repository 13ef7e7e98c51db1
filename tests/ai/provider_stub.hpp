#pragma once
// A stand-in AI provider on 127.0.0.1, over HTTP or HTTPS: no real provider can run here, so
// this hand-written fake records every request as it arrived on the wire (request line,
// headers in their order, body bytes) and answers each with the reply the test set.
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "harness/db_servers.hpp"
#include "harness/loopback.hpp"

namespace pallwyn::test {

struct StubRequest {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::string body;
  const std::string* header(std::string_view name) const {
    for (const auto& [n, v] : headers) {
      if (n == name) return &v;
    }
    return nullptr;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& h : headers) out.push_back(h.first);
    return out;
  }
};

struct StubReply {
  StubReply(int status = 200, std::string content_type = "application/json",
            std::string body = "{}", std::string extra_headers = {}, bool close_delimited = false)
      : status(status),
        content_type(std::move(content_type)),
        body(std::move(body)),
        extra_headers(std::move(extra_headers)),
        close_delimited(close_delimited) {}
  int status;
  std::string content_type;
  std::string body;
  std::string extra_headers;  // whole lines, each ending in "\r\n"
  bool close_delimited;       // no Content-Length: the body ends when the stub closes
};

class ProviderStub {
 public:
  // With certificates: HTTPS with the server certificate they hold.
  explicit ProviderStub(std::optional<TestCertificates> tls = std::nullopt) {
    if (tls) {
      ctx_ = SSL_CTX_new(TLS_server_method());
      if (SSL_CTX_use_certificate_chain_file(ctx_, tls->cert.c_str()) != 1 ||
          SSL_CTX_use_PrivateKey_file(ctx_, tls->key.c_str(), SSL_FILETYPE_PEM) != 1) {
        ADD_FAILURE() << "the stub's certificate did not load";
      }
    }
    auto l = listen_on_loopback(16);
    fd_ = l.fd;
    port_ = l.port;
    if (::pipe(stop_) != 0) ADD_FAILURE() << "pipe";
    thread_ = std::thread([this] { serve(); });
  }
  ~ProviderStub() {
    const char c = 'x';
    static_cast<void>(::write(stop_[1], &c, 1));
    thread_.join();
    ::close(fd_);
    ::close(stop_[0]);
    ::close(stop_[1]);
    if (ctx_) SSL_CTX_free(ctx_);
  }

  std::uint16_t port() const { return port_; }
  std::string base(std::string_view scheme = "http", std::string_view host = "127.0.0.1") const {
    return std::string(scheme) + "://" + std::string(host) + ":" + std::to_string(port_);
  }
  void set_reply(StubReply reply) {
    std::lock_guard lock(mutex_);
    reply_ = std::move(reply);
  }
  std::vector<StubRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  std::size_t connections() const { return connections_.load(); }

 private:
  struct Io {
    int fd;
    SSL* ssl;
    long read(char* p, int n) { return ssl ? SSL_read(ssl, p, n) : ::read(fd, p, n); }
    bool write(const std::string& s) {
      std::size_t done = 0;
      while (done < s.size()) {
        const long n = ssl ? SSL_write(ssl, s.data() + done, static_cast<int>(s.size() - done))
                           : ::send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
      }
      return true;
    }
  };

  void serve() {
    for (;;) {
      pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) continue;
      if (fds[1].revents) return;
      const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      ++connections_;
      timeval tv{10, 0};
      ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      SSL* ssl = nullptr;
      if (ctx_) {
        ssl = SSL_new(ctx_);
        SSL_set_fd(ssl, c);
        if (SSL_accept(ssl) != 1) {
          SSL_free(ssl);
          ::close(c);
          continue;
        }
      }
      Io io{c, ssl};
      handle(io);
      if (ssl) {
        SSL_shutdown(ssl);
        SSL_free(ssl);
      }
      ::close(c);
    }
  }

  void handle(Io& io) {
    std::string data;
    char buf[4096];
    std::size_t head_end = std::string::npos;
    while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
      const long n = io.read(buf, sizeof buf);
      if (n <= 0) return;
      data.append(buf, static_cast<std::size_t>(n));
    }
    StubRequest r;
    std::string_view head(data.data(), head_end);
    auto line_end = head.find("\r\n");
    std::string_view first = head.substr(0, line_end);
    r.method = std::string(first.substr(0, first.find(' ')));
    first.remove_prefix(first.find(' ') + 1);
    r.target = std::string(first.substr(0, first.find(' ')));
    std::size_t length = 0;
    while (line_end != std::string_view::npos && line_end < head.size()) {
      head.remove_prefix(line_end + 2);
      line_end = head.find("\r\n");
      std::string_view line = head.substr(0, line_end);
      const auto colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      std::string name(line.substr(0, colon));
      for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      if (name == "content-length") length = std::stoul(std::string(value));
      r.headers.emplace_back(std::move(name), std::string(value));
    }
    data.erase(0, head_end + 4);
    while (data.size() < length) {
      const long n = io.read(buf, sizeof buf);
      if (n <= 0) break;
      data.append(buf, static_cast<std::size_t>(n));
    }
    r.body = data.substr(0, length);
    StubReply reply;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(std::move(r));
      reply = reply_;
    }
    const std::string length_line =
        reply.close_delimited ? std::string()
                              : "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
    // A client that stops reading makes the write fail; that is the client's right.
    io.write("HTTP/1.1 " + std::to_string(reply.status) +
             " X\r\nContent-Type: " + reply.content_type + "\r\n" + length_line +
             reply.extra_headers + "Connection: close\r\n\r\n" + reply.body);
  }

  int fd_ = -1;
  std::uint16_t port_ = 0;
  int stop_[2] = {-1, -1};
  SSL_CTX* ctx_ = nullptr;
  std::thread thread_;
  mutable std::mutex mutex_;
  StubReply reply_;
  std::vector<StubRequest> requests_;
  std::atomic<std::size_t> connections_{0};
};

}  // namespace pallwyn::test
