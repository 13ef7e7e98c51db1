#include "mcp/http_wire.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "text/text.hpp"
#include "text/utf8.hpp"

namespace pallwyn::mcp {
namespace {

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Requests' white space: spaces and tabs (the value trim of a header line).
std::string_view trim(std::string_view s) {
  const auto is_space = [](char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
  };
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 202:
      return "Accepted";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 411:
      return "Length Required";
    case 413:
      return "Payload Too Large";
    default:
      return "Error";
  }
}

}  // namespace

bool is_port(std::string_view digits) {
  if (digits.empty() || digits.size() > 5) return false;
  unsigned value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value <= 65535;
}

const std::string* HttpHead::header(std::string_view name) const {
  auto it = headers.find(std::string(name));
  return it == headers.end() ? nullptr : &it->second;
}

HttpHead parse_head(std::string_view raw) {
  const std::string text = utf8_lossy(raw);
  HttpHead head;
  std::string_view rest = text;
  bool first = true;
  while (!rest.empty()) {
    const auto nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (first) {
      first = false;
      auto word = [&line]() {
        const auto is_space = [](char c) { return c == ' ' || c == '\t'; };
        while (!line.empty() && is_space(line.front())) line.remove_prefix(1);
        std::size_t n = 0;
        while (n < line.size() && !is_space(line[n])) ++n;
        std::string_view w = line.substr(0, n);
        line.remove_prefix(n);
        return w;
      };
      head.method = std::string(word());
      std::string_view target = word();
      head.path = std::string(target.substr(0, target.find('?')));
      continue;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    head.headers[lower_ascii(trim(line.substr(0, colon)))] =
        std::string(trim(line.substr(colon + 1)));
  }
  return head;
}

std::uint64_t parse_content_length(std::string_view value) {
  if (value.starts_with('+')) value.remove_prefix(1);
  if (value.empty()) return 0;
  std::uint64_t n = 0;
  auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  if (ec != std::errc() || p != value.data() + value.size()) return 0;
  return n;
}

bool is_chunked(const HttpHead& head) {
  const auto* te = head.header("transfer-encoding");
  return te && lower_ascii(*te).find("chunked") != std::string::npos;
}

bool path_allowed(std::string_view path) { return path == "/" || path == "/mcp"; }

bool origin_allowed(std::string_view origin) {
  while (origin.ends_with('/')) origin.remove_suffix(1);
  for (std::string_view allowed : {"http://127.0.0.1", "http://localhost", "http://[::1]"}) {
    if (!origin.starts_with(allowed)) continue;
    const std::string_view port = origin.substr(allowed.size());
    if (port.empty() || (port[0] == ':' && is_port(port.substr(1)))) return true;
  }
  return false;
}

bool host_allowed(std::string_view host) {
  for (std::string_view allowed : {"127.0.0.1", "localhost", "[::1]"}) {
    if (host.size() < allowed.size()) continue;
    // Host names are case-insensitive; "LOCALHOST" is this computer too.
    if (lower_ascii(host.substr(0, allowed.size())) != allowed) continue;
    const std::string_view port = host.substr(allowed.size());
    if (port.empty() || (port[0] == ':' && is_port(port.substr(1)))) return true;
  }
  return false;
}

bool bearer_matches(std::string_view authorization, std::string_view token) {
  if (authorization.size() < 7) return false;
  if (!authorization.starts_with("Bearer ") && !authorization.starts_with("bearer ")) {
    return false;
  }
  return same_secret(trim(authorization.substr(7)), token);
}

std::uint64_t body_length(const HttpHead& head) {
  const std::string* length = head.header("content-length");
  return length ? parse_content_length(*length) : 0;
}

std::optional<Refusal> refusal_of(const HttpHead& head, std::optional<std::string_view> token) {
  if (is_chunked(head)) return Refusal{411, "use Content-Length"};
  if (body_length(head) > kMaxBody) return Refusal{413, "body too large"};
  if (!path_allowed(head.path)) return Refusal{404, "not found"};
  if (const auto* origin = head.header("origin"); origin && !origin_allowed(*origin)) {
    return Refusal{403, "origin not allowed"};
  }
  if (const auto* host = head.header("host"); host && !host_allowed(*host)) {
    return Refusal{403, "host not allowed"};
  }
  if (!token) return Refusal{403, "stopped"};
  const auto* authorization = head.header("authorization");
  if (!authorization || !bearer_matches(*authorization, *token)) {
    return Refusal{401, "invalid token"};
  }
  return std::nullopt;
}

std::string http_response(int status, std::optional<std::string_view> body) {
  const std::string_view b = body.value_or("");
  const bool json = !b.empty() && (b[0] == '{' || b[0] == '[');
  std::string out =
      "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason(status)) + "\r\n";
  out += "Content-Type: ";
  out += json ? "application/json" : "text/plain; charset=utf-8";
  out += "\r\nContent-Length: " + std::to_string(b.size()) + "\r\n";
  if (status == 405) out += "Allow: POST\r\n";
  out += "Connection: keep-alive\r\n\r\n";
  out += b;
  return out;
}

}  // namespace pallwyn::mcp
