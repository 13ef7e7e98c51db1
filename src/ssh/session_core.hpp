#pragma once
// The owner of one libssh session. libssh is not thread-safe, so every call into the session
// happens on this object's strand; other code reaches it with `co_await core->run(...)`. The
// strand lives on one of the runtime's session loops, so the socket's events, libssh and the
// readers woken by a delivery all run on the one thread.
//
// A session over a direct-tcpip channel of the jump host before talks over one end of a socket
// pair; our pump moves bytes between the other end and the channel. Because every byte libssh
// can read was delivered by the pump on this strand, the pump knows when there is something to
// process, and no readiness event can be missed: after each delivery it lets libssh consume
// everything (`drain`) and wakes every operation that waits for progress.
//
// A session over TCP hands libssh (a duplicate of) the socket itself, which saves copying every
// byte through the pair twice. The socket's readiness then stands in for the pump: readable
// lets libssh drain, writable flushes what libssh queued. Such a session moves to a pair the
// first time a global request must read its reply in pieces (see global_request).
#include <libssh/libssh.h>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "lib/error.hpp"
#include "runtime/runtime.hpp"

namespace pallwyn::ssh {

using Strand = asio::strand<asio::any_io_executor>;

// A byte stream a session rides on. Its operations are awaited on the session's strand.
class Transport {
 public:
  virtual ~Transport() = default;
  // Some bytes; 0 at the end of the stream.
  virtual asio::awaitable<Result<std::size_t>> read_some(std::span<std::uint8_t> buf) = 0;
  virtual asio::awaitable<VoidResult> write_all(std::span<const std::uint8_t> buf) = 0;
  // Ends the stream in both directions; pending operations end.
  virtual asio::awaitable<void> close() = 0;
  // The TCP socket beneath, when libssh may use it directly.
  virtual asio::ip::tcp::socket* tcp_socket() { return nullptr; }
};

struct SessionDeleter {
  void operator()(ssh_session s) const { ssh_free(s); }
};
using SessionPtr = std::unique_ptr<ssh_session_struct, SessionDeleter>;

class SessionCore : public std::enable_shared_from_this<SessionCore> {
 public:
  SessionCore(const std::shared_ptr<runtime::Runtime>& runtime, SessionPtr session);
  ~SessionCore();
  SessionCore(const SessionCore&) = delete;
  SessionCore& operator=(const SessionCore&) = delete;

  const Strand& strand() const { return strand_; }
  // Only on the strand.
  ssh_session session() const { return session_.get(); }

  // Runs `fn` (a coroutine factory returning awaitable<R>) on the strand and resumes the
  // caller on its own executor with the result. A caller that already runs on the strand
  // awaits `fn` in place: no hop to another thread and back for every read.
  template <class F>
  auto run(F fn) -> decltype(fn()) {
    // (Not inside the condition: GCC 12 mishandles a co_await there.)
    const asio::any_io_executor caller = co_await asio::this_coro::executor;
    const bool here = caller == asio::any_io_executor(strand_);
    if (here) co_return co_await fn();
    co_return co_await asio::co_spawn(strand_, std::move(fn), asio::use_awaitable);
  }

  // --- Everything below runs on the strand. ---

  // Connects libssh to the transport (its TCP socket, or a socket pair with the pump).
  VoidResult attach(std::shared_ptr<Transport> transport);

  // Calls `op` until it returns something other than `again`, waiting for progress between
  // calls. A closed session ends the wait with SSH_ERROR.
  asio::awaitable<int> retry(std::function<int()> op, int again = SSH_AGAIN);

  // A libssh call that may block (agent I/O): run on the blocking pool while the pump keeps
  // its hands off the session.
  asio::awaitable<int> retry_blocking(std::function<int()> op, int again = SSH_AGAIN);

  // A global request with a reply wanted (`op` is the libssh call, retried while it answers
  // SSH_AGAIN). libssh tracks one outstanding global request per session, so requests wait
  // for each other and for an unanswered keep-alive.
  //
  // `reads_reply`: `op` reads the reply's payload (the port the server chose), which libssh
  // takes from the packet it processed last. Until the reply is in, the pump then hands libssh
  // its input a few bytes at a time and lets `op` look after each piece, so no later packet
  // (terminal output, say) can stand in for the reply.
  asio::awaitable<int> global_request(std::function<int()> op, bool reads_reply = false);

  // Resumes after the next event: data processed, the session closed, `notify()` called.
  asio::awaitable<void> wait_progress();
  void notify();
  // After a libssh call outside drain() that handled packets: wakes the waiters, and sees to
  // the output the call may have left in libssh's buffer (a key exchange's replies and the
  // packets held back during it), which libssh writes only once a poll has found its socket
  // writable; no later call may come to do that.
  void handled_packets();

  // libssh takes in everything delivered and flushes what it can; wakes waiters.
  void drain();

  // Keep-alive requests after `interval` of silence from the server; the fourth silence in a
  // row closes the session.
  void start_keepalive(std::chrono::seconds interval);

  // Sends the disconnect message (once) and ends the session; pending operations fail.
  void disconnect();
  // Resumes once the transport is closed: the peer has seen the end of the connection.
  asio::awaitable<void> wait_transport_closed();
  // Ends the session without a message (transport gone, keep-alive limit, time-out).
  void close(std::string reason);

  bool closed() const { return closed_; }
  // ssh_disconnect frees every channel of the session: their handles must not be touched.
  bool channels_freed() const { return disconnect_sent_; }
  const std::string& close_reason() const { return close_reason_; }
  // The error of the session: libssh's text, or why it closed.
  std::string error_text() const;

  // Marks that ssh_connect has completed; from then on a dead libssh session closes the core.
  void mark_connected() { connected_ = true; }
  // Called before the first ssh_connect, which hands the socket pair's end to libssh.
  void mark_adopted() { adopted_ = true; }

  // Something held for as long as the session runs (the jump host's connection).
  void hold(std::shared_ptr<void> keep) { held_ = std::move(keep); }

  // Bytes libssh has taken from its socket so far. A call that moved it may have handled
  // packets other waiters wait for: it must notify() before it waits itself.
  std::uint64_t input_taken() const { return socket_counter_.in_bytes; }
  // Whether the pump has delivered bytes libssh has not taken yet: a libssh call may then
  // process packets; otherwise nothing has arrived since libssh last read.
  bool input_pending() const;

  // Thread-safe: whether the session has ended.
  bool ended() const { return ended_.load(); }

 private:
  asio::awaitable<void> pump_in(std::shared_ptr<SessionCore> self);
  asio::awaitable<void> pump_out(std::shared_ptr<SessionCore> self);
  asio::awaitable<void> keepalive_loop(std::shared_ptr<SessionCore> self,
                                       std::chrono::seconds interval);
  void poll_keepalive_reply();
  void check_alive();
  void finish_transport();
  Result<int> open_pair();
  void start_pump();
  asio::awaitable<void> watch_in(std::shared_ptr<SessionCore> self);
  void watch_out();
  void leave_direct();
  std::string socket_error_text(const char* libssh_text) const;

  // The runtime's executors, not the runtime: work this session posted to a stopped runtime
  // holds the session, and a strong handle here would keep the runtime, and so that work and
  // the session, alive for ever.
  asio::thread_pool::executor_type blocking_;
  Strand strand_;
  SessionPtr session_;
  ssh_event event_ = nullptr;
  bool event_added_ = false;
  ssh_counter_struct socket_counter_{};
  ssh_counter_struct packet_counter_{};
  asio::local::stream_protocol::socket pump_end_;
  int libssh_fd_ = -1;
  std::shared_ptr<Transport> transport_;
  // Set while libssh reads and writes the TCP socket itself.
  asio::ip::tcp::socket* direct_ = nullptr;
  // A write watcher is armed (over TCP) or a drain is posted (over the pair).
  bool write_watched_ = false;
  bool flushing_ = false;     // inside the drain watch_out posted
  bool direct_more_ = false;  // libssh may find more on the socket
  asio::steady_timer stall_;
  std::uint64_t delivered_ = 0;
  bool borrowed_ = false;
  bool connected_ = false;
  bool adopted_ = false;
  bool closed_ = false;
  bool disconnect_sent_ = false;
  bool transport_closed_ = false;
  bool transport_done_ = false;  // its close has completed
  std::atomic<bool> ended_{false};
  std::string close_reason_;
  asio::steady_timer progress_;
  asio::steady_timer transport_done_signal_;
  // Cancelled on close: a waiting keep-alive must not keep the session (and libssh's socket)
  // alive for another interval.
  asio::steady_timer keepalive_timer_;
  std::chrono::steady_clock::time_point last_rx_;
  bool keepalive_outstanding_ = false;
  bool global_busy_ = false;
  // Set while a global request waits for a reply it reads (see global_request); true once
  // the reply has been taken.
  std::function<bool()> reply_probe_;
  std::shared_ptr<void> held_;
};

}  // namespace pallwyn::ssh
