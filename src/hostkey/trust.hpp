#pragma once
// Trust on first use for every secured protocol: "known_hosts.json", the "ssh://hostkey"
// prompt and the user's answers to it.
#include <asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.hpp"
#include "app/trust_records.hpp"
#include "json/json.hpp"
#include "lib/error.hpp"

namespace pallwyn::hostkey {

enum class TrustKind { Ssh, Rdp, Ftps };

std::string_view trust_kind_name(TrustKind kind);  // "ssh", "rdp", "ftps"

// Kind prefix, "[", the host lower-cased, "]:", the port.
std::string store_key(TrustKind kind, std::string_view host, std::uint16_t port);

inline constexpr std::chrono::seconds kHostKeyPromptTimeout{120};

struct TrustRequest {
  TrustKind kind = TrustKind::Ssh;
  std::string host;  // as the caller was asked to connect to it
  std::uint16_t port = 0;
  std::string algorithm;
  std::string fingerprint;
};

// True when the identity is trusted: already stored with this fingerprint, or accepted by the
// user through "ssh://hostkey" within `wait`. An accepted identity is stored and saved; a
// failed save is reported, yet the identity stays trusted in memory.
asio::awaitable<Result<bool>> confirm_host_trust(
    AppHandle app, TrustRequest request, std::chrono::milliseconds wait = kHostKeyPromptTimeout);

// Hands the user's answer to the prompt with that id; an unknown id does nothing.
void hostkey_respond(const AppHandle& app, std::string_view request_id, bool accept);

struct KnownHostEntry {
  std::string key;
  KnownHost host;
};
std::vector<KnownHostEntry> known_hosts_list(const AppHandle& app);
Json known_hosts_list_json(const AppHandle& app);

// Forgets the identity under that store key; the file is rewritten only when one was removed.
VoidResult known_hosts_remove(const AppHandle& app, std::string_view key);

}  // namespace pallwyn::hostkey
