#pragma once
// Connecting a stored connection over SSH: its chain of jump hosts, each hop with the
// credentials the page passed laid over the vault's, and the application's host trust.
//
// The connection given back owns the chain: each hop's session holds the connection of the
// jump host before it, so the whole chain goes when the last holder of the node's connection
// (the caller, or a channel on it) lets go. The merged secrets live only while a hop is made.
#include <asio/awaitable.hpp>
#include <cstddef>
#include <optional>

#include "app/app.hpp"
#include "lib/error.hpp"
#include "records/connection.hpp"
#include "ssh/connection.hpp"
#include "vault/secret.hpp"

namespace pallwyn::connect {

inline constexpr std::size_t kMaxJumpHosts = 3;

// The node's SshConfig, or "conexão sem configuração SSH".
Result<records::SshConfig> require_ssh_config(const records::ConnectionNode& node);

// Connects every jump host (the deepest first), then the node; `depth` counts the jump hosts
// already above this node (callers pass 0).
asio::awaitable<Result<ssh::SshConnectionPtr>> connect_ssh_chain(
    AppHandle app, records::ConnectionNode node, std::optional<records::Secret> secret,
    std::size_t depth = 0);

// The key source a "privateKey" method uses, given the merged secret.
ssh::KeySource choose_key_source(const records::SshConfig& config, const vault::Secret& secret);

}  // namespace pallwyn::connect
