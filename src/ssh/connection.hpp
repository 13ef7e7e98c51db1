#pragma once
// One authenticated SSH connection and the chain of jump hosts that reaches it.
#include <asio/awaitable.hpp>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "app/app.hpp"
#include "lib/error.hpp"
#include "records/connection.hpp"
#include "ssh/session_core.hpp"
#include "vault/secret.hpp"

namespace pallwyn::ssh {

// Ends the session when the last holder (the connection or one of its channels) is gone.
struct SessionLife {
  explicit SessionLife(std::shared_ptr<SessionCore> c) : core(std::move(c)) {}
  ~SessionLife();
  std::shared_ptr<SessionCore> core;
};

// Remote forwards asked of this hop's server: bound address and port to whatever the tunnel
// code keeps for it. Locked for single lookups and updates only.
struct RemoteForwards {
  std::mutex mutex;
  std::map<std::pair<std::string, std::uint32_t>, std::shared_ptr<void>> entries;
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
  const std::string& host() const { return host_; }
  std::uint16_t port() const { return port_; }

 private:
  std::shared_ptr<SessionLife> life_;
  std::shared_ptr<RemoteForwards> forwards_;
  std::string host_;
  std::uint16_t port_;
};
using SshConnectionPtr = std::shared_ptr<SshConnection>;

// Where the private key of a "privateKey" method comes from.
struct KeySource {
  struct None {};
  struct File {
    std::filesystem::path key;
    std::optional<std::filesystem::path> cert;
  };
  struct Stored {
    std::string key;
    std::optional<std::string> cert;
  };
  std::variant<None, File, Stored> source;
};

inline constexpr std::size_t kMaxJumpHosts = 3;

// The node's SshConfig, or "conexão sem configuração SSH".
Result<records::SshConfig> require_ssh_config(const records::ConnectionNode& node);

// Connects every jump host (the deepest first), then the node; `depth` counts the jump hosts
// already above this node (callers pass 0).
asio::awaitable<Result<SshConnectionPtr>> connect_ssh_chain(AppHandle app,
                                                            records::ConnectionNode node,
                                                            std::optional<records::Secret> secret,
                                                            std::size_t depth = 0);

// One hop: transport (TCP, or a direct-tcpip channel of `previous`), key exchange and server
// key check under the connect time-out, then authentication.
asio::awaitable<Result<SshConnectionPtr>> connect_ssh_hop(AppHandle app, std::string host,
                                                          std::uint16_t port, KeySource key,
                                                          vault::Secret secret,
                                                          records::SshConfig config,
                                                          SshConnectionPtr previous);

// The key source a "privateKey" method uses, given the merged secret.
KeySource choose_key_source(const records::SshConfig& config, const vault::Secret& secret);

// Sends the disconnect message and ends the session; returns once the transport is closed
// (at most a few seconds when the peer takes nothing more). Never fails.
asio::awaitable<void> ssh_disconnect(SshConnectionPtr connection);
// Whether the session has ended. Never waits.
bool ssh_connection_closed(const SshConnectionPtr& connection);
// Starts ssh_disconnect in a task of its own and returns at once.
void disconnect_in_background(SshConnectionPtr connection);

}  // namespace pallwyn::ssh
