#pragma once
// The back end's view of a stored connection, as the page passes it to the openers: only the
// members the openers use; everything else in the node is skipped.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "json/value.hpp"
#include "lib/error.hpp"
#include "vault/secret.hpp"

namespace pallwyn::records {

// An owning pointer that copies its pointee, so a recursive record stays a plain value.
template <class T>
class Owned {
 public:
  Owned() = default;
  explicit Owned(T value) : p_(std::make_unique<T>(std::move(value))) {}
  Owned(const Owned& o) : p_(o.p_ ? std::make_unique<T>(*o.p_) : nullptr) {}
  Owned(Owned&&) noexcept = default;
  Owned& operator=(const Owned& o) { return *this = Owned(o); }
  Owned& operator=(Owned&&) noexcept = default;
  ~Owned() = default;

  explicit operator bool() const { return p_ != nullptr; }
  T* get() const { return p_.get(); }
  T& operator*() const { return *p_; }
  T* operator->() const { return p_.get(); }

 private:
  std::unique_ptr<T> p_;
};

enum class Protocol { Ssh, Sftp, Ftp, Rdp, Web, Wsl, Telnet, Shell, Serial, Vnc, Db };
enum class FtpSecurity { None, Explicit, Implicit };
enum class EnterMode { Cr, Lf, Crlf };

struct SshAuth {
  struct Password {};
  struct Agent {};
  struct PrivateKey {
    std::string key_path;                  // may start with "~/"
    std::optional<std::string> cert_path;  // an OpenSSH certificate beside the key
  };
  std::variant<Password, Agent, PrivateKey> method;
};

struct SshConfig {
  std::string host;
  std::uint16_t port = 22;
  std::string username;
  SshAuth auth;
  std::uint32_t keepalive_secs = 0;  // 0: no keep-alives
  std::uint32_t connect_timeout_secs = 15;
};

struct FtpConfig {
  std::string host;
  std::uint16_t port = 21;
  std::string username;  // empty: anonymous
  FtpSecurity security = FtpSecurity::None;
  bool passive = true;
  std::uint32_t connect_timeout_secs = 15;
};

struct WslConfig {
  std::string distro;  // empty: the default distribution
  std::optional<std::string> user;
  std::optional<std::string> start_dir;
};

struct TelnetConfig {
  std::string host;
  std::uint16_t port = 23;
  std::uint32_t connect_timeout_secs = 15;
};

struct ShellConfig {
  std::string program;
  std::optional<std::string> args;  // all arguments in one text, split by the opener
  std::optional<std::string> start_dir;
};

// The reader takes any "parity" and "flowControl" text; the serial opener gives them meaning.
struct SerialConfig {
  std::string port;
  std::uint32_t baud_rate = 9600;
  std::uint8_t data_bits = 8;
  std::string parity = "none";
  std::uint8_t stop_bits = 1;
  std::string flow_control = "none";
  bool local_echo = false;
  EnterMode enter = EnterMode::Cr;
};

// The credentials record is the vault's own type, so what the page passes merges with what
// the vault holds without a conversion, and both are wiped when dropped.
using vault::Secret;

struct Jump;

struct ConnectionNode {
  std::string id;
  Protocol protocol = Protocol::Ssh;
  std::optional<SshConfig> ssh;
  std::optional<FtpConfig> ftp;
  std::optional<WslConfig> wsl;
  std::optional<TelnetConfig> telnet;
  std::optional<ShellConfig> shell;
  std::optional<SerialConfig> serial;
  // The host this connection is reached through; its own chain nests inside it, so the most
  // deeply nested host is the first one reached from this computer.
  Owned<Jump> jump;
};

struct Jump {
  ConnectionNode connection;
  std::optional<Secret> secret;  // typed for this hop in the current session
};

// Readers. Each takes the value as the page passed it or as it sits in file text, and gives
// the record or an AppError::Json naming what did not fit (with line and column for file text).
Result<ConnectionNode> read_connection_node(const json::Value& v);
Result<SshConfig> read_ssh_config(const json::Value& v);
Result<SshAuth> read_ssh_auth(const json::Value& v);
Result<FtpConfig> read_ftp_config(const json::Value& v);
Result<WslConfig> read_wsl_config(const json::Value& v);
Result<TelnetConfig> read_telnet_config(const json::Value& v);
Result<ShellConfig> read_shell_config(const json::Value& v);
Result<SerialConfig> read_serial_config(const json::Value& v);
Result<Jump> read_jump(const json::Value& v);
// Null reads as no jump host.
Result<Owned<Jump>> read_optional_jump_value(const json::Value& v);
// Null reads as no secret (a jump host's "secret", the openers' "secret").
using vault::read_secret;

// Tags: a string, or an object whose one member is the tag with a null value.
Result<Protocol> read_connection_kind(const json::Value& v);
Result<FtpSecurity> read_ftp_security(const json::Value& v);
Result<EnterMode> read_enter_mode(const json::Value& v);

std::string_view protocol_name(Protocol p);

}  // namespace pallwyn::records
