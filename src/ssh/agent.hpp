#pragma once
// A small client of the SSH agent protocol (SSH_AUTH_SOCK), and a relay that offers libssh one
// of the agent's identities at a time, so each identity's outcome is known and reported.
// Everything here blocks: use it on the blocking pool or on the relay's own thread.
#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "lib/error.hpp"
#include "lib/unique_fd.hpp"
#include "ssh/wire.hpp"

namespace pallwyn::ssh {

struct AgentIdentity {
  Bytes blob;
  std::string comment;
};

class AgentConnection {
 public:
  // Connects to the socket that SSH_AUTH_SOCK names; nullopt when unset or unreachable.
  static std::optional<AgentConnection> connect_env();
  static std::optional<AgentConnection> connect_path(const std::string& path);

  // One request and its reply (message bodies without the length prefix).
  Result<Bytes> roundtrip(ByteView request);
  // Request 11; a reply of another type counts as no identities.
  Result<std::vector<AgentIdentity>> list_identities();

 private:
  explicit AgentConnection(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

// Serves libssh's agent requests on one end of a socket pair: the identity list holds only
// the identity being tried; signing requests go to the real agent, and their failures are
// remembered so the caller can name them.
class AgentRelay {
 public:
  explicit AgentRelay(AgentConnection agent) : agent_(std::move(agent)) {}
  ~AgentRelay();
  AgentRelay(const AgentRelay&) = delete;
  AgentRelay& operator=(const AgentRelay&) = delete;

  // The descriptor to hand to libssh (it keeps it), or an error text.
  Result<int> start();
  void offer(AgentIdentity identity);
  // The error of the last forwarded request, if it failed.
  std::optional<std::string> take_error();

 private:
  void serve();

  AgentConnection agent_;
  UniqueFd own_end_;
  std::thread thread_;
  std::mutex mutex_;
  std::optional<AgentIdentity> offered_;
  std::optional<std::string> error_;
};

}  // namespace pallwyn::ssh
