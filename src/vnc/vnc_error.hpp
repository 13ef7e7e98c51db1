#pragma once
// Failures of the VNC client, and the texts the user sees for them.
#include <cstdint>
#include <string>
#include <string_view>

#include "lib/error.hpp"

namespace pallwyn::vnc {

enum class VncErrorKind {
  NoPassword,           // the server wants VNC Authentication and there is no password
  AuthRejected,         // security result not OK, RFB 3.3 and 3.7 (no reason given)
  Text,                 // a failure that carries a text of its own (server reason, client text)
  NoSupportedSecurity,  // the server offers neither None nor VNC Authentication
  NoEncoding,           // the encoding list is empty
  UnknownSecurityType,  // RFB 3.3 server named a type the client does not speak
  Connect,              // the login ended without a connected client
  UnknownPixelFormat,
  UnknownMessage,  // a server message type the client does not know
  ImageData,       // undecodable rectangle data, or a desktop size outside the limits
  NotRunning,      // the client has stopped
  Io,              // reading or writing the socket failed
  Refused,         // something the server sent was refused; the text says what
};

struct VncError {
  VncErrorKind kind = VncErrorKind::Connect;
  std::string text;                 // Text, Refused: the text; Io: the system's error text
  std::uint32_t security_type = 0;  // UnknownSecurityType

  static VncError of(VncErrorKind kind) { return VncError{kind, {}, 0}; }
  static VncError with_text(std::string text) {
    return VncError{VncErrorKind::Text, std::move(text), 0};
  }
  static VncError io(std::string text) { return VncError{VncErrorKind::Io, std::move(text), 0}; }
};

// A server's text as the user sees it (a reason, a name): at most this many bytes of it.
inline constexpr std::size_t kMaxShownServerText = 1024;
std::string cut_server_text(std::string text);

// What was refused, in the user's language.
VncError desktop_size_refused(std::uint32_t width, std::uint32_t height);
VncError rect_refused(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height,
                      std::uint32_t desktop_width, std::uint32_t desktop_height);
VncError encoding_refused(std::int32_t encoding);
// Rectangle data of `encoding` ("Tight", "ZRLE", ...) that cannot be decoded.
VncError image_data_refused(std::string_view encoding);

// The client's own description of a failure (English, shown as it is after "VNC: ").
std::string describe(const VncError& error);

// The error a failed login gives the opening command: the password and authentication cases
// get their own messages, a failure with a text of its own shows that text, and everything
// else is "VNC: " and the description.
AppError login_failure(const VncError& error);

}  // namespace pallwyn::vnc
