#include "db/mongo_stream.hpp"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "db/driver_socket.hpp"
#include "lib/tcp_dial.hpp"

namespace pallwyn::db {
namespace {

using Clock = std::chrono::steady_clock;

// Not one of the driver's own stream kinds, so it never takes this one for its socket stream.
constexpr int kOwnStreamType = 0x5057;

struct OwnStream {
  mongoc_stream_t vtable;  // first: the driver sees only this
  int fd = -1;
  MongoLinks* links = nullptr;
  bool timed_out = false;
  bool would_block = false;  // a call without waiting (time-out 0) found nothing to do
};

OwnStream* own(mongoc_stream_t* s) { return reinterpret_cast<OwnStream*>(s); }

// -1: no limit (the driver's negative time-out).
int remaining_ms(Clock::time_point deadline, bool unlimited) {
  if (unlimited) return -1;
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(std::min<long long>(left, 1 << 30)) : 0;
}

// False on time-out; true when the socket is ready or failed (the next call tells which).
// A time-out of 0 asks not to wait: that answer is "again" (EAGAIN), as the driver's own
// socket stream gives it, which its non-blocking reads of a server check rely on.
// The time a read or write may take, from the driver's time-out (-1: no limit, 0: no wait).
struct IoLimit {
  Clock::time_point deadline;
  bool unlimited;
  bool no_wait;
};

bool wait_ready(OwnStream* s, short events, const IoLimit& limit) {
  if (limit.no_wait) {
    s->would_block = true;
    errno = EAGAIN;
    return false;
  }
  for (;;) {
    pollfd p{s->fd, events, 0};
    const int n = ::poll(&p, 1, remaining_ms(limit.deadline, limit.unlimited));
    if (n > 0) return true;
    if (n == 0) {
      s->timed_out = true;
      errno = ETIMEDOUT;
      return false;
    }
    if (errno != EINTR) return true;
  }
}

// Clears what the last call reported and gives this one's limit.
IoLimit begin_io(OwnStream* s, std::int32_t timeout_msec) {
  s->timed_out = false;
  s->would_block = false;
  return {Clock::now() + std::chrono::milliseconds(std::max<std::int32_t>(timeout_msec, 0)),
          timeout_msec < 0, timeout_msec == 0};
}

ssize_t own_writev(mongoc_stream_t* stream, mongoc_iovec_t* iov, size_t iovcnt,
                   std::int32_t timeout_msec) {
  auto* s = own(stream);
  const IoLimit limit = begin_io(s, timeout_msec);
  if (s->fd < 0) return -1;
  ssize_t total = 0;
  for (size_t i = 0; i < iovcnt; ++i) {
    const auto* base = static_cast<const char*>(iov[i].iov_base);
    size_t done = 0;
    while (done < iov[i].iov_len) {
      const ssize_t n =
          ::send(s->fd, base + done, iov[i].iov_len - done, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        done += static_cast<size_t>(n);
        total += n;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (!wait_ready(s, POLLOUT, limit)) return total > 0 ? total : -1;
        continue;
      }
      return -1;
    }
  }
  return total;
}

ssize_t own_readv(mongoc_stream_t* stream, mongoc_iovec_t* iov, size_t iovcnt, size_t min_bytes,
                  std::int32_t timeout_msec) {
  auto* s = own(stream);
  const IoLimit limit = begin_io(s, timeout_msec);
  if (s->fd < 0) return -1;
  size_t total = 0;
  size_t i = 0;
  size_t offset = 0;
  while (i < iovcnt) {
    if (offset == iov[i].iov_len) {
      ++i;
      offset = 0;
      continue;
    }
    const ssize_t n = ::recv(s->fd, static_cast<char*>(iov[i].iov_base) + offset,
                             iov[i].iov_len - offset, MSG_DONTWAIT);
    if (n > 0) {
      offset += static_cast<size_t>(n);
      total += static_cast<size_t>(n);
      if (total >= min_bytes && total > 0) return static_cast<ssize_t>(total);
      continue;
    }
    if (n == 0) {  // the peer closed, or a cancel shut the socket down
      if (total >= min_bytes && total > 0) return static_cast<ssize_t>(total);
      errno = ECONNRESET;
      return -1;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    if (!wait_ready(s, POLLIN, limit)) {
      if (total >= min_bytes && total > 0) return static_cast<ssize_t>(total);
      return -1;
    }
  }
  return static_cast<ssize_t>(total);
}

ssize_t own_poll(mongoc_stream_poll_t* streams, size_t nstreams, std::int32_t timeout) {
  std::vector<pollfd> fds(nstreams);
  for (size_t i = 0; i < nstreams; ++i) {
    fds[i].fd = own(streams[i].stream)->fd;
    fds[i].events = static_cast<short>(streams[i].events);
  }
  int n;
  do {
    n = ::poll(fds.data(), fds.size(), timeout);
  } while (n < 0 && errno == EINTR);
  for (size_t i = 0; i < nstreams; ++i) streams[i].revents = fds[i].revents;
  return n;
}

int own_close(mongoc_stream_t* stream) {
  auto* s = own(stream);
  if (s->fd >= 0) {
    s->links->remove(s->fd);
    ::close(s->fd);
    s->fd = -1;
  }
  return 0;
}

void own_destroy(mongoc_stream_t* stream) {
  own_close(stream);
  delete own(stream);
}

int own_flush(mongoc_stream_t*) { return 0; }

int own_setsockopt(mongoc_stream_t* stream, int level, int optname, void* optval,
                   mongoc_socklen_t optlen) {
  auto* s = own(stream);
  return s->fd >= 0 && ::setsockopt(s->fd, level, optname, optval, optlen) == 0 ? 0 : -1;
}

bool own_check_closed(mongoc_stream_t* stream) {
  auto* s = own(stream);
  if (s->fd < 0) return true;
  pollfd p{s->fd, POLLIN, 0};
  if (::poll(&p, 1, 0) <= 0) return false;
  if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) return true;
  char byte;
  return ::recv(s->fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

bool own_timed_out(mongoc_stream_t* stream) { return own(stream)->timed_out; }
bool own_should_retry(mongoc_stream_t* stream) { return own(stream)->would_block; }

mongoc_stream_t* new_own_stream(int fd, MongoLinks* links) {
  auto* s = new OwnStream{};
  s->vtable.type = kOwnStreamType;
  s->vtable.destroy = own_destroy;
  s->vtable.close = own_close;
  s->vtable.flush = own_flush;
  s->vtable.writev = own_writev;
  s->vtable.readv = own_readv;
  s->vtable.setsockopt = own_setsockopt;
  s->vtable.get_base_stream = nullptr;  // the root: the driver walks down to it for polls
  s->vtable.check_closed = own_check_closed;
  s->vtable.poll = own_poll;
  s->vtable.failed = own_destroy;
  s->vtable.timed_out = own_timed_out;
  s->vtable.should_retry = own_should_retry;
  s->fd = fd;
  s->links = links;
  return &s->vtable;
}

// The one blocking TCP connect (each address in turn, one time limit, Nagle off); -1 with
// `error` set when none connects.
int connect_tcp(const mongoc_host_list_t* host, std::chrono::milliseconds limit,
                bson_error_t* error) {
  auto dialled = dial_tcp(host->host, host->port, limit);
  if (!dialled) {
    bson_set_error(error, MONGOC_ERROR_STREAM, MONGOC_ERROR_STREAM_CONNECT, "%s",
                   display_app_error(dialled.error()).c_str());
    return -1;
  }
  const int fd = dialled->release();
  watch_for_dead_peer(fd);
  return fd;
}

mongoc_stream_t* initiate(const mongoc_uri_t*, const mongoc_host_list_t* host, void* user_data,
                          bson_error_t* error) {
  auto* links = static_cast<MongoLinks*>(user_data);
  const auto& options = links->options();
  if (links->cancelled()) {
    bson_set_error(error, MONGOC_ERROR_STREAM, MONGOC_ERROR_STREAM_CONNECT, "cancelled");
    return nullptr;
  }
  const int fd = connect_tcp(host, options.connect_timeout, error);
  if (fd < 0) return nullptr;
  if (!links->add(fd)) {
    ::close(fd);
    bson_set_error(error, MONGOC_ERROR_STREAM, MONGOC_ERROR_STREAM_CONNECT, "cancelled");
    return nullptr;
  }
  mongoc_stream_t* stream = new_own_stream(fd, links);
  if (options.tls) {
    mongoc_ssl_opt_t ssl = *mongoc_ssl_opt_get_default();
    ssl.weak_cert_validation = options.allow_invalid_certificates;
    ssl.allow_invalid_hostname =
        options.allow_invalid_certificates || options.allow_invalid_hostnames;
    mongoc_stream_t* tls = mongoc_stream_tls_new_with_hostname(stream, host->host, &ssl, 1);
    if (!tls) {
      mongoc_stream_destroy(stream);
      bson_set_error(error, MONGOC_ERROR_STREAM, MONGOC_ERROR_STREAM_SOCKET,
                     "Failed to initialize TLS state.");
      return nullptr;
    }
    const auto ms = static_cast<std::int32_t>(options.connect_timeout.count());
    if (!mongoc_stream_tls_handshake_block(tls, host->host, ms, error)) {
      mongoc_stream_destroy(tls);
      return nullptr;
    }
    stream = tls;
  }
  return mongoc_stream_buffered_new(stream, 1024);
}

}  // namespace

void MongoLinks::attach(mongoc_client_t* client) {
  mongoc_client_set_stream_initiator(client, initiate, this);
}

void MongoLinks::cancel() noexcept {
  std::lock_guard lock(mutex_);
  cancelled_ = true;
  for (const int fd : open_) ::shutdown(fd, SHUT_RDWR);
}

bool MongoLinks::add(int fd) {
  std::lock_guard lock(mutex_);
  if (cancelled_) return false;
  open_.push_back(fd);
  return true;
}

void MongoLinks::remove(int fd) {
  std::lock_guard lock(mutex_);
  std::erase(open_, fd);
}

bool MongoLinks::cancelled() const {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

}  // namespace pallwyn::db
