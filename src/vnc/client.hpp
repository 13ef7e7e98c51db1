#pragma once
// The VNC (RFB 3.3, 3.7, 3.8) client: the login on a connected TCP stream, then a reader task
// that decodes the server's messages into events and a writer task that sends the client's
// messages, both on one strand of the stream's executor. The VncClient handle is the only way
// in; dropping it closes the connection.
#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/error.hpp"
#include "lib/picture.hpp"
#include "lib/wiping.hpp"
#include "runtime/unbounded_queue.hpp"
#include "vnc/events.hpp"
#include "vnc/input.hpp"
#include "vnc/rfb_types.hpp"
#include "vnc/vnc_error.hpp"

namespace pallwyn::vnc {

// Bounds the RFB login (and, separately, the TCP connection before it).
inline constexpr std::chrono::seconds kVncLoginTimeout{15};

struct VncSettings {
  std::optional<SecretText> password;  // absent or empty: no password to offer
  bool shared = true;                  // ClientInit's shared flag
  std::vector<std::int32_t> encodings{kDefaultEncodings.begin(), kDefaultEncodings.end()};
  // The picture the server's rectangles are painted into, straight as they are decoded (none:
  // the client makes its own). Resized to the desktop at login and at every size change.
  std::shared_ptr<Picture> picture;
};

namespace detail {
struct ClientCore;
}

class VncClient {
 public:
  VncClient(VncClient&&) noexcept;
  VncClient& operator=(VncClient&&) noexcept;
  VncClient(const VncClient&) = delete;
  VncClient& operator=(const VncClient&) = delete;
  ~VncClient();  // closes

  const ServerInfo& server() const;
  // The picture the client paints.
  std::shared_ptr<Picture> picture() const;

  // The next decoded event; the first is the desktop size of ServerInit. Fails once the client
  // has stopped (the server closed the connection, reading failed, or close() was called):
  // NotRunning, or Io with the system's text. A protocol error is reported as an ErrorEvent
  // first. Cancelling a waiting call loses no event.
  asio::awaitable<std::expected<VncEvent, VncError>> next_event();

  // The same as an asio operation completing with (error_code, std::optional<VncEvent>):
  // nullopt once the client has stopped, with stop_reason() telling why.
  template <class Token>
  auto async_next_event(Token&& token) {
    return events().async_pop(std::forward<Token>(token));
  }
  // An event already decoded, without waiting; nullopt when none is (or the client stopped).
  std::optional<VncEvent> try_next_event() { return events().try_pop(); }
  VncError stop_reason() const;

  // Each queues one client message; false when the client has stopped, the message is
  // refused (clipboard text over 1 MiB) or too much is waiting to be written already.
  bool send_key(std::uint32_t keysym, bool down);
  bool send_pointer(std::uint16_t x, std::uint16_t y, std::uint8_t buttons);
  bool send_clipboard(std::string_view utf8);
  bool request_update(bool incremental, Rect area);

  // Writes the user's input (keys, the pointer, clipboard text) from any thread, in the order
  // of the calls, without waiting for the session's turn: true once it is on its way (view-only,
  // dropped); false for anything else (an acknowledgement, a close: the session's own), once
  // the client has stopped or its session is closing. Holds the client weakly.
  std::function<bool(const VncInput&)> input_writer(bool view_only) const;

  // Stops reading and writing and closes the socket. Idempotent.
  void close();
  // As close(), once the messages already queued are written, or when `limit` passes (a server
  // that reads nothing): the last keys sent before the tab closes still reach the server.
  asio::awaitable<void> close_when_written(std::chrono::milliseconds limit);

 private:
  friend asio::awaitable<std::expected<VncClient, VncError>> vnc_login(asio::ip::tcp::socket,
                                                                       VncSettings);
  explicit VncClient(std::shared_ptr<detail::ClientCore> core);
  runtime::UnboundedQueue<VncEvent>& events() const;
  bool send(std::vector<std::uint8_t> message);

  std::shared_ptr<detail::ClientCore> core_;
};

// Version, security, authentication and initialisation on `socket`, then SetPixelFormat,
// SetEncodings and a first full update request. No time limit of its own.
asio::awaitable<std::expected<VncClient, VncError>> vnc_login(asio::ip::tcp::socket socket,
                                                              VncSettings settings);

// The login within `limit`; failures carry the texts the user sees (see login_failure).
asio::awaitable<Result<VncClient>> vnc_login_with_timeout(
    asio::ip::tcp::socket socket, VncSettings settings,
    std::chrono::steady_clock::duration limit = kVncLoginTimeout);

}  // namespace pallwyn::vnc
