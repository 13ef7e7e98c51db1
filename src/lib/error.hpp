#pragma once
// The error type of every fallible back-end operation, and the texts it shows.
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

namespace pallwyn {

struct IoError {
  std::error_code code;
  std::string text;  // system error text, possibly with context
};

struct JsonError {
  std::string message;  // reader's message, line and column included
};

struct FtpError {
  enum class Kind { Connect, Tls, Reply, Other };
  Kind kind = Kind::Other;
  IoError io;               // Connect
  std::string text;         // Tls text, Reply text, Other description
  std::string status_name;  // Reply: the client's name for the reply status
};

// What the page decides on, whatever the text says or the language is. The names are part of
// the bridge's answer ("kind") and stay stable.
enum class ErrorKind {
  Other,            // "other": nothing to decide on; show the text
  AuthRefused,      // "auth_refused": the server refused the user name or password given
  BadPassword,      // "bad_password": the vault's or a file's own password is wrong
  VaultLocked,      // "vault_locked"
  Cancelled,        // "cancelled": the user or a close stopped it
  Timeout,          // "timeout": no answer in time
  HostKeyRejected,  // "host_key_rejected": the user (or the policy) refused the server's key
  PasswordMissing,  // "password_missing": the server wants a password and none was given
  UnknownCommand,   // "unknown_command": this build has no command of that name
};

// The stable name of a kind, as the page reads it.
std::string_view error_kind_name(ErrorKind kind);

class AppError {
 public:
  struct Msg {
    std::string text;
  };
  struct Io {
    IoError error;
  };
  struct Json {
    JsonError error;
  };
  struct Ssh {
    std::string text;
  };
  struct Sftp {
    std::string text;
  };
  struct Ftp {
    FtpError error;
  };
  struct WindowShell {
    std::string text;
  };
  struct VaultLocked {};
  struct BadPassword {};
  struct Cancelled {};
  using Variant =
      std::variant<Msg, Io, Json, Ssh, Sftp, Ftp, WindowShell, VaultLocked, BadPassword, Cancelled>;

  template <class V>
  requires std::is_constructible_v<Variant, V> AppError(V v) : value_(std::move(v)) {}

  // A message already in the user's language (see `tr`).
  static AppError msg(std::string text) { return Msg{std::move(text)}; }
  static AppError io(std::error_code code);
  static AppError io(std::error_code code, std::string text);
  static AppError io_errno(int err);  // from an errno value
  static AppError json(std::string message) { return Json{{std::move(message)}}; }
  static AppError ssh(std::string text) { return Ssh{std::move(text)}; }
  static AppError sftp(std::string text) { return Sftp{std::move(text)}; }
  static AppError ftp(FtpError e) { return Ftp{std::move(e)}; }
  static AppError window_shell(std::string text) { return WindowShell{std::move(text)}; }
  static AppError vault_locked() { return VaultLocked{}; }
  static AppError bad_password() { return BadPassword{}; }
  static AppError cancelled() { return Cancelled{}; }

  // The kind set where the error was raised, else the one its variant implies.
  ErrorKind kind() const;
  AppError with_kind(ErrorKind kind) && {
    kind_ = kind;
    return std::move(*this);
  }
  // Where in the text the caller sent (a statement) the error lies, in characters from 1; the
  // page marks it there.
  AppError with_position(std::size_t at) && {
    position_ = at;
    return std::move(*this);
  }
  std::optional<std::size_t> position() const { return position_; }
  // A text around this error (its context added) that keeps its kind.
  AppError wrapped(std::string text) const { return msg(std::move(text)).with_kind(kind()); }

  const Variant& value() const { return value_; }
  template <class V>
  bool is() const {
    return std::holds_alternative<V>(value_);
  }
  template <class V>
  const V* get() const {
    return std::get_if<V>(&value_);
  }

 private:
  Variant value_;
  ErrorKind kind_ = ErrorKind::Other;
  std::optional<std::size_t> position_;
};

template <class T>
using Result = std::expected<T, AppError>;
using VoidResult = Result<void>;

inline std::unexpected<AppError> fail(AppError e) {
  return std::unexpected<AppError>(std::move(e));
}

// The window shell's name, which prefixes its errors untranslated.
inline constexpr std::string_view kWindowShellName = "window shell";

// Display text: Portuguese, used in logs and where errors are nested into other texts.
std::string display_app_error(const AppError& err);
// The text shown to the user, translated when English is on.
std::string error_text(const AppError& err);
// Variant name with its payload, for debugging.
std::string debug_app_error(const AppError& err);

}  // namespace pallwyn
