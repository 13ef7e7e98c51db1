#include "connect/route.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

#include "i18n/translate.hpp"

namespace pallwyn::connect {
namespace {

// Where the route's answer meets the waiting thread; the opener may finish after the thread
// stopped waiting, so both hold it.
struct RouteWait {
  RouteWait() : done(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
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

Result<UniqueFd> through_jump(const JumpRoute& jump, const std::string& host, std::uint16_t port,
                              std::chrono::milliseconds limit, int cancel_fd) {
  auto wait = std::make_shared<RouteWait>();
  if (!wait->done) return fail(AppError::msg(tr("falha ao iniciar o cliente RDP: {}", "eventfd")));
  asio::co_spawn(jump.executor, jump.open(host, port),
                 [wait](std::exception_ptr error, Result<UniqueFd> r) {
                   if (error) r = fail(AppError::msg(tr("erro interno no cliente RDP")));
                   wait->finish(std::move(r));
                 });
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
      return fail(AppError::msg(tr("tempo esgotado ao conectar em {}:{}", host, port)));
    pollfd p[2] = {{wait->done.get(), POLLIN, 0}, {cancel_fd, POLLIN, 0}};
    const int n = ::poll(p, cancel_fd >= 0 ? 2 : 1, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (cancel_fd >= 0 && (p[1].revents & POLLIN))
      return fail(AppError::msg(
          tr("não foi possível conectar em {}:{}: {}", host, port, std::strerror(ECANCELED))));
    if (n > 0 && (p[0].revents & POLLIN)) break;
  }
  std::lock_guard lock(wait->mutex);
  return std::move(*wait->result);
}

}  // namespace

Result<TcpStream> connect_route(const std::string& host, std::uint16_t port,
                                std::chrono::milliseconds limit, const JumpRoute* jump,
                                int cancel_fd) {
  if (!jump || !jump->open) return connect_tcp(host, port, limit, cancel_fd);
  auto stream = through_jump(*jump, host, port, limit, cancel_fd);
  if (!stream) return fail(std::move(stream.error()));
  int one = 1;
  ::setsockopt(stream->get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);  // failure ignored
  auto local = local_address_of(stream->get());
  if (!local) return fail(std::move(local.error()));
  return TcpStream{std::move(*stream), std::move(*local)};
}

}  // namespace pallwyn::connect
