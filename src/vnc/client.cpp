#include "vnc/client.hpp"

#include <sys/socket.h>

#include <array>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/dispatch.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/read.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <atomic>
#include <cstring>
#include <mutex>
#include <system_error>

#include "i18n/translate.hpp"
#include "runtime/timeout.hpp"
#include "vnc/des_auth.hpp"
#include "vnc/latin1.hpp"
#include "vnc/messages.hpp"
#include "vnc/server_parser.hpp"

namespace pallwyn::vnc {

using asio::ip::tcp;

namespace {

constexpr auto kTuple = asio::experimental::as_tuple(asio::use_awaitable);

// Decoded events the session has not taken yet may hold this much before the reader pauses.
constexpr std::size_t kReadAheadLimit = 64u << 20;
// Client messages waiting to be written may hold this much before new ones are refused.
constexpr std::size_t kWriteBacklogLimit = 8u << 20;
// Server texts read during the login (reasons, desktop name) are cut here.
constexpr std::size_t kMaxLoginText = 64u << 10;
constexpr std::size_t kReadChunk = 64u << 10;

bool rfb_defines(std::uint8_t type) {
  return type == 0 || type == 1 || type == 2 || type == 5 || type == 6 ||
         (type >= 16 && type <= 22);
}

VncError unknown_security_type(std::uint32_t type) {
  VncError e = VncError::of(VncErrorKind::UnknownSecurityType);
  e.security_type = type;
  return e;
}

// A refusal with the server's reason, when it gave one.
VncError refusal(const std::string& reason) {
  return reason.empty() ? VncError::of(VncErrorKind::Connect)
                        : VncError::with_text(cut_server_text(reason));
}

// A cancelled login (its time-out) ends as asio operations do, by throwing: the caller's
// time-out then knows the result is its own.
void throw_if_cancelled(const asio::error_code& ec) {
  if (ec == asio::error::operation_aborted) throw std::system_error(ec);
}

VncError from_io(const asio::error_code& ec) {
  // A server that goes away during the login leaves no connected client.
  if (ec == asio::error::eof) return VncError::of(VncErrorKind::Connect);
  return VncError::io(ec.message());
}

// Buffered exact reads for the login, which runs before the reader task exists.
class LoginStream {
 public:
  explicit LoginStream(tcp::socket& socket) : socket_(socket) {}

  asio::awaitable<std::expected<std::span<const std::uint8_t>, VncError>> read(std::size_t n) {
    while (buf_.size() - start_ < n) {
      std::array<std::uint8_t, 4096> chunk;
      auto [ec, got] = co_await socket_.async_read_some(asio::buffer(chunk), kTuple);
      throw_if_cancelled(ec);
      if (ec) co_return std::unexpected(from_io(ec));
      buf_.insert(buf_.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got));
    }
    std::span<const std::uint8_t> out(buf_.data() + start_, n);
    start_ += n;
    co_return out;
  }

  asio::awaitable<std::expected<std::uint32_t, VncError>> read32() {
    auto b = co_await read(4);
    if (!b) co_return std::unexpected(b.error());
    co_return be32(b->data());
  }

  // A length-prefixed text, cut at kMaxLoginText (what is beyond is read past).
  asio::awaitable<std::expected<std::string, VncError>> read_text() {
    auto len = co_await read32();
    if (!len) co_return std::unexpected(len.error());
    std::string text;
    std::size_t left = *len;
    while (left > 0) {
      const std::size_t n = std::min<std::size_t>(left, 4096);
      auto b = co_await read(n);
      if (!b) co_return std::unexpected(b.error());
      if (text.size() < kMaxLoginText) {
        const std::size_t keep = std::min(n, kMaxLoginText - text.size());
        text += latin1_to_utf8(std::span<const std::uint8_t>(b->data(), keep));
      }
      compact();
      left -= n;
    }
    co_return text;
  }

  asio::awaitable<std::expected<void, VncError>> write(const std::vector<std::uint8_t>& bytes) {
    auto [ec, n] = co_await asio::async_write(socket_, asio::buffer(bytes), kTuple);
    (void)n;
    throw_if_cancelled(ec);
    if (ec) co_return std::unexpected(from_io(ec));
    co_return std::expected<void, VncError>{};
  }

  // What the server sent beyond the login.
  std::vector<std::uint8_t> rest() {
    return std::vector<std::uint8_t>(buf_.begin() + static_cast<std::ptrdiff_t>(start_),
                                     buf_.end());
  }

 private:
  void compact() {
    buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(start_));
    start_ = 0;
  }

  tcp::socket& socket_;
  std::vector<std::uint8_t> buf_;
  std::size_t start_ = 0;
};

}  // namespace

// ---- read-ahead budget --------------------------------------------------------------------

namespace detail {

struct ReadAhead {
  std::mutex mutex;
  std::size_t held = 0;
  bool waiting = false;
  runtime::UnboundedQueue<bool> wake;

  void add(std::size_t n) {
    std::lock_guard lock(mutex);
    held += n;
  }
  void release(std::size_t n) {
    std::lock_guard lock(mutex);
    held -= std::min(n, held);
    if (waiting && held <= kReadAheadLimit) {
      waiting = false;
      wake.push(true);
    }
  }
  // True when the reader must wait for a wake-up before reading on.
  bool must_wait() {
    std::lock_guard lock(mutex);
    if (held <= kReadAheadLimit) return false;
    waiting = true;
    return true;
  }
};

void ReadAheadCredit::release() {
  if (budget_ && bytes_ != 0) budget_->release(bytes_);
  budget_.reset();
  bytes_ = 0;
}

struct ClientCore : std::enable_shared_from_this<ClientCore> {
  ClientCore(tcp::socket s, ServerInfo i, std::shared_ptr<Picture> p)
      : strand(asio::make_strand(s.get_executor())),
        socket(std::move(s)),
        info(std::move(i)),
        picture(std::move(p)),
        read_ahead(std::make_shared<ReadAhead>()) {}

  asio::strand<tcp::socket::executor_type> strand;
  tcp::socket socket;
  ServerInfo info;
  std::shared_ptr<Picture> picture;
  runtime::UnboundedQueue<VncEvent> events;
  runtime::UnboundedQueue<bool> picture_resumed;  // the picture lets a held update begin
  runtime::UnboundedQueue<std::vector<std::uint8_t>> writes;
  std::shared_ptr<ReadAhead> read_ahead;
  std::atomic<std::size_t> write_backlog{0};
  // Messages queued for the writer and not yet written, and the socket's descriptor while it is
  // open: a message sent while none waits is written at once by the sender's thread.
  std::mutex write_mutex;
  std::size_t writes_pending = 0;
  int write_fd = -1;
  bool writes_open = true;  // until close_when_written
  std::atomic<bool> stopped{false};
  mutable std::mutex stop_mutex;
  std::optional<VncError> stop;

  void push(VncEventValue value) {
    const std::size_t size = event_payload_size(value);
    read_ahead->add(size);
    events.push(VncEvent{std::move(value), ReadAheadCredit(read_ahead, size)});
  }

  // The first reason wins. Safe from any thread; the socket is closed on the strand.
  void finish(VncError reason) {
    {
      std::lock_guard lock(stop_mutex);
      if (!stop) stop = std::move(reason);
    }
    if (stopped.exchange(true)) return;
    events.close();
    writes.close();
    read_ahead->wake.close();
    picture_resumed.close();
    asio::dispatch(strand, [self = shared_from_this()] {
      {
        std::lock_guard lock(self->write_mutex);
        self->write_fd = -1;
      }
      asio::error_code ignored;
      self->socket.shutdown(tcp::socket::shutdown_both, ignored);
      self->socket.close(ignored);
    });
  }

  // Safe from any thread. With nothing waiting to be written the message goes out at once from
  // this thread (a key then waits for no other thread to wake); what the socket does not take
  // at once, and any message while others wait, goes to the writer in order.
  bool send(std::vector<std::uint8_t> message) {
    if (stopped) return false;
    const std::size_t size = message.size();
    if (write_backlog.fetch_add(size) + size > kWriteBacklogLimit) {
      write_backlog -= size;
      return false;
    }
    std::lock_guard lock(write_mutex);
    if (!writes_open) {
      write_backlog -= size;
      return false;
    }
    if (writes_pending == 0 && write_fd >= 0) {
      const ssize_t n = ::send(write_fd, message.data(), size, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n == static_cast<ssize_t>(size)) {
        write_backlog -= size;
        return true;
      }
      if (n > 0) {
        message.erase(message.begin(), message.begin() + n);
        write_backlog -= static_cast<std::size_t>(n);
      }
      // Anything else (would block, or an error the writer then meets) is the writer's.
    }
    const std::size_t left = message.size();
    ++writes_pending;
    if (!writes.push(std::move(message))) {
      --writes_pending;
      write_backlog -= left;
      return false;
    }
    return true;
  }

  // `self` keeps the core alive for as long as the loop runs.
  asio::awaitable<void> read_loop(std::shared_ptr<ClientCore> self, std::vector<std::uint8_t> buf) {
    (void)self;
    ServerMessageParser parser(info.width, info.height, picture);
    std::vector<VncEventValue> out;
    std::size_t begin = 0;
    std::size_t end = buf.size();
    while (!stopped) {
      if (end - begin >= parser.wanted()) {
        auto taken = parser.parse(std::span(buf.data() + begin, end - begin), out);
        for (auto& v : out) push(std::move(v));
        out.clear();
        if (!taken) {
          push(ErrorEvent{describe(taken.error())});
          finish(taken.error());
          co_return;
        }
        begin += *taken;
      }
      if (begin == end) begin = end = 0;
      if (parser.held()) {
        // Nothing more is read until the picture lets the update begin.
        (void)co_await picture_resumed.pop();
        if (stopped) co_return;
        continue;
      }
      while (read_ahead->must_wait()) {
        (void)co_await read_ahead->wake.pop();
        if (stopped) co_return;
      }
      // Room for what the parser waits for, and a chunk at least.
      const std::size_t held = end - begin;
      const std::size_t room =
          std::max(kReadChunk, parser.wanted() > held ? parser.wanted() - held : 0);
      if (buf.size() - end < room) {
        if (begin > 0) {
          std::memmove(buf.data(), buf.data() + begin, held);
          begin = 0;
          end = held;
        }
        if (buf.size() - end < room) buf.resize(end + room);
      }
      auto [ec, n] =
          co_await socket.async_read_some(asio::buffer(buf.data() + end, buf.size() - end), kTuple);
      if (ec) {
        finish(ec == asio::error::eof || ec == asio::error::operation_aborted
                   ? VncError::of(VncErrorKind::NotRunning)
                   : VncError::io(ec.message()));
        co_return;
      }
      end += n;
    }
  }

  asio::awaitable<void> write_loop(std::shared_ptr<ClientCore> self) {
    (void)self;
    for (;;) {
      auto message = co_await writes.pop();
      if (!message) {
        // Closed by close_when_written (or by finish): all that was queued is written.
        finish(VncError::of(VncErrorKind::NotRunning));
        co_return;
      }
      auto [ec, n] = co_await asio::async_write(socket, asio::buffer(*message), kTuple);
      (void)n;
      {
        std::lock_guard lock(write_mutex);
        --writes_pending;
      }
      write_backlog -= message->size();
      if (ec) {
        finish(ec == asio::error::operation_aborted ? VncError::of(VncErrorKind::NotRunning)
                                                    : VncError::io(ec.message()));
        co_return;
      }
    }
  }
};

}  // namespace detail

// ---- VncClient ------------------------------------------------------------------------------

VncClient::VncClient(std::shared_ptr<detail::ClientCore> core) : core_(std::move(core)) {}
VncClient::VncClient(VncClient&&) noexcept = default;
VncClient& VncClient::operator=(VncClient&& other) noexcept {
  if (this != &other) {
    close();
    core_ = std::move(other.core_);
  }
  return *this;
}
VncClient::~VncClient() { close(); }

const ServerInfo& VncClient::server() const { return core_->info; }

std::shared_ptr<Picture> VncClient::picture() const { return core_->picture; }

runtime::UnboundedQueue<VncEvent>& VncClient::events() const { return core_->events; }

asio::awaitable<std::expected<VncEvent, VncError>> VncClient::next_event() {
  auto event = co_await core_->events.pop();
  if (!event) co_return std::unexpected(stop_reason());
  co_return std::move(*event);
}

VncError VncClient::stop_reason() const {
  std::lock_guard lock(core_->stop_mutex);
  return core_->stop.value_or(VncError::of(VncErrorKind::NotRunning));
}

void VncClient::close() {
  if (core_) core_->finish(VncError::of(VncErrorKind::NotRunning));
}

asio::awaitable<void> VncClient::close_when_written(std::chrono::milliseconds limit) {
  if (!core_) co_return;
  {
    std::lock_guard lock(core_->write_mutex);
    core_->writes_open = false;
  }
  core_->writes.close();
  asio::steady_timer timer(co_await asio::this_coro::executor);
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!core_->stopped && std::chrono::steady_clock::now() < until) {
    timer.expires_after(std::chrono::milliseconds(2));
    co_await timer.async_wait(asio::use_awaitable);
  }
  close();
}

bool VncClient::send(std::vector<std::uint8_t> message) {
  return core_ && core_->send(std::move(message));
}

bool VncClient::send_key(std::uint32_t keysym, bool down) {
  return send(encode_key_event(keysym, down));
}

bool VncClient::send_pointer(std::uint16_t x, std::uint16_t y, std::uint8_t buttons) {
  return send(encode_pointer_event(x, y, buttons));
}

bool VncClient::send_clipboard(std::string_view utf8) {
  auto message = encode_client_cut_text(utf8);
  return message && send(std::move(*message));
}

std::function<bool(const VncInput&)> VncClient::input_writer(bool view_only) const {
  return [weak = std::weak_ptr<detail::ClientCore>(core_), view_only](const VncInput& input) {
    const auto core = weak.lock();
    if (!core) return false;
    return std::visit(
        [&](const auto& in) {
          using T = std::decay_t<decltype(in)>;
          if constexpr (std::is_same_v<T, VncKeyInput>) {
            return view_only || core->send(encode_key_event(in.keysym, in.down));
          } else if constexpr (std::is_same_v<T, VncPointerInput>) {
            return view_only || core->send(encode_pointer_event(in.x, in.y, in.buttons));
          } else if constexpr (std::is_same_v<T, VncClipboardInput>) {
            if (view_only) return true;
            auto message = encode_client_cut_text(in.text);
            return !message || core->send(std::move(*message));
          } else {
            return false;  // the session's own
          }
        },
        input);
  };
}

bool VncClient::request_update(bool incremental, Rect area) {
  return send(encode_update_request(incremental, area));
}

// ---- login ----------------------------------------------------------------------------------

asio::awaitable<std::expected<VncClient, VncError>> vnc_login(tcp::socket socket,
                                                              VncSettings settings) {
  using Failed = std::unexpected<VncError>;
  if (settings.encodings.empty()) co_return Failed(VncError::of(VncErrorKind::NoEncoding));
  // Small input messages should not wait for Nagle; a socket that refuses still works.
  asio::error_code ignored;
  socket.set_option(tcp::no_delay(true), ignored);
  LoginStream stream(socket);
  ServerInfo info;

  // Version: 3.7 and 3.8 by name, anything else (003.889 included) as 3.3.
  auto greeting = co_await stream.read(12);
  if (!greeting) co_return Failed(greeting.error());
  const std::string_view announced(reinterpret_cast<const char*>(greeting->data()), 12);
  info.version = announced == "RFB 003.008\n"   ? RfbVersion::V3_8
                 : announced == "RFB 003.007\n" ? RfbVersion::V3_7
                                                : RfbVersion::V3_3;
  const std::string_view answer =
      info.version == RfbVersion::V3_8   ? std::string_view("RFB 003.008\n")
      : info.version == RfbVersion::V3_7 ? std::string_view("RFB 003.007\n")
                                         : std::string_view("RFB 003.003\n");
  if (auto w = co_await stream.write(std::vector<std::uint8_t>(answer.begin(), answer.end())); !w) {
    co_return Failed(w.error());
  }

  // Security type.
  std::uint8_t type = 0;
  if (info.version == RfbVersion::V3_3) {
    auto t = co_await stream.read32();
    if (!t) co_return Failed(t.error());
    if (*t == 0) {
      auto reason = co_await stream.read_text();
      if (!reason) co_return Failed(reason.error());
      co_return Failed(refusal(*reason));
    }
    if (*t != 1 && *t != 2) {
      co_return Failed(unknown_security_type(*t));
    }
    type = static_cast<std::uint8_t>(*t);
  } else {
    auto count = co_await stream.read(1);
    if (!count) co_return Failed(count.error());
    if ((*count)[0] == 0) {
      auto reason = co_await stream.read_text();
      if (!reason) co_return Failed(reason.error());
      co_return Failed(refusal(*reason));
    }
    auto types = co_await stream.read((*count)[0]);
    if (!types) co_return Failed(types.error());
    bool none = false;
    bool vnc_auth = false;
    for (const std::uint8_t t : *types) {
      if (!rfb_defines(t)) continue;
      none = none || t == 1;
      vnc_auth = vnc_auth || t == 2;
    }
    if (!none && !vnc_auth) co_return Failed(VncError::of(VncErrorKind::NoSupportedSecurity));
    type = none ? 1 : 2;
    if (auto w = co_await stream.write(std::vector<std::uint8_t>(1, type)); !w)
      co_return Failed(w.error());
  }
  info.security_type = type;

  if (type == 2) {
    if (!settings.password || settings.password->empty()) {
      co_return Failed(VncError::of(VncErrorKind::NoPassword));
    }
    auto challenge = co_await stream.read(16);
    if (!challenge) co_return Failed(challenge.error());
    auto response = vnc_auth_response(*settings.password, challenge->first<16>());
    if (!response) co_return Failed(VncError::with_text(error_text(response.error())));
    if (auto w =
            co_await stream.write(std::vector<std::uint8_t>(response->begin(), response->end()));
        !w) {
      co_return Failed(w.error());
    }
  }
  if (type == 2 || info.version == RfbVersion::V3_8) {
    auto result = co_await stream.read32();
    if (!result) co_return Failed(result.error());
    if (*result != 0) {
      if (info.version != RfbVersion::V3_8)
        co_return Failed(VncError::of(VncErrorKind::AuthRejected));
      auto reason = co_await stream.read_text();
      if (!reason) co_return Failed(reason.error());
      co_return Failed(reason->empty() ? VncError::of(VncErrorKind::AuthRejected)
                                       : VncError::with_text(cut_server_text(*reason)));
    }
  }

  // Initialisation.
  if (auto w = co_await stream.write(std::vector<std::uint8_t>(1, settings.shared ? 1 : 0)); !w) {
    co_return Failed(w.error());
  }
  auto init = co_await stream.read(20);
  if (!init) co_return Failed(init.error());
  info.width = be16(init->data());
  info.height = be16(init->data() + 2);
  info.pixel_format = read_pixel_format(init->subspan(4).first<16>());
  auto name = co_await stream.read_text();
  if (!name) co_return Failed(name.error());
  info.name = std::move(*name);
  if (!desktop_size_allowed(info.width, info.height)) {
    co_return Failed(desktop_size_refused(info.width, info.height));
  }

  std::vector<std::uint8_t> setup = encode_set_pixel_format(PixelFormat{});
  const auto encodings = encode_set_encodings(settings.encodings);
  setup.insert(setup.end(), encodings.begin(), encodings.end());
  // The session asks only for incremental updates; this first full one makes every server
  // send the whole desktop.
  const auto first = encode_update_request(false, Rect{0, 0, info.width, info.height});
  setup.insert(setup.end(), first.begin(), first.end());
  if (auto w = co_await stream.write(setup); !w) co_return Failed(w.error());

  auto rest = stream.rest();
  const std::uint16_t width = info.width;
  const std::uint16_t height = info.height;
  auto picture = settings.picture ? std::move(settings.picture) : std::make_shared<Picture>();
  picture->access().resize(width, height);
  auto core =
      std::make_shared<detail::ClientCore>(std::move(socket), std::move(info), std::move(picture));
  core->write_fd = core->socket.native_handle();
  core->push(DesktopSizeEvent{width, height});
  core->picture->set_resume([weak = std::weak_ptr<detail::ClientCore>(core)] {
    if (auto c = weak.lock()) c->picture_resumed.push(true);
  });
  asio::co_spawn(core->strand, core->read_loop(core, std::move(rest)), asio::detached);
  asio::co_spawn(core->strand, core->write_loop(core), asio::detached);
  co_return VncClient(std::move(core));
}

asio::awaitable<Result<VncClient>> vnc_login_with_timeout(
    tcp::socket socket, VncSettings settings, std::chrono::steady_clock::duration limit) {
  auto outcome =
      co_await runtime::with_timeout(vnc_login(std::move(socket), std::move(settings)), limit);
  if (!outcome) co_return fail(AppError::msg(tr("o servidor VNC não respondeu ao login")));
  if (!*outcome) co_return fail(login_failure(outcome->error()));
  co_return std::move(**outcome);
}

}  // namespace pallwyn::vnc
