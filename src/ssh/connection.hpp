#pragma once
// One authenticated SSH connection: a hop reached over TCP or through the connection before
// it (a jump host). The hop is told everything it needs (settings, key, credentials, trust);
// it reads no store of its own.
#include <asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

#include "app/app.hpp"
#include "lib/error.hpp"
#include "ssh/auth.hpp"
#include "ssh/session_core.hpp"
#include "ssh/trust.hpp"

namespace pallwyn::ssh {

// Ends the session when the last holder (the connection or one of its channels) is gone.
struct SessionLife {
  explicit SessionLife(std::shared_ptr<SessionCore> c) : core(std::move(c)) {}
  ~SessionLife();
  std::shared_ptr<SessionCore> core;
};

class SshChannel;

// Where connections that the server reports on a forwarded port go.
struct ForwardTarget {
  std::string host;
  std::uint16_t port = 0;
};

// Remote forwards asked of this hop's server, by the port the server listens on. Shared by all
// users of the connection and by the loop that takes the server's forwarded channels; locked for
// single lookups and updates only.
struct RemoteForwards {
  std::mutex mutex;
  std::unordered_map<std::uint32_t, ForwardTarget> entries;
  // Gets each forwarded channel whose port has an entry; set when the loop starts.
  std::function<void(std::shared_ptr<SshChannel>, ForwardTarget)> on_channel;
  bool serving = false;
};

class SshConnection {
 public:
  SshConnection(std::shared_ptr<SessionLife> life, std::shared_ptr<RemoteForwards> forwards,
                std::string host, std::uint16_t port)
      : life_(std::move(life)),
        forwards_(std::move(forwards)),
        host_(std::move(host)),
        port_(port) {}

  const std::shared_ptr<SessionCore>& core() const { return life_->core; }
  const std::shared_ptr<SessionLife>& life() const { return life_; }
  RemoteForwards& remote_forwards() const { return *forwards_; }
  const std::shared_ptr<RemoteForwards>& remote_forwards_ptr() const { return forwards_; }
  const std::string& host() const { return host_; }
  std::uint16_t port() const { return port_; }

 private:
  std::shared_ptr<SessionLife> life_;
  std::shared_ptr<RemoteForwards> forwards_;
  std::string host_;
  std::uint16_t port_;
};
using SshConnectionPtr = std::shared_ptr<SshConnection>;

// What a hop uses of a connection's SSH settings.
struct HopSettings {
  std::string host;
  std::uint16_t port = 22;
  std::string username;
  AuthMethod method = AuthMethod::Password;
  std::uint32_t keepalive_secs = 0;  // 0: no keep-alives
  std::uint32_t connect_timeout_secs = 15;
  // Our side starts a new key exchange after this much traffic either way.
  std::uint64_t rekey_bytes = 1ull << 30;
};

// One hop: transport (TCP, or a direct-tcpip channel of `previous`), key exchange and the
// server key check by `trust` under the connect time-out, then authentication.
asio::awaitable<Result<SshConnectionPtr>> connect_ssh_hop(AppHandle app, HopSettings settings,
                                                          KeySource key, Credentials credentials,
                                                          HostTrustPtr trust,
                                                          SshConnectionPtr previous);

// Sends the disconnect message and ends the session; returns once the transport is closed
// (at most a few seconds when the peer takes nothing more). Never fails.
asio::awaitable<void> ssh_disconnect(SshConnectionPtr connection);
// Whether the session has ended. Never waits.
bool ssh_connection_closed(const SshConnectionPtr& connection);
// Starts ssh_disconnect in a task of its own and returns at once.
void disconnect_in_background(SshConnectionPtr connection);

}  // namespace pallwyn::ssh
