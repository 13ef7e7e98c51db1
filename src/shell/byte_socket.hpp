#pragma once
// Byte channels reach the page over WebSocket connections to a loopback port of our own. WebKit
// hands a custom-scheme body to the page in 8 KiB IPC pieces (about 35 MB/s on this WebKit);
// a WebSocket message arrives whole, at about three times that, and the bytes never pass
// through the GUI thread.
//
// Only the main page may connect: its URL carries a random token that only the injected page
// script knows, and the Origin must be our own. The connections run on a thread of their own
// ("pw-bytes"); the listener and its gate on another ("pw-bytes-gate"), so that refusing a
// flood of another account's connections never delays the page's bytes.
//
// Anyone on the machine can reach the port, so a flood of connections without the token must
// not take the program's descriptors: at most kMaxHandshakes wait for their request at once
// (a newer one closes the oldest), each for a few seconds; an accept that fails, or that
// leaves fewer than kSpareDescriptors free, pauses the accepting instead of retrying at once.
#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "lib/error.hpp"
#include "lib/wiping.hpp"
#include "runtime/connection_gate.hpp"
#include "shell/gobject.hpp"
#include "shell/websocket.hpp"

namespace pallwyn::shell {

// One page channel's connection, or the page's call connection. Messages are sent in the order
// they are pushed.
class ByteSocket : public std::enable_shared_from_this<ByteSocket> {
 public:
  // A call the page sent over its call connection: the text of one message, in memory that is
  // wiped when it is dropped (calls carry passwords). The socket's own thread.
  using CallSink =
      std::function<void(std::shared_ptr<ByteSocket> socket, std::unique_ptr<WipedBuffer> text)>;
  // The connection ended and its descriptor is closed; `page_left` when the page closed it
  // (its closing frame came first), else it was our close, a broken or refused connection.
  // The socket's own thread, once.
  using EndHook = std::function<void(bool page_left)>;

  // `open_count`, when given, counts this connection while its descriptor is open.
  explicit ByteSocket(asio::ip::tcp::socket socket,
                      std::shared_ptr<std::atomic<std::size_t>> open_count = {});
  ~ByteSocket();
  ByteSocket(const ByteSocket&) = delete;
  ByteSocket& operator=(const ByteSocket&) = delete;

  // Message bytes waiting at most. The producers keep within windows far below (terminal
  // output, desktop frames); past it the page has stopped reading and messages are dropped.
  static constexpr std::size_t kMaxQueuedBytes = 256u << 20;

  // A message at most this large, pushed while nothing is waiting or being written, is written
  // by the caller's thread itself (without blocking), so a key's echo does not wait for this
  // socket's thread to be scheduled; what the kernel does not take goes to the queue.
  static constexpr std::size_t kDirectBytes = 64u << 10;

  // Any thread. Queues one message, or drops it (true all the same) when kMaxQueuedBytes are
  // waiting; refused (the message stays with the caller) once the connection is closed or
  // finishing.
  bool push(BytesPtr& message, websocket::Opcode opcode = websocket::Opcode::Binary);
  std::size_t queued_bytes() const;
  // Any thread. Sends what is queued, then a closing frame, then ends the connection once the
  // page answers it (or kCloseAnswerLimit has passed).
  void finish();
  static constexpr auto kCloseAnswerLimit = std::chrono::seconds(5);

  // Any thread. Registers the hook for the connection's end; when it has already ended, the
  // hook is not kept and the answer says whether the page left.
  std::optional<bool> on_end(EndHook hook);

  // The socket's own thread, once, after the handshake. With `calls`, the page's text messages
  // (calls) are taken and handed to it; without, only control frames.
  void start(CallSink calls = {});

 private:
  struct Out {
    websocket::FrameHead head;
    BytesPtr body;                            // null for a control frame
    std::array<std::uint8_t, 125> control{};  // a control frame's payload
    std::size_t control_size = 0;
    bool last = false;  // the connection ends after this frame
  };
  void queue_locked(Out out);
  // Writes what it can of `out` without blocking; true when all of it went. Otherwise `out`
  // is left holding what is still to be written.
  bool send_now_locked(Out& out);
  void close_now();
  // After our closing frame went out: the page's answer ends the connection, or the limit.
  void await_close_answer();
  static asio::awaitable<void> write_loop(std::shared_ptr<ByteSocket> self);
  static asio::awaitable<void> read_loop(std::shared_ptr<ByteSocket> self);
  // One text frame of the call connection, after its first two bytes; false ends the connection.
  static asio::awaitable<bool> read_call(std::shared_ptr<ByteSocket> self,
                                         websocket::ClientHead head);

  asio::ip::tcp::socket socket_;
  // The socket's descriptor, for the writes made from other threads (under mutex_, while the
  // socket is neither closed nor being written by its own thread).
  int fd_ = -1;
  CallSink calls_;
  std::shared_ptr<std::atomic<std::size_t>> open_count_;
  asio::steady_timer close_timer_;
  mutable std::mutex mutex_;
  EndHook end_hook_;
  bool ended_ = false;      // the descriptor is closed and the hook was called (or is due)
  bool page_left_ = false;  // the page's closing frame came before ours
  std::deque<Out> queue_;
  std::size_t queued_bytes_ = 0;  // bodies in queue_
  bool dropping_ = false;         // warned about this overrun
  bool writing_ = false;
  bool finishing_ = false;
  bool closed_ = false;
};

class ByteSocketServer {
 public:
  static constexpr std::size_t kMaxHandshakes = 32;
  static constexpr int kSpareDescriptors = 64;

  // Called on the server's thread for each byte-channel connection that passed the handshake.
  using Opened = std::function<void(std::uint32_t generation, std::uint32_t channel,
                                    std::shared_ptr<ByteSocket> socket)>;

  // Listens on 127.0.0.1 (a port the system picks) and starts the server's thread. Call
  // connections ("<token>/calls") hand their messages to `calls`; without it they are refused.
  static Result<std::unique_ptr<ByteSocketServer>> start(Opened opened,
                                                         ByteSocket::CallSink calls = {});
  ~ByteSocketServer();
  ByteSocketServer(const ByteSocketServer&) = delete;
  ByteSocketServer& operator=(const ByteSocketServer&) = delete;

  std::uint16_t port() const { return port_; }
  // "ws://127.0.0.1:<port>": what the page's Content-Security-Policy must allow.
  std::string origin() const;
  // "ws://127.0.0.1:<port>/<token>/": the page appends "<generation>/<channel>".
  std::string base_url() const;
  // Connections whose descriptor is open: the page's call connection and channels, and those
  // still in their handshake are not counted. Any thread.
  std::size_t open_connections() const { return open_->load(); }
  // Connections refused as not this user's so far. Any thread.
  std::uint64_t refused_connections() const { return gate_.refused_count(); }

 private:
  ByteSocketServer(Opened opened, ByteSocket::CallSink calls, std::string token);
  asio::awaitable<void> accept_loop();
  asio::awaitable<void> handshake(asio::ip::tcp::socket socket);

  Opened opened_;
  ByteSocket::CallSink calls_;
  std::string token_;
  runtime::ConnectionGate gate_;  // before io_: handshakes dropped with io_ still unlist
  asio::io_context io_;           // the connections: handshakes, channels, calls
  asio::io_context gate_io_;      // the acceptor and its owner checks
  asio::ip::tcp::acceptor acceptor_;
  std::uint16_t port_ = 0;
  std::shared_ptr<std::atomic<std::size_t>> open_ = std::make_shared<std::atomic<std::size_t>>(0);
  std::thread thread_;
  std::thread gate_thread_;
};

}  // namespace pallwyn::shell
