#pragma once
// The server side of the WebSocket wire format, as far as byte channels need it: the opening
// handshake of one page connection and the frames we send and accept.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pallwyn::shell::websocket {

// Sec-WebSocket-Accept for a client's Sec-WebSocket-Key.
std::string accept_key(std::string_view client_key);

// What a byte-channel connection asks for: "GET /<token>/<generation>/<channel> HTTP/1.1"; the
// page's call connection asks for "GET /<token>/calls HTTP/1.1".
struct Upgrade {
  std::uint32_t generation = 0;
  std::uint32_t channel = 0;
  std::string key;
  bool calls = false;
};

// Reads a request head (up to and including the blank line). None unless it is a WebSocket
// version 13 upgrade from `origin` that carries `token` (compared in constant time).
std::optional<Upgrade> read_upgrade(std::string_view head, std::string_view token,
                                    std::string_view origin);

std::string switching_protocols(const Upgrade& upgrade);
inline constexpr std::string_view kForbidden =
    "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

enum class Opcode : std::uint8_t {
  Continuation = 0,
  Text = 1,
  Binary = 2,
  Close = 8,
  Ping = 9,
  Pong = 10,
};

// The head of an unmasked, final server frame whose payload is `length` bytes long.
struct FrameHead {
  std::array<std::uint8_t, 10> bytes{};
  std::size_t size = 0;
  std::span<const std::uint8_t> view() const { return {bytes.data(), size}; }
};
FrameHead frame_head(Opcode opcode, std::uint64_t length);

// The first two bytes of a client frame, before its extended length and mask are read.
struct ClientHead {
  Opcode opcode;
  bool final;
  bool masked;
  std::uint8_t length7;  // 126 and 127 announce a 2- or 8-byte length
  std::uint8_t rsv = 0;  // the three extension bits, as they stand in the first byte
};
ClientHead client_head(std::array<std::uint8_t, 2> bytes);

// Whether the byte-channel reader takes a frame with this head: the page sends only masked,
// final ping, pong and close frames of at most 125 bytes, with no extension bits (none is
// negotiated). Anything else, reserved opcodes among it, fails the connection.
bool accepted_client_head(const ClientHead& head);

// Whether a close frame's payload is well formed: empty, or a status code a peer may send
// followed by a UTF-8 reason. A malformed one fails the connection instead of being answered.
bool valid_close_payload(std::span<const std::uint8_t> payload);

// The largest call the page may send over its call connection, and what its reader takes: a
// masked, final text frame of at most kMaxCallBytes with no extension bits, the length in its
// shortest form (`extended` holds the 2 or 8 bytes that 126 and 127 announce), or a control frame
// as above. None for anything else: a fragment, a binary or reserved opcode, a length over the
// limit or with its top bit set.
inline constexpr std::uint64_t kMaxCallBytes = 64u << 20;
bool accepted_call_head(const ClientHead& head);
std::optional<std::uint64_t> call_frame_length(const ClientHead& head,
                                               std::span<const std::uint8_t> extended);

void unmask(std::span<std::uint8_t> payload, std::array<std::uint8_t, 4> mask);

}  // namespace pallwyn::shell::websocket
