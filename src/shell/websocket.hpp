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

// What a byte-channel connection asks for: "GET /<token>/<generation>/<channel> HTTP/1.1".
struct Upgrade {
  std::uint32_t generation = 0;
  std::uint32_t channel = 0;
  std::string key;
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

void unmask(std::span<std::uint8_t> payload, std::array<std::uint8_t, 4> mask);

}  // namespace pallwyn::shell::websocket
