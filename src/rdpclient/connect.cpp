#include "rdpclient/connect.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <asio/co_spawn.hpp>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

#include "i18n/translate.hpp"

namespace pallwyn::rdpclient {

namespace {

std::chrono::seconds timeout_of(const rdp::RdpSessionConfig& config) {
  return std::chrono::seconds(config.connect_timeout_secs == 0 ? 1 : config.connect_timeout_secs);
}

std::string timeout_text(const std::string& host, std::uint16_t port) {
  return tr("tempo esgotado ao conectar em {}:{}", host, port);
}

// Where the bridge's answer meets the waiting session thread; the opener may finish after the
// thread stopped waiting, so both hold it.
struct BridgeWait {
  BridgeWait() : done(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  void finish(Result<UniqueFd> r) {
    {
      std::lock_guard lock(mutex);
      result.emplace(std::move(r));
    }
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(done.get(), &one, sizeof one);
  }
  std::mutex mutex;
  std::optional<Result<UniqueFd>> result;
  UniqueFd done;
};

std::expected<UniqueFd, std::string> through_jump(const JumpBridge& jump, const std::string& host,
                                                  std::uint16_t port, std::chrono::seconds limit,
                                                  int cancel_fd) {
  auto wait = std::make_shared<BridgeWait>();
  if (!wait->done) return std::unexpected(tr("falha ao iniciar o cliente RDP: {}", "eventfd"));
  asio::co_spawn(jump.executor, jump.open(host, port),
                 [wait](std::exception_ptr error, Result<UniqueFd> r) {
                   if (error) r = fail(AppError::msg(tr("erro interno no cliente RDP")));
                   wait->finish(std::move(r));
                 });
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::unexpected(timeout_text(host, port));
    pollfd p[2] = {{wait->done.get(), POLLIN, 0}, {cancel_fd, POLLIN, 0}};
    const int n = ::poll(p, cancel_fd >= 0 ? 2 : 1, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (cancel_fd >= 0 && (p[1].revents & POLLIN))
      return std::unexpected(
          tr("não foi possível conectar em {}:{}: {}", host, port, std::strerror(ECANCELED)));
    if (n > 0 && (p[0].revents & POLLIN)) break;
  }
  std::lock_guard lock(wait->mutex);
  if (!*wait->result) return std::unexpected(display_app_error(wait->result->error()));
  return std::move(**wait->result);
}

std::expected<std::string, std::string> local_address_of(int fd) {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0)
    return std::unexpected(std::string(std::strerror(errno)));
  char host[INET6_ADDRSTRLEN] = {};
  std::uint16_t port = 0;
  if (ss.ss_family == AF_INET) {
    const auto* a = reinterpret_cast<const sockaddr_in*>(&ss);
    ::inet_ntop(AF_INET, &a->sin_addr, host, sizeof host);
    port = ntohs(a->sin_port);
    return std::string(host) + ":" + std::to_string(port);
  }
  if (ss.ss_family == AF_INET6) {
    const auto* a = reinterpret_cast<const sockaddr_in6*>(&ss);
    ::inet_ntop(AF_INET6, &a->sin6_addr, host, sizeof host);
    port = ntohs(a->sin6_port);
    return "[" + std::string(host) + "]:" + std::to_string(port);
  }
  return std::unexpected(std::string(std::strerror(EAFNOSUPPORT)));
}

}  // namespace

std::expected<TcpConnection, std::string> connect_tcp_with_timeout(
    const rdp::RdpSessionConfig& config, const JumpBridge* jump, int cancel_fd) {
  return connect_tcp_with_timeout(config.host, config.port, timeout_of(config), jump, cancel_fd);
}

std::expected<TcpConnection, std::string> connect_tcp_with_timeout(const std::string& host,
                                                                   std::uint16_t port,
                                                                   std::chrono::seconds limit,
                                                                   const JumpBridge* jump,
                                                                   int cancel_fd) {
  std::expected<UniqueFd, std::string> stream;
  if (jump && jump->open) {
    stream = through_jump(*jump, host, port, limit, cancel_fd);
  } else if (auto direct = rdp::DirectDialer(limit).dial(host, port, cancel_fd)) {
    stream = std::move(*direct);
  } else {
    stream = std::unexpected(error_text(direct.error()));
  }
  if (!stream) return std::unexpected(std::move(stream.error()));
  int one = 1;
  ::setsockopt(stream->get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);  // failure ignored
  auto local = local_address_of(stream->get());
  if (!local) return std::unexpected(std::move(local.error()));
  return TcpConnection{std::move(*stream), std::move(*local)};
}

Result<UniqueFd> ClientDialer::dial(const std::string&, std::uint16_t, int cancel_fd) {
  // The relay asks for the configured host and port; the config names them already.
  auto c = connect_tcp_with_timeout(config_, jump_, cancel_fd);
  if (!c) return fail(AppError::msg(std::move(c.error())));
  return std::move(c->stream);
}

}  // namespace pallwyn::rdpclient
