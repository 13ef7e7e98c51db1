#pragma once
// Byte channels reach the page over WebSocket connections to a loopback port of our own. WebKit
// hands a custom-scheme body to the page in 8 KiB IPC pieces (about 35 MB/s on this WebKit);
// a WebSocket message arrives whole, at about three times that, and the bytes never pass
// through the GUI thread.
//
// Only the main page may connect: its URL carries a random token that only the injected page
// script knows, and the Origin must be our own. The server runs on a thread of its own.
#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "lib/error.hpp"
#include "shell/gobject.hpp"
#include "shell/websocket.hpp"

namespace pallwyn::shell {

// One page channel's connection. Messages are sent in the order they are pushed.
class ByteSocket : public std::enable_shared_from_this<ByteSocket> {
 public:
  explicit ByteSocket(asio::ip::tcp::socket socket);
  ~ByteSocket();
  ByteSocket(const ByteSocket&) = delete;
  ByteSocket& operator=(const ByteSocket&) = delete;

  // Any thread. Queues one message; refused (the message stays with the caller) once the
  // connection is closed or finishing.
  bool push(BytesPtr& message);
  // Any thread. Sends what is queued, then a closing frame, then ends the connection.
  void finish();

  // The socket's own thread, once, after the handshake.
  void start();

 private:
  struct Out {
    websocket::FrameHead head;
    BytesPtr body;                      // null for a control frame
    std::array<std::uint8_t, 125> control{};  // a control frame's payload
    std::size_t control_size = 0;
    bool last = false;                  // the connection ends after this frame
  };
  void queue_locked(Out out);
  void close_now();
  static asio::awaitable<void> write_loop(std::shared_ptr<ByteSocket> self);
  static asio::awaitable<void> read_loop(std::shared_ptr<ByteSocket> self);

  asio::ip::tcp::socket socket_;
  std::mutex mutex_;
  std::deque<Out> queue_;
  bool writing_ = false;
  bool finishing_ = false;
  bool closed_ = false;
};

class ByteSocketServer {
 public:
  // Called on the server's thread for each connection that passed the handshake.
  using Opened = std::function<void(std::uint32_t generation, std::uint32_t channel,
                                    std::shared_ptr<ByteSocket> socket)>;

  // Listens on 127.0.0.1 (a port the system picks) and starts the server's thread.
  static Result<std::unique_ptr<ByteSocketServer>> start(Opened opened);
  ~ByteSocketServer();
  ByteSocketServer(const ByteSocketServer&) = delete;
  ByteSocketServer& operator=(const ByteSocketServer&) = delete;

  std::uint16_t port() const { return port_; }
  // "ws://127.0.0.1:<port>": what the page's Content-Security-Policy must allow.
  std::string origin() const;
  // "ws://127.0.0.1:<port>/<token>/": the page appends "<generation>/<channel>".
  std::string base_url() const;

 private:
  ByteSocketServer(Opened opened, std::string token);
  asio::awaitable<void> accept_loop();
  asio::awaitable<void> handshake(asio::ip::tcp::socket socket);

  Opened opened_;
  std::string token_;
  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

}  // namespace pallwyn::shell
