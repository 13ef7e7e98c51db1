#include "harness/pg_silent_fake.hpp"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cstring>
#include <string>
#include <string_view>

namespace pallwyn::test {
namespace {

constexpr std::uint32_t kProtocol3 = 196608;
constexpr std::uint32_t kSslRequest = 80877103;
constexpr std::uint32_t kGssRequest = 80877104;
constexpr std::uint32_t kCancelRequest = 80877102;
constexpr std::size_t kMaxMessage = 1 << 20;

bool read_exact(int fd, void* buf, std::size_t n) {
  auto* p = static_cast<char*>(buf);
  while (n > 0) {
    const auto got = ::recv(fd, p, n, 0);
    if (got <= 0) return false;
    p += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const auto sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// Takes whatever comes until the client or the end of the test closes the socket.
void stay_silent(int fd) {
  char sink[4096];
  while (::recv(fd, sink, sizeof sink, 0) > 0) {
  }
}

void put32(std::string& out, std::uint32_t v) {
  const std::uint32_t be = htonl(v);
  out.append(reinterpret_cast<const char*>(&be), 4);
}
void put16(std::string& out, std::uint16_t v) {
  const std::uint16_t be = htons(v);
  out.append(reinterpret_cast<const char*>(&be), 2);
}

std::string message(char type, const std::string& body) {
  std::string out(1, type);
  put32(out, static_cast<std::uint32_t>(body.size() + 4));
  return out + body;
}

std::string parameter(const std::string& name, const std::string& value) {
  return message('S', name + '\0' + value + '\0');
}

std::string one_text_column(const std::string& name) {
  std::string body;
  put16(body, 1);
  body += name + '\0';
  put32(body, 0);   // table
  put16(body, 0);   // column
  put32(body, 25);  // text
  put16(body, 0xFFFF);
  put32(body, 0xFFFFFFFF);
  put16(body, 0);  // text format
  return message('T', body);
}

std::string one_text_row(const std::string& value) {
  std::string body;
  put16(body, 1);
  put32(body, static_cast<std::uint32_t>(value.size()));
  body += value;
  return message('D', body);
}

std::string ready() { return message('Z', "I"); }

std::string one_value(const std::string& column, const std::string& value) {
  return one_text_column(column) + one_text_row(value) +
         message('C', std::string("SELECT 1") + '\0') + ready();
}

}  // namespace

OurSilentPostgres::OurSilentPostgres()
    : server_(std::make_unique<LoopbackServer>([this](int fd) { serve(fd); })) {}

OurSilentPostgres::~OurSilentPostgres() { server_.reset(); }

std::uint16_t OurSilentPostgres::port() const { return server_->port(); }

bool OurSilentPostgres::wait_for(const int& counter, int n, std::chrono::seconds bound) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, bound, [&] { return counter >= n; });
}

int OurSilentPostgres::stalled() {
  std::lock_guard lock(mutex_);
  return stalled_;
}

bool OurSilentPostgres::wait_stalled(int n, std::chrono::seconds bound) {
  return wait_for(stalled_, n, bound);
}

bool OurSilentPostgres::wait_cancel_requests(int n, std::chrono::seconds bound) {
  return wait_for(cancel_requests_, n, bound);
}

void OurSilentPostgres::serve(int fd) {
  // The start-up packets: TLS and GSS requests are refused, then the start-up message or a
  // cancel request.
  for (;;) {
    std::uint32_t head[2];
    if (!read_exact(fd, head, sizeof head)) return;
    const std::uint32_t length = ntohl(head[0]);
    const std::uint32_t code = ntohl(head[1]);
    if (length < 8 || length > kMaxMessage) return;
    std::string rest(length - 8, '\0');
    if (!read_exact(fd, rest.data(), rest.size())) return;
    if (code == kSslRequest || code == kGssRequest) {
      if (!send_all(fd, "N")) return;
      continue;
    }
    if (code == kCancelRequest) {
      {
        std::lock_guard lock(mutex_);
        ++cancel_requests_;
      }
      changed_.notify_all();
      stay_silent(fd);
      return;
    }
    if (code != kProtocol3) return;
    break;
  }
  std::string auth_ok;
  put32(auth_ok, 0);
  std::string key;
  put32(key, 4242);
  put32(key, 0x5eed);
  const std::string hello = message('R', auth_ok) + parameter("server_version", "15.0") +
                            parameter("server_encoding", "UTF8") +
                            parameter("client_encoding", "UTF8") +
                            parameter("standard_conforming_strings", "on") +
                            parameter("DateStyle", "ISO, MDY") + message('K', key) + ready();
  if (!send_all(fd, hello)) return;

  for (;;) {
    char type = 0;
    std::uint32_t length = 0;
    if (!read_exact(fd, &type, 1) || !read_exact(fd, &length, 4)) return;
    length = ntohl(length);
    if (length < 4 || length > kMaxMessage) return;
    std::string body(length - 4, '\0');
    if (!read_exact(fd, body.data(), body.size())) return;
    if (type == 'X') return;
    if (type != 'Q') continue;
    const std::string sql(body.c_str());
    if (sql == "SELECT version()") {
      if (!send_all(fd, one_value("version", "PostgreSQL 15.0 (our silent fake)"))) return;
    } else if (sql == "SELECT current_database()") {
      if (!send_all(fd, one_value("current_database", "fake"))) return;
    } else {
      if (!send_all(fd, one_text_column("n") + one_text_row("1"))) return;
      {
        std::lock_guard lock(mutex_);
        ++stalled_;
      }
      changed_.notify_all();
      stay_silent(fd);
      return;
    }
  }
}

}  // namespace pallwyn::test
