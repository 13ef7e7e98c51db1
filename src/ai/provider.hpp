#pragma once
// What an AI provider request looks like before anything is sent: the endpoint from the base
// address, the origin a stored key is bound to, the headers in their order, and how an error
// reply is told back. No I/O.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/json.hpp"
#include "lib/error.hpp"

namespace pallwyn::ai {

enum class AiProvider { Anthropic, OpenAi };

// "anthropic" or "openai", exactly.
std::optional<AiProvider> provider_from_text(std::string_view text);
std::string_view provider_text(AiProvider provider);

// The base trimmed of white space and of every trailing "/"; fails with the invalid-address
// text quoting `base_url` unchanged unless it starts with "https://" or "http://".
Result<std::string> normalize_base_url(std::string_view base_url);

// The POST target for a normalised base.
std::string provider_endpoint(AiProvider provider, std::string_view base);

// scheme "://" host [":" port] of an http(s) address, host in lower case, the port always
// written (443 and 80 by default), so that two spellings of one server compare equal.
struct Origin {
  std::string scheme;
  std::string host;  // IPv6 without brackets
  unsigned port = 0;
  std::string text() const;
  bool operator==(const Origin&) const = default;
};
Result<Origin> origin_of(std::string_view url);

// 127.0.0.0/8, ::1 and "localhost": the only hosts a key may reach over plain http.
bool is_loopback_host(std::string_view host);

// What a stored key is bound to: the provider and its origin, "anthropic https://host:443".
std::string key_binding(AiProvider provider, const Origin& origin);

// Header names and values in the order they are sent, the content type first.
using Headers = std::vector<std::pair<std::string, std::string>>;
Headers ai_provider_headers(bool openai, const std::optional<std::string>& key,
                            const std::optional<std::string>& beta);

// A header value that could end the header or smuggle another: CR, LF or any other control
// character (DEL included). Gives the offending header's name.
std::optional<std::string> bad_header(const Headers& headers);

// The detail of an error reply: "/error/message", a string "error", or the first 300
// characters of the text.
std::string error_detail(const Json& reply, std::string_view text);

}  // namespace pallwyn::ai
