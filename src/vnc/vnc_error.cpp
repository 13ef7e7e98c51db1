#include "vnc/vnc_error.hpp"

#include <algorithm>
#include <cctype>

#include "i18n/translate.hpp"

namespace pallwyn::vnc {

std::string describe(const VncError& error) {
  switch (error.kind) {
    case VncErrorKind::NoPassword:
      return "The VNC server asks for a password and none was given";
    case VncErrorKind::AuthRejected:
      return "VNC authentication failed";
    case VncErrorKind::Text:
    case VncErrorKind::Io:
      return error.text;
    case VncErrorKind::NoSupportedSecurity:
      return "Security type apart from Vnc Auth has not been implemented";
    case VncErrorKind::NoEncoding:
      return "No VNC encoding selected";
    case VncErrorKind::UnknownSecurityType:
      return "Unknown VNC security type: " + std::to_string(error.security_type);
    case VncErrorKind::Connect:
      return "Connect error with unknown reason";
    case VncErrorKind::UnknownPixelFormat:
      return "Unknown pixel format";
    case VncErrorKind::UnknownMessage:
      return "Unknown server message";
    case VncErrorKind::ImageData:
      return "Image data cannot be decoded correctly";
    case VncErrorKind::NotRunning:
      return "The VNC client isn't started. Or it is already closed";
  }
  return "Connect error with unknown reason";
}

AppError login_failure(const VncError& error) {
  switch (error.kind) {
    case VncErrorKind::NoPassword:
      return AppError::msg(tr("o servidor VNC pede senha: informe a senha da conexão"))
          .with_kind(ErrorKind::PasswordMissing);
    case VncErrorKind::AuthRejected:
      return AppError::msg(tr("autenticação recusada: senha VNC incorreta"))
          .with_kind(ErrorKind::AuthRefused);
    case VncErrorKind::Text: {
      std::string lower = error.text;
      std::ranges::transform(lower, lower.begin(),
                             [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      if (lower.find("password") != std::string::npos || lower.find("auth") != std::string::npos) {
        return AppError::msg(tr("autenticação recusada: senha VNC incorreta ({})", error.text))
            .with_kind(ErrorKind::AuthRefused);
      }
      return AppError::msg(error.text);
    }
    case VncErrorKind::NoSupportedSecurity:
      // The client's own text names "Vnc Auth"; it is no password failure, so it is shown as
      // it is rather than as a wrong password.
      return AppError::msg(describe(error));
    default:
      return AppError::msg(tr("VNC: {}", describe(error)));
  }
}

}  // namespace pallwyn::vnc
