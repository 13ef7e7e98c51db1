#include "vnc/vnc_error.hpp"

#include <algorithm>
#include <cctype>

#include "i18n/translate.hpp"
#include "text/unicode.hpp"
#include "vnc/rfb_types.hpp"

namespace pallwyn::vnc {

std::string cut_server_text(std::string text) {
  if (text.size() <= kMaxShownServerText) return text;
  text.resize(utf8_prefix(text, kMaxShownServerText).size());
  text += "\u2026";
  return text;
}

namespace {
VncError refused(std::string text) { return VncError{VncErrorKind::Refused, std::move(text), 0}; }
}  // namespace

VncError desktop_size_refused(std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0)
    return refused(tr("o servidor pediu uma área de trabalho vazia ({}x{})", width, height));
  return refused(
      tr("o servidor pediu uma área de trabalho de {}x{}, acima do limite de {} pixels "
         "por lado e {} pixels ao todo",
         width, height, kMaxDesktopSide, kMaxDesktopPixels));
}

VncError rect_refused(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height,
                      std::uint32_t desktop_width, std::uint32_t desktop_height) {
  return refused(
      tr("o servidor enviou um retângulo {}x{} em ({}, {}), fora da área de trabalho "
         "de {}x{}",
         width, height, x, y, desktop_width, desktop_height));
}

VncError encoding_refused(std::int32_t encoding) {
  return refused(tr("o servidor enviou um retângulo numa codificação não pedida ({})", encoding));
}

VncError image_data_refused(std::string_view encoding) {
  return refused(tr("o servidor enviou dados de imagem {} que não podem ser decodificados",
                    std::string(encoding)));
}

std::string describe(const VncError& error) {
  switch (error.kind) {
    case VncErrorKind::NoPassword:
      return "The VNC server asks for a password and none was given";
    case VncErrorKind::AuthRejected:
      return "VNC authentication failed";
    case VncErrorKind::Text:
    case VncErrorKind::Io:
    case VncErrorKind::Refused:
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
