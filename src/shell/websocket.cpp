#include "shell/websocket.hpp"

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <charconv>

#include "text/base64.hpp"
#include "text/text.hpp"
#include "text/utf8.hpp"

namespace pallwyn::shell::websocket {
namespace {

constexpr std::string_view kGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// True when the comma-separated list `value` holds `token` (case-insensitive).
bool has_token(std::string_view value, std::string_view token) {
  while (!value.empty()) {
    const auto comma = value.find(',');
    if (iequals(trim(value.substr(0, comma)), token)) return true;
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return false;
}

std::optional<std::uint32_t> decimal(std::string_view digits) {
  if (digits.empty() || digits.size() > 10) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

}  // namespace

std::string accept_key(std::string_view client_key) {
  GChecksum* sha1 = g_checksum_new(G_CHECKSUM_SHA1);
  g_checksum_update(sha1, reinterpret_cast<const guchar*>(client_key.data()),
                    static_cast<gssize>(client_key.size()));
  g_checksum_update(sha1, reinterpret_cast<const guchar*>(kGuid.data()),
                    static_cast<gssize>(kGuid.size()));
  std::array<guint8, 20> digest{};
  gsize size = digest.size();
  g_checksum_get_digest(sha1, digest.data(), &size);
  g_checksum_free(sha1);
  return base64_encode(std::span<const std::uint8_t>(digest.data(), size));
}

std::optional<Upgrade> read_upgrade(std::string_view head, std::string_view token,
                                    std::string_view origin) {
  const auto line_end = head.find("\r\n");
  if (line_end == std::string_view::npos) return std::nullopt;
  std::string_view line = head.substr(0, line_end);
  if (!line.starts_with("GET /") || !line.ends_with(" HTTP/1.1")) return std::nullopt;
  std::string_view target = line.substr(5, line.size() - 5 - 9);
  // "<token>/<generation>/<channel>" or "<token>/calls", nothing more.
  const auto first = target.find('/');
  if (first == std::string_view::npos) return std::nullopt;
  if (!same_secret(target.substr(0, first), token) || token.empty()) return std::nullopt;
  const bool calls = target.substr(first + 1) == "calls";
  std::optional<std::uint32_t> generation = 0, channel = 0;
  if (!calls) {
    const auto second = target.find('/', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    generation = decimal(target.substr(first + 1, second - first - 1));
    channel = decimal(target.substr(second + 1));
    if (!generation || !channel) return std::nullopt;
  }

  bool upgrade = false, connection = false, version = false, origin_ok = false;
  std::string key;
  std::string_view rest = head.substr(line_end + 2);
  while (!rest.empty()) {
    const auto end = rest.find("\r\n");
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view header = rest.substr(0, end);
    rest.remove_prefix(end + 2);
    if (header.empty()) break;
    const auto colon = header.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string_view name = header.substr(0, colon);
    const std::string_view value = trim(header.substr(colon + 1));
    if (iequals(name, "Upgrade"))
      upgrade = has_token(value, "websocket");
    else if (iequals(name, "Connection"))
      connection = has_token(value, "upgrade");
    else if (iequals(name, "Sec-WebSocket-Version"))
      version = value == "13";
    else if (iequals(name, "Sec-WebSocket-Key"))
      key = std::string(value);
    else if (iequals(name, "Origin"))
      origin_ok = value == origin;
  }
  // A key is 16 random bytes in base64.
  if (!upgrade || !connection || !version || !origin_ok || key.size() != 24) return std::nullopt;
  return Upgrade{*generation, *channel, std::move(key), calls};
}

std::string switching_protocols(const Upgrade& upgrade) {
  return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Accept: " +
         accept_key(upgrade.key) + "\r\n\r\n";
}

FrameHead frame_head(Opcode opcode, std::uint64_t length) {
  FrameHead head;
  head.bytes[0] = static_cast<std::uint8_t>(0x80 | static_cast<std::uint8_t>(opcode));
  if (length < 126) {
    head.bytes[1] = static_cast<std::uint8_t>(length);
    head.size = 2;
  } else if (length <= 0xffff) {
    head.bytes[1] = 126;
    head.bytes[2] = static_cast<std::uint8_t>(length >> 8);
    head.bytes[3] = static_cast<std::uint8_t>(length);
    head.size = 4;
  } else {
    head.bytes[1] = 127;
    for (int i = 0; i < 8; ++i) {
      head.bytes[2 + i] = static_cast<std::uint8_t>(length >> (8 * (7 - i)));
    }
    head.size = 10;
  }
  return head;
}

ClientHead client_head(std::array<std::uint8_t, 2> bytes) {
  return ClientHead{static_cast<Opcode>(bytes[0] & 0x0f), (bytes[0] & 0x80) != 0,
                    (bytes[1] & 0x80) != 0, static_cast<std::uint8_t>(bytes[1] & 0x7f),
                    static_cast<std::uint8_t>(bytes[0] & 0x70)};
}

bool accepted_client_head(const ClientHead& head) {
  const bool control =
      head.opcode == Opcode::Close || head.opcode == Opcode::Ping || head.opcode == Opcode::Pong;
  return control && head.masked && head.final && head.rsv == 0 && head.length7 <= 125;
}

bool valid_close_payload(std::span<const std::uint8_t> payload) {
  if (payload.empty()) return true;
  if (payload.size() < 2) return false;
  const unsigned code = unsigned(payload[0]) << 8 | payload[1];
  // 1004-1006 and 1015 are never sent; 1016-2999 are reserved for the protocol.
  const bool allowed = (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) ||
                       (code >= 3000 && code <= 4999);
  const std::string_view reason(reinterpret_cast<const char*>(payload.data()) + 2,
                                payload.size() - 2);
  return allowed && is_valid_utf8(reason);
}

bool accepted_call_head(const ClientHead& head) {
  if (head.opcode != Opcode::Text) return accepted_client_head(head);
  return head.masked && head.final && head.rsv == 0;
}

std::optional<std::uint64_t> call_frame_length(const ClientHead& head,
                                               std::span<const std::uint8_t> extended) {
  if (!accepted_call_head(head)) return std::nullopt;
  const std::size_t want = head.length7 == 126 ? 2 : head.length7 == 127 ? 8 : 0;
  if (extended.size() != want) return std::nullopt;
  std::uint64_t length = head.length7;
  if (want > 0) {
    length = 0;
    for (std::uint8_t b : extended) length = length << 8 | b;
    // The shortest form only: 126 announces 126-65535, 127 more than that.
    if (want == 2 && length < 126) return std::nullopt;
    if (want == 8 && length <= 0xffff) return std::nullopt;
  }
  if (length > kMaxCallBytes) return std::nullopt;
  return length;
}

void unmask(std::span<std::uint8_t> payload, std::array<std::uint8_t, 4> mask) {
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] ^= mask[i % 4];
}

}  // namespace pallwyn::shell::websocket
