#include "lib/error.hpp"

#include "i18n/translate.hpp"

namespace pallwyn {
namespace {

std::string ftp_detail(const FtpError& e) {
  switch (e.kind) {
    case FtpError::Kind::Connect:
      return tr("falha na conexão: {}", e.io.text);
    case FtpError::Kind::Tls:
      return tr("falha no TLS: {}", e.text);
    case FtpError::Kind::Reply: {
      const std::string text = utf8_lossy(e.text);
      const auto trimmed = trim_ascii_space(text);
      if (trimmed.empty()) return tr("resposta inesperada do servidor ({})", e.status_name);
      return std::string(trimmed);
    }
    case FtpError::Kind::Other:
      break;
  }
  return e.text;
}

template <class... F>
struct Overload : F... {
  using F::operator()...;
};

}  // namespace

std::string_view error_kind_name(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::Other:
      break;
    case ErrorKind::AuthRefused:
      return "auth_refused";
    case ErrorKind::BadPassword:
      return "bad_password";
    case ErrorKind::VaultLocked:
      return "vault_locked";
    case ErrorKind::Cancelled:
      return "cancelled";
    case ErrorKind::Timeout:
      return "timeout";
    case ErrorKind::HostKeyRejected:
      return "host_key_rejected";
    case ErrorKind::PasswordMissing:
      return "password_missing";
    case ErrorKind::UnknownCommand:
      return "unknown_command";
  }
  return "other";
}

ErrorKind AppError::kind() const {
  if (kind_ != ErrorKind::Other) return kind_;
  if (is<VaultLocked>()) return ErrorKind::VaultLocked;
  if (is<BadPassword>()) return ErrorKind::BadPassword;
  if (is<Cancelled>()) return ErrorKind::Cancelled;
  return ErrorKind::Other;
}

AppError AppError::io(std::error_code code) { return Io{{code, code.message()}}; }
AppError AppError::io(std::error_code code, std::string text) {
  return Io{{code, std::move(text)}};
}
AppError AppError::io_errno(int err) { return io(std::error_code(err, std::generic_category())); }

std::string display_app_error(const AppError& err) {
  return std::visit(
      Overload{
          [](const AppError::Msg& m) { return m.text; },
          [](const AppError::Io& e) {
            return fill_placeholders("Erro de E/S: {}", {e.error.text});
          },
          [](const AppError::Json& e) {
            return fill_placeholders("JSON inválido: {}", {e.error.message});
          },
          [](const AppError::Ssh& e) { return "SSH: " + e.text; },
          [](const AppError::Sftp& e) { return "SFTP: " + e.text; },
          [](const AppError::Ftp& e) { return "FTP: " + ftp_detail(e.error); },
          [](const AppError::WindowShell& e) {
            return std::string(kWindowShellName) + ": " + e.text;
          },
          [](const AppError::VaultLocked&) { return std::string("O cofre está bloqueado"); },
          [](const AppError::BadPassword&) {
            return std::string("Senha incorreta ou arquivo corrompido");
          },
          [](const AppError::Cancelled&) { return std::string("Transferência cancelada"); },
      },
      err.value());
}

std::string error_text(const AppError& err) {
  return std::visit(
      Overload{
          [](const AppError::Msg& m) { return m.text; },
          [](const AppError::Io& e) { return tr("Erro de E/S: {}", e.error.text); },
          [](const AppError::Json& e) { return tr("JSON inválido: {}", e.error.message); },
          [](const AppError::VaultLocked&) { return tr("O cofre está bloqueado"); },
          [](const AppError::BadPassword&) { return tr("Senha incorreta ou arquivo corrompido"); },
          [](const AppError::Cancelled&) { return tr("Transferência cancelada"); },
          [&err](const auto&) { return display_app_error(err); },
      },
      err.value());
}

std::string debug_app_error(const AppError& err) {
  return std::visit(
      Overload{
          [](const AppError::Msg& m) { return "Msg(\"" + m.text + "\")"; },
          [](const AppError::Io& e) {
            return "Io(" + std::to_string(e.error.code.value()) + ", \"" + e.error.text + "\")";
          },
          [](const AppError::Json& e) { return "Json(\"" + e.error.message + "\")"; },
          [](const AppError::Ssh& e) { return "Ssh(\"" + e.text + "\")"; },
          [](const AppError::Sftp& e) { return "Sftp(\"" + e.text + "\")"; },
          [](const AppError::Ftp& e) { return "Ftp(\"" + ftp_detail(e.error) + "\")"; },
          [](const AppError::WindowShell& e) { return "WindowShell(\"" + e.text + "\")"; },
          [](const AppError::VaultLocked&) { return std::string("VaultLocked"); },
          [](const AppError::BadPassword&) { return std::string("BadPassword"); },
          [](const AppError::Cancelled&) { return std::string("Cancelled"); },
      },
      err.value());
}

}  // namespace pallwyn
