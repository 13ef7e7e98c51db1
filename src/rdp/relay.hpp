#pragma once
// A local relay between FreeRDP and the server, in the data path only until the negotiation.
//
// FreeRDP connects to a private Unix socket of the relay; the relay dials the server with the
// session's dialer. It reads what FreeRDP does not hand to its client: the negotiation answer
// (to tell a server that accepts only Standard RDP Security), and for Standard RDP Security the
// server's key, which the user confirms before FreeRDP's Security Exchange and Client Info PDUs
// leave. It refuses FIPS and unencrypted Standard RDP Security. When the server selects TLS or
// CredSSP, FreeRDP's descriptor is replaced by the server's socket with the answer still unread
// in it, and the bytes no longer pass through the relay; under Standard RDP Security that
// happens once FreeRDP's Client Info has gone out.
// It holds no FreeRDP handle; its thread only moves bytes.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "lib/error.hpp"
#include "lib/private_dir.hpp"
#include "lib/unique_fd.hpp"
#include "rdp/dialer.hpp"
#include "rdp/errors.hpp"

namespace pallwyn::rdp {

struct RelayObservation {
  std::optional<std::uint32_t> negotiation_failure;
  std::optional<std::uint32_t> selected_protocol;
  std::optional<std::string> legacy_key_fingerprint;
  std::string first_error;  // the first failure the relay met, user-facing
  int connections = 0;
  // How many times the relay's thread woke up: a relay waits for input, it never spins.
  int wakeups = 0;
  // The last connection was handed to FreeRDP after the negotiation: its bytes no longer pass
  // through the relay.
  bool handed_over = false;
};

class RdpRelay {
 public:
  struct Options {
    std::string host;
    std::uint16_t port = 0;
    RdpDialer* dialer = nullptr;
    // Runs on the relay thread; may wait (up to the session's prompt limit).
    std::function<TrustAnswer(const std::string& fingerprint)> confirm_legacy_key;
    std::function<void(const std::string&)> log;
    // How long the connection may take, the prompts for the certificate or the server's key
    // apart; when it runs out the connection is cut, a handed-over one included.
    std::chrono::milliseconds connect_timeout = std::chrono::seconds(15);
  };

  static Result<std::unique_ptr<RdpRelay>> start(Options options);
  ~RdpRelay();
  RdpRelay(const RdpRelay&) = delete;
  RdpRelay& operator=(const RdpRelay&) = delete;

  // The path FreeRDP is pointed at, as its server host name.
  const std::string& socket_path() const { return socket_path_; }
  RelayObservation observation() const;
  // The relay's own descriptor of the socket last handed to FreeRDP (open until `stop`), to
  // see how much the server has sent that FreeRDP has not read; -1 when none was.
  int handed_socket() const { return handed_socket_.load(std::memory_order_acquire); }
  // Ends the relay: pending dials and pumps give up, the thread is joined.
  void stop();
  // The session is up: the connect time-out no longer applies.
  void connected();

  // While one lives, the connect time-out stands still (a prompt waits for the user).
  class DeadlinePause {
   public:
    explicit DeadlinePause(RdpRelay* relay);
    ~DeadlinePause();
    DeadlinePause(const DeadlinePause&) = delete;
    DeadlinePause& operator=(const DeadlinePause&) = delete;

   private:
    RdpRelay* relay_;
  };

 private:
  explicit RdpRelay(Options options) : options_(std::move(options)) {}
  void run();
  class Connection;
  void serve(UniqueFd client);
  // Puts the server's socket in place of FreeRDP's descriptor of `client`; false leaves both.
  bool hand_over(UniqueFd& client, UniqueFd& server);
  void record_error(std::string text);
  // Milliseconds until the connect time-out, -1 while it stands still or no longer applies.
  int deadline_wait_ms();
  // True once, when the connect time-out has run out: the error is recorded.
  bool deadline_passed();
  void wake();
  bool expired() const;

  struct HandedOver {
    UniqueFd client;  // the relay's end of FreeRDP's old socket, silent
    UniqueFd server;  // the relay's own reference, for the shutdown on stop
  };

  Options options_;
  PrivateTempDir dir_;
  std::string socket_path_;
  UniqueFd listen_fd_;
  UniqueFd stop_fd_;
  UniqueFd wake_fd_;  // the deadline moved
  std::thread thread_;
  std::vector<std::uint8_t> chunk_ = std::vector<std::uint8_t>(64 * 1024);
  std::vector<HandedOver> handed_;  // relay thread until it is joined
  std::atomic<int> handed_socket_{-1};
  mutable std::mutex mutex_;
  RelayObservation seen_;
  // Under mutex_: the connect deadline, or what was left of it while it stands still.
  std::optional<std::chrono::steady_clock::time_point> deadline_;
  std::chrono::steady_clock::duration deadline_left_{};
  int deadline_pauses_ = 0;
  bool deadline_expired_ = false;
};

}  // namespace pallwyn::rdp
