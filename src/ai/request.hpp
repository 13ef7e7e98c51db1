#pragma once
// `ai_request`: one POST to the AI provider with the key from the vault added, so the key
// never reaches the page; and the store of that key together with the provider and origin it
// is for. A stored key goes only to that provider at that origin, and over plain http only
// to this computer.
#include <asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "ai/provider.hpp"
#include "app/app.hpp"
#include "json/json.hpp"
#include "lib/error.hpp"
#include "lib/wiping.hpp"
#include "vault/secret.hpp"

namespace pallwyn::ai {

// The vault entry of the key, and the entry that says which provider and origin it is for.
inline constexpr std::string_view kKeyEntry = vault::kAiKeyEntry;
inline constexpr std::string_view kKeyBindingEntry = "ai:provider-for";

struct AiRequest {
  AiProvider provider = AiProvider::Anthropic;
  std::string base_url;
  Json body;
  std::optional<std::string> beta;
  std::string request_id;  // the page's, for ai_cancel; empty: not cancellable
};

// A whole reply comes within this, however its bytes trickle in. No shorter silence may end it:
// a provider answers only once the whole reply is made, and one of the most output the page
// asks for (16,000 tokens) takes three to four minutes.
inline constexpr std::chrono::seconds kReplyWhole{300};

// A reply holds at most this many JSON values: far more than any answer of the largest output
// a provider gives (each value costs the model at least a token), and a bound on the memory the
// tree takes here and in the page, where 32 MiB of "{}" would be eleven million objects.
inline constexpr std::size_t kMaxReplyValues = std::size_t{1} << 18;

struct AiRequestOptions {
  std::string ca_file;  // tests: their own trust anchor
};

// The provider's JSON reply, or the text of what went wrong. The vault is held only while the
// key is read; the exchange runs in the AI lane (full: "pedidos de IA demais ao mesmo tempo"),
// and ai_cancel with its request id ends it ("pedido de IA cancelado", kind Cancelled).
asio::awaitable<Result<Json>> ai_request(AppHandle app, AiRequest request,
                                         AiRequestOptions options = {});

// Ends the request of `request_id` in flight; nothing when there is none. Any thread.
void ai_cancel(AppState& state, const std::string& request_id);
// Ends every request in flight (the page that asked is gone).
void ai_cancel_all(AppState& state);

// Stores `key` (trimmed) as the key for this provider at the origin of `base_url`; an empty
// key removes it.
asio::awaitable<VoidResult> ai_key_save(AppHandle app, AiProvider provider, std::string base_url,
                                        SecretText key);

// Whether a key is stored, what it is bound to and whether that is this provider at the origin
// of `base_url`, so the settings can say which address a key belongs to. Reads the vault only;
// the key itself stays there.
struct KeyStatus {
  bool stored = false;
  std::optional<AiProvider> bound_provider;  // none: stored by an older build, bound to nothing
  std::string bound_origin;                  // "https://host:443"; empty when unbound
  bool matches = false;                      // the stored key would be sent to this address
};
asio::awaitable<Result<KeyStatus>> ai_key_status(AppHandle app, AiProvider provider,
                                                 std::string base_url);

}  // namespace pallwyn::ai
