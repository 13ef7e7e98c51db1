#pragma once
// The MCP server's small HTTP/1.1 subset, without I/O: where a request head ends, what it
// says, which requests it admits, and the bytes of a response.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace pallwyn::mcp {

inline constexpr std::size_t kReadBuffer = 8192;
inline constexpr std::size_t kMaxHead = 65536;
inline constexpr std::uint64_t kMaxBody = 4194304;

struct HttpHead {
  std::string method;
  std::string path;                            // without the query
  std::map<std::string, std::string> headers;  // lower-case names; the last repeat wins
  const std::string* header(std::string_view name) const;
};

// The head's bytes up to and including its blank line.
HttpHead parse_head(std::string_view head);

// Unsigned decimal with an optional "+"; anything else (or too large) counts as 0.
std::uint64_t parse_content_length(std::string_view value);

// "transfer-encoding" lists chunked, in any letter case.
bool is_chunked(const HttpHead& head);

// "/" or "/mcp".
bool path_allowed(std::string_view path);

// A port number as a URL or a Host header writes it: 1 to 5 digits, at most 65535.
bool is_port(std::string_view digits);

// An Origin (trailing "/" removed) of http://127.0.0.1, http://localhost or http://[::1],
// optionally followed by ":" and a port; nothing else may follow.
bool origin_allowed(std::string_view origin);

// A Host of 127.0.0.1, localhost or [::1], with an optional port: a page whose name was
// rebound to this computer still sends its own name here.
bool host_allowed(std::string_view host);

// "Bearer " or "bearer ", then the token with surrounding white space; compared in time that
// does not depend on where a wrong token differs.
bool bearer_matches(std::string_view authorization, std::string_view token);

// A request turned away from its head alone: the status and body of the answer that ends the
// connection.
struct Refusal {
  int status = 0;
  std::string_view body;
  friend bool operator==(const Refusal&, const Refusal&) = default;
};

// The body length the head announces (0 without Content-Length).
std::uint64_t body_length(const HttpHead& head);

// The request gate, checked in this order: a chunked body (411 "use Content-Length"), an
// announced body over kMaxBody (413 "body too large"), the path (404 "not found"), the Origin
// (403 "origin not allowed"), the Host (403 "host not allowed"), a running server, which holds
// `token` (403 "stopped"), and the bearer token (401 "invalid token"). None: read the body.
std::optional<Refusal> refusal_of(const HttpHead& head, std::optional<std::string_view> token);

// One whole response: status line, Content-Type from the body's first byte, Content-Length,
// "Allow: POST" for 405, "Connection: keep-alive", blank line, body.
std::string http_response(int status, std::optional<std::string_view> body);

}  // namespace pallwyn::mcp
