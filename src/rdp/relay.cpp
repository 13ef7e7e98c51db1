#include "rdp/relay.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "i18n/translate.hpp"
#include "lib/private_dir.hpp"
#include "rdp/errors.hpp"
#include "rdp/wire.hpp"

namespace pallwyn::rdp {

namespace {
// The relay's set-up failures read as the system's own text.
AppError errno_error(int err) { return AppError::msg(std::strerror(err)); }

void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Stop reading a side while this much waits to be written to the other.
constexpr std::size_t kBackPressure = 4 * 1024 * 1024;

std::string no_encryption_text() {
  return std::string(
      translate("o servidor não cifra a sessão no modo RDP antigo; o Pallwyn não envia senha nem "
                "teclas sem criptografia"));
}
}  // namespace

Result<std::unique_ptr<RdpRelay>> RdpRelay::start(Options options) {
  std::unique_ptr<RdpRelay> relay(new RdpRelay(std::move(options)));
  auto dir = PrivateTempDir::make("pallwyn-rdp-");
  if (!dir) {
    const auto* io = dir.error().get<AppError::Io>();
    return fail(io ? errno_error(io->error.code.value()) : dir.error());
  }
  relay->dir_ = std::move(*dir);
  relay->socket_path_ = relay->dir_.path().string() + "/s";
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (relay->socket_path_.size() >= sizeof addr.sun_path) return fail(errno_error(ENAMETOOLONG));
  std::memcpy(addr.sun_path, relay->socket_path_.c_str(), relay->socket_path_.size() + 1);
  relay->listen_fd_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!relay->listen_fd_ ||
      ::bind(relay->listen_fd_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(relay->listen_fd_.get(), 4) != 0)
    return fail(errno_error(errno));
  relay->stop_fd_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!relay->stop_fd_) return fail(errno_error(errno));
  relay->thread_ = std::thread([r = relay.get()] { r->run(); });
  return relay;
}

RdpRelay::~RdpRelay() {
  stop();  // the folder goes with dir_, after the socket's listener is closed
}

void RdpRelay::stop() {
  if (stop_fd_) {
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(stop_fd_.get(), &one, sizeof one);
  }
  if (thread_.joinable()) thread_.join();
  // A connection handed over is FreeRDP's now; shutting it down ends what FreeRDP does on it,
  // as closing it did while it went through the relay.
  for (const HandedOver& h : handed_) ::shutdown(h.server.get(), SHUT_RDWR);
  handed_socket_.store(-1, std::memory_order_release);
  // FreeRDP may connect again (its own fall-back between security protocols); with nobody
  // left to accept, that connection must fail at once instead of waiting in the backlog.
  listen_fd_.reset();
}

RelayObservation RdpRelay::observation() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

void RdpRelay::record_error(std::string text) {
  if (options_.log) options_.log(text);
  std::lock_guard lock(mutex_);
  if (seen_.first_error.empty()) seen_.first_error = std::move(text);
}

void RdpRelay::run() {
  ::pthread_setname_np(::pthread_self(), "rdp-relay");
  for (;;) {
    pollfd p[2] = {{listen_fd_.get(), POLLIN, 0}, {stop_fd_.get(), POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (p[1].revents) return;
    if (p[0].revents & POLLIN) {
      UniqueFd client(::accept4(listen_fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (client) serve(std::move(client));
    }
  }
}

namespace {
// One direction of the pump.
struct Side {
  int from = -1;
  int to = -1;
  std::vector<std::uint8_t> acc;  // bytes read and not yet judged (while watching frames)
  std::vector<std::uint8_t> out;  // bytes due to `to`
  std::size_t out_pos = 0;
  bool eof = false;
  bool watching = true;

  bool pending() const { return out_pos < out.size(); }
};

// FreeRDP's end of its connection to `path`: the one descriptor of this process whose peer is
// that socket (only FreeRDP connects there, one connection at a time); -1 when not exactly one.
int connected_peer(const std::string& path) {
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return -1;
  int found = -1, count = 0;
  while (const dirent* e = ::readdir(dir)) {
    char* end = nullptr;
    const long fd = std::strtol(e->d_name, &end, 10);
    if (end == e->d_name || *end != '\0' || fd == ::dirfd(dir)) continue;
    sockaddr_un addr{};
    socklen_t len = sizeof addr;
    if (::getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
        addr.sun_family != AF_UNIX || len <= offsetof(sockaddr_un, sun_path))
      continue;
    const std::size_t n = ::strnlen(addr.sun_path, len - offsetof(sockaddr_un, sun_path));
    if (std::string_view(addr.sun_path, n) == path) {
      found = static_cast<int>(fd);
      ++count;
    }
  }
  ::closedir(dir);
  return count == 1 ? found : -1;
}

// Bytes written to `fd` that its peer has not read yet; -1 when unknown.
int unread_by_peer(int fd) {
  int n = 0;
  return ::ioctl(fd, SIOCOUTQ, &n) == 0 ? n : -1;
}

bool flush(Side& s) {
  while (s.pending()) {
    const ssize_t n = ::send(s.to, s.out.data() + s.out_pos, s.out.size() - s.out_pos,
                             MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
      if (errno == EINTR) continue;
      return false;
    }
    s.out_pos += static_cast<std::size_t>(n);
  }
  s.out.clear();
  s.out_pos = 0;
  return true;
}
}  // namespace

void RdpRelay::serve(UniqueFd client) {
  {
    std::lock_guard lock(mutex_);
    ++seen_.connections;
    seen_.handed_over = false;
  }
  auto dialed = options_.dialer->dial(options_.host, options_.port, stop_fd_.get());
  if (!dialed) {
    record_error(error_text(dialed.error()));
    return;
  }
  UniqueFd server = std::move(*dialed);
  set_nonblocking(client.get());
  set_nonblocking(server.get());

  Side up, down;  // FreeRDP to server, server to FreeRDP
  up.from = down.to = client.get();
  up.to = down.from = server.get();
  bool first_down = true;
  bool legacy = false;
  bool key_confirmed = false;
  std::optional<std::string> fingerprint;

  // Judges one complete frame; false ends the connection.
  auto judge_down = [&](std::span<const std::uint8_t> f) -> bool {
    if (first_down) {
      first_down = false;
      const auto nego = wire::read_negotiation(f);
      {
        std::lock_guard lock(mutex_);
        if (nego && nego->kind == wire::Negotiation::Kind::Failure)
          seen_.negotiation_failure = nego->value;
        if (nego && nego->kind == wire::Negotiation::Kind::Response)
          seen_.selected_protocol = nego->value;
      }
      legacy = nego ? (nego->kind == wire::Negotiation::Kind::Response && nego->value == 0) : true;
      if (!legacy) down.watching = up.watching = false;
      return true;
    }
    if (!wire::is_mcs_connect_response(f)) return true;
    down.watching = false;
    const auto ssd = wire::find_server_security_data(f);
    if (ssd && ssd->method == wire::kMethodFips) {
      record_error(std::string(translate(
          "o servidor exige criptografia FIPS no modo RDP antigo, que o Pallwyn não suporta")));
      return false;
    }
    if (!ssd || ssd->method == wire::kMethodNone) {
      record_error(no_encryption_text());
      return false;
    }
    auto key = wire::parse_server_certificate(ssd->certificate);
    if (!key.key) {
      record_error(key.error);
      return false;
    }
    const auto& m = key.key->modulus;
    if (m.empty() || std::all_of(m.begin(), m.end(), [](std::uint8_t b) { return b == 0; })) {
      record_error(std::string(translate("chave RSA do certificado inválida")));
      return false;
    }
    fingerprint = legacy_key_fingerprint(m);
    std::lock_guard lock(mutex_);
    seen_.legacy_key_fingerprint = fingerprint;
    return true;
  };

  // Standard RDP Security: after its Client Info FreeRDP waits for the server, and the
  // connection can be handed over as soon as nothing is left on the way.
  bool step_aside = false;
  auto judge_up = [&](std::span<const std::uint8_t> f) -> bool {
    if (!legacy) return true;
    const auto mcs = wire::read_mcs_data(f);
    if (!mcs || f.size() < mcs->data_offset + 2) return true;
    const std::uint16_t flags =
        static_cast<std::uint16_t>(f[mcs->data_offset] | (f[mcs->data_offset + 1] << 8));
    if (key_confirmed) {
      if (flags & wire::kSecInfoPkt) {
        up.watching = false;
        step_aside = up.acc.size() == f.size();  // nothing of FreeRDP's after it
      }
      return true;
    }
    if (flags & wire::kSecInfoPkt) {
      // A Client Info PDU before any Security Exchange would go out in clear.
      record_error(no_encryption_text());
      return false;
    }
    if (!(flags & wire::kSecExchangePkt)) return true;
    if (!fingerprint) {
      record_error("o servidor não enviou a chave RSA");
      return false;
    }
    const bool accepted = options_.confirm_legacy_key && options_.confirm_legacy_key(*fingerprint);
    if (!accepted) {
      record_error(std::string(translate("chave do servidor rejeitada")));
      return false;
    }
    key_confirmed = true;
    return true;
  };

  auto take_frames = [&](Side& s, auto& judge) -> bool {
    while (s.watching && !s.acc.empty()) {
      bool bad = false;
      const auto len = wire::complete_frame_length(s.acc, bad);
      if (bad) return false;
      if (!len) return true;
      if (!judge(std::span<const std::uint8_t>(s.acc.data(), *len))) return false;
      s.out.insert(s.out.end(), s.acc.begin(), s.acc.begin() + *len);
      s.acc.erase(s.acc.begin(), s.acc.begin() + *len);
    }
    if (!s.watching && !s.acc.empty()) {
      s.out.insert(s.out.end(), s.acc.begin(), s.acc.end());
      s.acc.clear();
    }
    return true;
  };

  // The server's first frame is only peeked at: when it selects TLS or CredSSP, nothing more
  // needs reading on the way, and FreeRDP is handed the server's socket itself with the answer
  // still unread in it. The relay then only keeps what cuts the connection on stop.
  bool peeking = true;
  bool peek_short = false;  // a part of the first frame is there; look again shortly
  auto peek_first = [&]() -> bool {
    // An answer to the request is a few dozen bytes; a longer first frame is simply pumped.
    constexpr std::size_t kPeekLimit = 4096;
    const ssize_t n = ::recv(server.get(), chunk_.data(), kPeekLimit, MSG_PEEK | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      peek_short = false;
      return true;
    }
    if (n <= 0) {  // the pump passes the end on
      peeking = false;
      return true;
    }
    const std::span<const std::uint8_t> seen(chunk_.data(), static_cast<std::size_t>(n));
    bool bad = false;
    const auto len = wire::complete_frame_length(seen, bad);
    if (bad) return false;
    if (!len) {
      peek_short = seen.size() < kPeekLimit;
      peeking = peek_short;
      return true;
    }
    peeking = false;
    const auto nego = wire::read_negotiation(seen.first(*len));
    if (!nego || nego->kind != wire::Negotiation::Kind::Response || nego->value == 0) return true;
    if (up.pending() || !up.acc.empty() || !hand_over(client, server)) return true;
    if (options_.log)
      options_.log(fill_placeholders("protocol {} selected; the server's socket handed to FreeRDP",
                                     {std::to_string(nego->value)}));
    std::lock_guard lock(mutex_);
    seen_.selected_protocol = nego->value;
    seen_.handed_over = true;
    return false;
  };

  for (;;) {
    pollfd p[3] = {{client.get(), 0, 0}, {server.get(), 0, 0}, {stop_fd_.get(), POLLIN, 0}};
    if (!up.eof && up.out.size() < kBackPressure && !step_aside) p[0].events |= POLLIN;
    if (down.pending()) p[0].events |= POLLOUT;
    if (!down.eof && down.out.size() < kBackPressure && !peek_short && !step_aside)
      p[1].events |= POLLIN;
    if (up.pending()) p[1].events |= POLLOUT;
    if (::poll(p, 3, peek_short ? 5 : -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (p[2].revents) return;
    if (peeking && (peek_short || (p[1].revents & (POLLIN | POLLHUP | POLLERR)))) {
      if (!peek_first()) return;
      p[1].revents &= ~(POLLIN | POLLHUP | POLLERR);
    }

    for (auto [side, pfd, is_up] :
         {std::tuple{&up, &p[0], true}, std::tuple{&down, &p[1], false}}) {
      if (!(pfd->revents & (POLLIN | POLLHUP | POLLERR)) || side->eof || step_aside) continue;
      const ssize_t n = ::recv(side->from, chunk_.data(), chunk_.size(), MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
      if (n <= 0) {
        side->eof = true;
        continue;
      }
      if (side->watching) {
        side->acc.insert(side->acc.end(), chunk_.begin(), chunk_.begin() + n);
        const bool ok = is_up ? take_frames(*side, judge_up) : take_frames(*side, judge_down);
        if (!ok) return;
      } else {
        side->out.insert(side->out.end(), chunk_.begin(), chunk_.begin() + n);
      }
    }
    if (!flush(up) || !flush(down)) return;
    if (step_aside && !up.pending()) {
      step_aside = false;
      if (!down.pending() && down.acc.empty() && unread_by_peer(client.get()) == 0 &&
          hand_over(client, server)) {
        if (options_.log) options_.log("Client Info sent; the server's socket handed to FreeRDP");
        std::lock_guard lock(mutex_);
        seen_.handed_over = true;
        return;
      }
    }
    // A side that ended is passed on once what it sent has been written.
    if (up.eof && !up.pending()) ::shutdown(server.get(), SHUT_WR);
    if (down.eof && !down.pending()) ::shutdown(client.get(), SHUT_WR);
    if (up.eof && down.eof && !up.pending() && !down.pending()) return;
  }
}

bool RdpRelay::hand_over(UniqueFd& client, UniqueFd& server) {
  // Bytes FreeRDP sent past its request would stay behind in the socket it loses.
  std::uint8_t probe = 0;
  if (::recv(client.get(), &probe, 1, MSG_PEEK | MSG_DONTWAIT) >= 0 ||
      (errno != EAGAIN && errno != EWOULDBLOCK))
    return false;
  // FreeRDP waits for the answer, polling and reading its descriptor by number, and closes it
  // only when a read fails, which the silent relay end never makes happen.
  const int theirs = connected_peer(socket_path_);
  if (theirs < 0 || ::dup3(server.get(), theirs, O_CLOEXEC) < 0) return false;
  // The relay's end stays open until the end: closing it could end a read FreeRDP began on
  // the old socket just before the swap.
  handed_socket_.store(server.get(), std::memory_order_release);
  handed_.push_back({std::move(client), std::move(server)});
  return true;
}

}  // namespace pallwyn::rdp
