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

std::string not_rdp_text() {
  return std::string(translate("o servidor não respondeu como um servidor RDP"));
}
std::string ended_before_answer_text() {
  return std::string(translate("o servidor encerrou a conexão antes de responder"));
}

// Drains an eventfd that woke a poll.
void drain(int fd) {
  std::uint64_t n = 0;
  [[maybe_unused]] auto r = ::read(fd, &n, sizeof n);
}

// Makes a TCP socket read as readable only once `bytes` are there (or it ended); false for
// any other socket, which a poll would report readable with less.
bool wait_for_bytes(int fd, int bytes) {
  int domain = 0;
  socklen_t len = sizeof domain;
  if (::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &len) != 0 ||
      (domain != AF_INET && domain != AF_INET6))
    return false;
  return ::setsockopt(fd, SOL_SOCKET, SO_RCVLOWAT, &bytes, sizeof bytes) == 0;
}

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
  relay->wake_fd_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!relay->stop_fd_ || !relay->wake_fd_) return fail(errno_error(errno));
  if (relay->options_.connect_timeout.count() > 0)
    relay->deadline_ = std::chrono::steady_clock::now() + relay->options_.connect_timeout;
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

void RdpRelay::connected() {
  {
    std::lock_guard lock(mutex_);
    deadline_.reset();
    deadline_left_ = {};
  }
  wake();
}

RdpRelay::DeadlinePause::DeadlinePause(RdpRelay* relay) : relay_(relay) {
  if (!relay_) return;
  std::lock_guard lock(relay_->mutex_);
  if (relay_->deadline_pauses_++ > 0 || !relay_->deadline_) return;
  relay_->deadline_left_ =
      std::max(*relay_->deadline_ - std::chrono::steady_clock::now(),
               std::chrono::steady_clock::duration::zero()) +
      std::chrono::steady_clock::duration(1);  // still armed when nothing was left
  relay_->deadline_.reset();
}

RdpRelay::DeadlinePause::~DeadlinePause() {
  if (!relay_) return;
  {
    std::lock_guard lock(relay_->mutex_);
    if (--relay_->deadline_pauses_ > 0 || relay_->deadline_left_.count() == 0) return;
    relay_->deadline_ = std::chrono::steady_clock::now() + relay_->deadline_left_;
    relay_->deadline_left_ = {};
  }
  relay_->wake();
}

void RdpRelay::wake() {
  std::uint64_t one = 1;
  [[maybe_unused]] auto n = ::write(wake_fd_.get(), &one, sizeof one);
}

int RdpRelay::deadline_wait_ms() {
  std::lock_guard lock(mutex_);
  ++seen_.wakeups;  // every wait of the relay's thread asks this first
  if (!deadline_ || deadline_expired_) return -1;
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(*deadline_ - std::chrono::steady_clock::now());
  return static_cast<int>(std::clamp<long long>(left.count(), 0, 1 << 30));
}

bool RdpRelay::deadline_passed() {
  {
    std::lock_guard lock(mutex_);
    if (!deadline_ || deadline_expired_ || std::chrono::steady_clock::now() < *deadline_)
      return false;
    deadline_expired_ = true;
  }
  record_error(tr("tempo esgotado ao conectar em {}:{}", options_.host, options_.port));
  return true;
}

void RdpRelay::run() {
  ::pthread_setname_np(::pthread_self(), "rdp-relay");
  for (;;) {
    pollfd p[3] = {
        {listen_fd_.get(), POLLIN, 0}, {stop_fd_.get(), POLLIN, 0}, {wake_fd_.get(), POLLIN, 0}};
    if (::poll(p, 3, deadline_wait_ms()) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (p[1].revents) return;
    if (p[2].revents) drain(wake_fd_.get());
    // Out of time: what FreeRDP holds is cut, and what it tries next ends at once.
    if (deadline_passed())
      for (const HandedOver& h : handed_) ::shutdown(h.server.get(), SHUT_RDWR);
    if (p[0].revents & POLLIN) {
      UniqueFd client(::accept4(listen_fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (client && !expired()) serve(std::move(client));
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

// One connection of FreeRDP's, from the dial to its end or its hand-over. Its steps share the
// two pump directions and what has been learnt of the server so far.
class RdpRelay::Connection {
 public:
  Connection(RdpRelay& relay, UniqueFd client, UniqueFd server)
      : relay_(relay), client_(std::move(client)), server_(std::move(server)) {
    set_nonblocking(client_.get());
    set_nonblocking(server_.get());
    up_.from = down_.to = client_.get();
    up_.to = down_.from = server_.get();
  }
  // Pumps until either side has ended and everything it sent is through, a judge refuses a
  // frame, the relay stops, or the connection is handed over to FreeRDP.
  void run();

 private:
  enum class Pass { Go, End };
  Pass wait_and_read();
  bool read_side(Side& side, const pollfd& p, bool is_up);
  Pass after_flush();

  // Judges one complete frame; false ends the connection.
  bool judge_down(std::span<const std::uint8_t> f);
  bool judge_first_answer(std::span<const std::uint8_t> f);
  bool judge_connect_response(std::span<const std::uint8_t> f);
  bool judge_up(std::span<const std::uint8_t> f);
  bool take_frames(Side& s, bool is_up);
  // The server's first frame is only peeked at: when it selects TLS or CredSSP, nothing more
  // needs reading on the way, and FreeRDP is handed the server's socket itself with the
  // answer still unread in it. False ends the pump (handed over or refused).
  bool peek_first(short revents);
  // Standard RDP Security: once Client Info is through and nothing is on the way, FreeRDP
  // gets the server's socket. True when it did.
  bool step_aside_now();

  RdpRelay& relay_;
  UniqueFd client_;
  UniqueFd server_;
  Side up_, down_;  // FreeRDP to server, server to FreeRDP
  bool first_down_ = true;
  bool legacy_ = false;
  bool key_confirmed_ = false;
  std::optional<std::string> fingerprint_;
  // Standard RDP Security: after its Client Info FreeRDP waits for the server, and the
  // connection can be handed over as soon as nothing is left on the way.
  bool step_aside_ = false;
  bool peeking_ = true;
  // A part of the first frame is there; the socket reads as readable once the rest is.
  bool peek_short_ = false;
};

bool RdpRelay::expired() const {
  std::lock_guard lock(mutex_);
  return deadline_expired_;
}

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
  Connection(*this, std::move(client), std::move(*dialed)).run();
}

void RdpRelay::Connection::run() {
  for (;;) {
    if (wait_and_read() == Pass::End) return;
    if (!flush(up_) || !flush(down_)) return;
    if (after_flush() == Pass::End) return;
  }
}

RdpRelay::Connection::Pass RdpRelay::Connection::wait_and_read() {
  pollfd p[4] = {{client_.get(), 0, 0},
                 {server_.get(), 0, 0},
                 {relay_.stop_fd_.get(), POLLIN, 0},
                 {relay_.wake_fd_.get(), POLLIN, 0}};
  if (!up_.eof && up_.out.size() < kBackPressure && !step_aside_) p[0].events |= POLLIN;
  if (down_.pending()) p[0].events |= POLLOUT;
  if (!down_.eof && down_.out.size() < kBackPressure && !step_aside_)
    p[1].events |= POLLIN | (peeking_ ? POLLRDHUP : 0);
  if (up_.pending()) p[1].events |= POLLOUT;
  // A server that has ended and is owed nothing is not looked at again: its hang-up would
  // wake every poll.
  if (down_.eof && !up_.pending()) p[1].fd = -1;
  if (::poll(p, 4, relay_.deadline_wait_ms()) < 0) return errno == EINTR ? Pass::Go : Pass::End;
  if (p[2].revents || relay_.deadline_passed()) return Pass::End;
  if (p[3].revents) drain(relay_.wake_fd_.get());
  constexpr short kReadable = POLLIN | POLLHUP | POLLERR | POLLRDHUP;
  if (peeking_ && (p[1].revents & kReadable)) {
    if (!peek_first(p[1].revents)) return Pass::End;
    p[1].revents &= ~kReadable;
  }
  if (!read_side(up_, p[0], true) || !read_side(down_, p[1], false)) return Pass::End;
  return Pass::Go;
}

// One read of a side that is ready; false ends the connection.
bool RdpRelay::Connection::read_side(Side& side, const pollfd& p, bool is_up) {
  if (!(p.revents & (POLLIN | POLLHUP | POLLERR)) || side.eof || step_aside_) return true;
  auto& chunk = relay_.chunk_;
  const ssize_t n = ::recv(side.from, chunk.data(), chunk.size(), MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return true;
  if (n <= 0) {
    side.eof = true;
    return true;
  }
  auto& into = side.watching ? side.acc : side.out;
  into.insert(into.end(), chunk.begin(), chunk.begin() + n);
  return !side.watching || take_frames(side, is_up);
}

RdpRelay::Connection::Pass RdpRelay::Connection::after_flush() {
  if (step_aside_ && !up_.pending()) {
    step_aside_ = false;
    if (step_aside_now()) return Pass::End;
  }
  // FreeRDP never comes back to a socket it has closed (its next try connects anew): once what
  // it sent is through, the connection is over.
  if (up_.eof && !up_.pending()) return Pass::End;
  // The server's end is passed on once what it sent has been written.
  if (down_.eof && !down_.pending()) ::shutdown(client_.get(), SHUT_WR);
  return Pass::Go;
}

bool RdpRelay::Connection::step_aside_now() {
  if (down_.pending() || !down_.acc.empty() || unread_by_peer(client_.get()) != 0 ||
      !relay_.hand_over(client_, server_))
    return false;
  if (relay_.options_.log)
    relay_.options_.log("Client Info sent; the server's socket handed to FreeRDP");
  std::lock_guard lock(relay_.mutex_);
  relay_.seen_.handed_over = true;
  return true;
}

bool RdpRelay::Connection::take_frames(Side& s, bool is_up) {
  while (s.watching && !s.acc.empty()) {
    bool bad = false;
    const auto len = wire::complete_frame_length(s.acc, bad);
    if (bad) return false;
    if (!len) return true;
    const std::span<const std::uint8_t> frame(s.acc.data(), *len);
    if (!(is_up ? judge_up(frame) : judge_down(frame))) return false;
    s.out.insert(s.out.end(), s.acc.begin(), s.acc.begin() + *len);
    s.acc.erase(s.acc.begin(), s.acc.begin() + *len);
  }
  if (!s.watching && !s.acc.empty()) {
    s.out.insert(s.out.end(), s.acc.begin(), s.acc.end());
    s.acc.clear();
  }
  return true;
}

bool RdpRelay::Connection::judge_down(std::span<const std::uint8_t> f) {
  if (first_down_) return judge_first_answer(f);
  if (!wire::is_mcs_connect_response(f)) return true;
  down_.watching = false;
  return judge_connect_response(f);
}

bool RdpRelay::Connection::judge_first_answer(std::span<const std::uint8_t> f) {
  first_down_ = false;
  const auto nego = wire::read_negotiation(f);
  {
    std::lock_guard lock(relay_.mutex_);
    if (nego && nego->kind == wire::Negotiation::Kind::Failure)
      relay_.seen_.negotiation_failure = nego->value;
    if (nego && nego->kind == wire::Negotiation::Kind::Response)
      relay_.seen_.selected_protocol = nego->value;
  }
  legacy_ = nego ? (nego->kind == wire::Negotiation::Kind::Response && nego->value == 0) : true;
  if (!legacy_) down_.watching = up_.watching = false;
  return true;
}

bool RdpRelay::Connection::judge_connect_response(std::span<const std::uint8_t> f) {
  const auto ssd = wire::find_server_security_data(f);
  if (ssd && ssd->method == wire::kMethodFips) {
    relay_.record_error(std::string(translate(
        "o servidor exige criptografia FIPS no modo RDP antigo, que o Pallwyn não suporta")));
    return false;
  }
  if (!ssd) {
    relay_.record_error(
        std::string(translate("resposta de conexão do servidor em formato inesperado")));
    return false;
  }
  if (ssd->method == wire::kMethodNone) {
    relay_.record_error(no_encryption_text());
    return false;
  }
  auto key = wire::parse_server_certificate(ssd->certificate);
  if (!key.key) {
    relay_.record_error(key.error);
    return false;
  }
  const auto& m = key.key->modulus;
  if (m.empty() || std::all_of(m.begin(), m.end(), [](std::uint8_t b) { return b == 0; })) {
    relay_.record_error(std::string(translate("chave RSA do certificado inválida")));
    return false;
  }
  fingerprint_ = legacy_key_fingerprint(m);
  std::lock_guard lock(relay_.mutex_);
  relay_.seen_.legacy_key_fingerprint = fingerprint_;
  return true;
}

bool RdpRelay::Connection::judge_up(std::span<const std::uint8_t> f) {
  if (!legacy_) return true;
  const auto mcs = wire::read_mcs_data(f);
  if (!mcs || f.size() < mcs->data_offset + 2) return true;
  const std::uint16_t flags =
      static_cast<std::uint16_t>(f[mcs->data_offset] | (f[mcs->data_offset + 1] << 8));
  if (key_confirmed_) {
    if (flags & wire::kSecInfoPkt) {
      up_.watching = false;
      step_aside_ = up_.acc.size() == f.size();  // nothing of FreeRDP's after it
    }
    return true;
  }
  if (flags & wire::kSecInfoPkt) {
    // A Client Info PDU before any Security Exchange would go out in clear.
    relay_.record_error(no_encryption_text());
    return false;
  }
  if (!(flags & wire::kSecExchangePkt)) return true;
  if (!fingerprint_) {
    relay_.record_error("o servidor não enviou a chave RSA");
    return false;
  }
  const auto& confirm = relay_.options_.confirm_legacy_key;
  TrustAnswer answer = TrustAnswer::Refused;
  if (confirm) {
    DeadlinePause waiting_for_the_user(&relay_);
    answer = confirm(*fingerprint_);
  }
  if (answer != TrustAnswer::Accepted) {
    relay_.record_error(std::string(answer == TrustAnswer::Unanswered
                                        ? translate("chave do servidor não confirmada")
                                        : translate("chave do servidor rejeitada")));
    return false;
  }
  key_confirmed_ = true;
  return true;
}

bool RdpRelay::Connection::peek_first(short revents) {
  // An answer to the request is a few dozen bytes; a longer first frame is simply pumped.
  constexpr std::size_t kPeekLimit = 4096;
  constexpr std::size_t kTpktHeader = 4;
  auto& chunk = relay_.chunk_;
  const ssize_t n = ::recv(server_.get(), chunk.data(), kPeekLimit, MSG_PEEK | MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return true;
  const auto stop_peeking = [&] {
    peeking_ = false;
    if (peek_short_) wait_for_bytes(server_.get(), 1);
    peek_short_ = false;
  };
  if (n <= 0) {
    stop_peeking();
    relay_.record_error(ended_before_answer_text());
    return false;
  }
  const std::span<const std::uint8_t> seen(chunk.data(), static_cast<std::size_t>(n));
  // The answer to a Connection Request is an X.224 Connection Confirm in a TPKT frame.
  bool bad = false;
  const auto len = wire::complete_frame_length(seen, bad);
  if (seen[0] != 3 || bad) {
    stop_peeking();
    relay_.record_error(not_rdp_text());
    return false;
  }
  if (!len) {
    if (revents & (POLLRDHUP | POLLHUP | POLLERR)) {
      stop_peeking();
      relay_.record_error(ended_before_answer_text());
      return false;
    }
    const std::size_t want =
        seen.size() < kTpktHeader ? kTpktHeader : (std::size_t(seen[2]) << 8 | seen[3]);
    if (want <= kPeekLimit && wait_for_bytes(server_.get(), static_cast<int>(want))) {
      peek_short_ = true;
    } else {
      stop_peeking();  // pumped as it comes
    }
    return true;
  }
  stop_peeking();
  const auto nego = wire::read_negotiation(seen.first(*len));
  if (!nego || nego->kind != wire::Negotiation::Kind::Response || nego->value == 0) return true;
  if (up_.pending() || !up_.acc.empty() || !relay_.hand_over(client_, server_)) return true;
  if (relay_.options_.log)
    relay_.options_.log(
        fill_placeholders("protocol {} selected; the server's socket handed to FreeRDP",
                          {std::to_string(nego->value)}));
  std::lock_guard lock(relay_.mutex_);
  relay_.seen_.selected_protocol = nego->value;
  relay_.seen_.handed_over = true;
  return false;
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
