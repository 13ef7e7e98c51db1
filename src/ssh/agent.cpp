#include "ssh/agent.hpp"

#include <pthread.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace pallwyn::ssh {
namespace {

constexpr std::uint8_t kRequestIdentities = 11;
constexpr std::uint8_t kIdentitiesAnswer = 12;
constexpr std::uint8_t kSignRequest = 13;
constexpr std::uint8_t kFailure = 5;
constexpr std::uint32_t kMaxMessage = 256 * 1024;

bool write_all(int fd, const std::uint8_t* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// 1: read, 0: clean end before any byte, -1: error or a short read.
int read_all(int fd, std::uint8_t* p, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::read(fd, p + got, n - got);
    if (r < 0 && errno == EINTR) continue;
    if (r == 0) return got == 0 ? 0 : -1;
    if (r < 0) return -1;
    got += static_cast<std::size_t>(r);
  }
  return 1;
}

// A framed message body; nullopt at the end of the stream or on error (`error` says which).
std::optional<Bytes> read_message(int fd, std::string* error) {
  std::uint8_t len_bytes[4];
  const int r = read_all(fd, len_bytes, 4);
  if (r <= 0) {
    if (error) *error = r == 0 ? "the agent closed the connection" : std::strerror(errno);
    return std::nullopt;
  }
  const std::uint32_t len = (std::uint32_t(len_bytes[0]) << 24) |
                            (std::uint32_t(len_bytes[1]) << 16) |
                            (std::uint32_t(len_bytes[2]) << 8) | len_bytes[3];
  if (len == 0 || len > kMaxMessage) {
    if (error) *error = "invalid agent message length";
    return std::nullopt;
  }
  Bytes body(len);
  if (read_all(fd, body.data(), len) != 1) {
    if (error) *error = "truncated agent message";
    return std::nullopt;
  }
  return body;
}

bool write_message(int fd, ByteView body) {
  WireWriter w;
  w.string(body);
  return write_all(fd, w.bytes().data(), w.bytes().size());
}

}  // namespace

std::optional<AgentConnection> AgentConnection::connect_env() {
  const char* path = std::getenv("SSH_AUTH_SOCK");
  if (!path || !*path) return std::nullopt;
  return connect_path(path);
}

std::optional<AgentConnection> AgentConnection::connect_path(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return std::nullopt;
  std::memcpy(addr.sun_path, path.data(), path.size());
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return std::nullopt;
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
    return std::nullopt;
  return AgentConnection(std::move(fd));
}

Result<Bytes> AgentConnection::roundtrip(ByteView request) {
  if (!write_message(fd_.get(), request)) return fail(AppError::msg(std::strerror(errno)));
  std::string error;
  auto reply = read_message(fd_.get(), &error);
  if (!reply) return fail(AppError::msg(error));
  return std::move(*reply);
}

Result<std::vector<AgentIdentity>> AgentConnection::list_identities() {
  const std::uint8_t request[] = {kRequestIdentities};
  auto reply = roundtrip(request);
  if (!reply) return fail(reply.error());
  std::vector<AgentIdentity> out;
  WireReader r(*reply);
  if (r.byte() != kIdentitiesAnswer) return out;
  auto count = r.u32();
  if (!count) return fail(AppError::msg("malformed identity list"));
  for (std::uint32_t i = 0; i < *count; ++i) {
    auto blob = r.string();
    auto comment = r.text();
    if (!blob || !comment) return fail(AppError::msg("malformed identity list"));
    out.push_back({Bytes(blob->begin(), blob->end()), std::string(*comment)});
  }
  return out;
}

AgentRelay::~AgentRelay() {
  if (own_end_) ::shutdown(own_end_.get(), SHUT_RDWR);
  if (thread_.joinable()) thread_.join();
}

Result<int> AgentRelay::start() {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
    return fail(AppError::msg(std::strerror(errno)));
  }
  own_end_.reset(fds[1]);
  thread_ = std::thread([this] {
    pthread_setname_np(pthread_self(), "pw-agent-relay");
    serve();
  });
  return fds[0];
}

void AgentRelay::offer(AgentIdentity identity) {
  std::lock_guard lock(mutex_);
  offered_ = std::move(identity);
  error_.reset();
}

std::optional<std::string> AgentRelay::take_error() {
  std::lock_guard lock(mutex_);
  return std::exchange(error_, std::nullopt);
}

void AgentRelay::serve() {
  for (;;) {
    auto request = read_message(own_end_.get(), nullptr);
    if (!request) return;
    Bytes reply;
    if ((*request)[0] == kRequestIdentities) {
      WireWriter w;
      w.byte(kIdentitiesAnswer);
      std::lock_guard lock(mutex_);
      if (offered_) {
        w.u32(1).string(offered_->blob).string(offered_->comment);
      } else {
        w.u32(0);
      }
      reply = w.take();
    } else {
      auto answer = agent_.roundtrip(*request);
      std::lock_guard lock(mutex_);
      if (!answer) {
        error_ = error_text(answer.error());
        reply = {kFailure};
      } else {
        if ((*request)[0] == kSignRequest && !answer->empty() && (*answer)[0] == kFailure) {
          error_ = "the agent refused to sign";
        }
        reply = std::move(*answer);
      }
    }
    if (!write_message(own_end_.get(), reply)) return;
  }
}

}  // namespace pallwyn::ssh
