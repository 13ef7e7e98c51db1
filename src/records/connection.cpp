#include "records/connection.hpp"

#include <array>

#include "json/record.hpp"

namespace pallwyn::records {
namespace {

using json::Form;
using json::nullable;
using json::read_record;
using json::required;
using json::Value;
using json::with_default;

constexpr auto kProtocols = json::make_tags<Protocol>("Protocol", {
                                                                      {"ssh", Protocol::Ssh},
                                                                      {"sftp", Protocol::Sftp},
                                                                      {"ftp", Protocol::Ftp},
                                                                      {"rdp", Protocol::Rdp},
                                                                      {"web", Protocol::Web},
                                                                      {"wsl", Protocol::Wsl},
                                                                      {"telnet", Protocol::Telnet},
                                                                      {"shell", Protocol::Shell},
                                                                      {"serial", Protocol::Serial},
                                                                      {"vnc", Protocol::Vnc},
                                                                      {"db", Protocol::Db},
                                                                  });
constexpr auto kFtpSecurity =
    json::make_tags<FtpSecurity>("FtpSecurity", {
                                                    {"none", FtpSecurity::None},
                                                    {"explicit", FtpSecurity::Explicit},
                                                    {"implicit", FtpSecurity::Implicit},
                                                });
constexpr auto kEnterModes = json::make_tags<EnterMode>("EnterMode", {
                                                                         {"cr", EnterMode::Cr},
                                                                         {"lf", EnterMode::Lf},
                                                                         {"crlf", EnterMode::Crlf},
                                                                     });

constexpr std::string_view kMethodKey = "method";
constexpr std::array<std::string_view, 3> kMethods = {"password", "agent", "privateKey"};

Result<SshAuth::PrivateKey> read_private_key(const Value& v) {
  using K = SshAuth::PrivateKey;
  return read_record<K>(v, "PrivateKey", Form::ObjectOrArray, required("keyPath", &K::key_path),
                        nullable("certPath", &K::cert_path));
}

// The variant named by `tag`; `members` holds the variant's own members (the object itself,
// where "method" is skipped as unknown, or the array elements after the tag).
Result<SshAuth> auth_variant(const Value& tag_value, const Value& members) {
  if (!tag_value.json().is_string()) return fail(json::invalid_type(tag_value, "a string"));
  const auto& tag = tag_value.json().get_ref<const std::string&>();
  if (tag == kMethods[0]) return SshAuth{SshAuth::Password{}};
  if (tag == kMethods[1]) return SshAuth{SshAuth::Agent{}};
  if (tag == kMethods[2]) {
    auto key = read_private_key(members);
    if (!key) return fail(std::move(key.error()));
    return SshAuth{std::move(*key)};
  }
  return fail(json::detail::unknown_tag(tag_value, tag, kMethods));
}

}  // namespace

std::string_view protocol_name(Protocol p) { return kProtocols.name_of(p); }

Result<Protocol> read_connection_kind(const Value& v) { return kProtocols(v); }
Result<FtpSecurity> read_ftp_security(const Value& v) { return kFtpSecurity(v); }
Result<EnterMode> read_enter_mode(const Value& v) { return kEnterModes(v); }

Result<SshAuth> read_ssh_auth(const Value& v) {
  if (v.is_array()) {
    if (v.size() == 0) return fail(json::detail::too_short(v, "SshAuth", 1));
    // The variant's members follow the tag; only their positions matter to the reader.
    Json rest = Json::array();
    for (std::size_t i = 1; i < v.size(); ++i) rest.push_back(v.element(i).json());
    return auth_variant(v.element(0), Value(rest));
  }
  if (!v.is_object()) return fail(json::invalid_type(v, "internally tagged enum SshAuth"));
  std::optional<std::size_t> method;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (v.key(i) != kMethodKey) continue;
    if (method) return fail(json::detail::duplicate_field(v, i, kMethodKey));
    method = i;
  }
  if (!method) return fail(json::detail::missing_field(v, kMethodKey));
  return auth_variant(v.member(*method), v);
}

Result<SshConfig> read_ssh_config(const Value& v) {
  return read_record<SshConfig>(
      v, "SshConfig", Form::ObjectOrArray,  //
      required("host", &SshConfig::host), with_default("port", &SshConfig::port, 22),
      required("username", &SshConfig::username), required("auth", &SshConfig::auth, read_ssh_auth),
      with_default("keepaliveSecs", &SshConfig::keepalive_secs, 0),
      with_default("connectTimeoutSecs", &SshConfig::connect_timeout_secs, 15));
}

Result<FtpConfig> read_ftp_config(const Value& v) {
  return read_record<FtpConfig>(
      v, "FtpConfig", Form::ObjectOrArray,  //
      required("host", &FtpConfig::host), with_default("port", &FtpConfig::port, 21),
      with_default("username", &FtpConfig::username, ""),
      with_default("security", &FtpConfig::security, FtpSecurity::None, kFtpSecurity),
      with_default("passive", &FtpConfig::passive, true),
      with_default("connectTimeoutSecs", &FtpConfig::connect_timeout_secs, 15));
}

Result<WslConfig> read_wsl_config(const Value& v) {
  return read_record<WslConfig>(
      v, "WslConfig", Form::ObjectOrArray, with_default("distro", &WslConfig::distro, ""),
      nullable("user", &WslConfig::user), nullable("startDir", &WslConfig::start_dir));
}

Result<TelnetConfig> read_telnet_config(const Value& v) {
  return read_record<TelnetConfig>(
      v, "TelnetConfig", Form::ObjectOrArray,  //
      required("host", &TelnetConfig::host), with_default("port", &TelnetConfig::port, 23),
      with_default("connectTimeoutSecs", &TelnetConfig::connect_timeout_secs, 15));
}

Result<ShellConfig> read_shell_config(const Value& v) {
  return read_record<ShellConfig>(
      v, "ShellConfig", Form::ObjectOrArray, required("program", &ShellConfig::program),
      nullable("args", &ShellConfig::args), nullable("startDir", &ShellConfig::start_dir));
}

Result<SerialConfig> read_serial_config(const Value& v) {
  return read_record<SerialConfig>(
      v, "SerialConfig", Form::ObjectOrArray,  //
      required("port", &SerialConfig::port),
      with_default("baudRate", &SerialConfig::baud_rate, 9600),
      with_default("dataBits", &SerialConfig::data_bits, 8),
      with_default("parity", &SerialConfig::parity, "none"),
      with_default("stopBits", &SerialConfig::stop_bits, 1),
      with_default("flowControl", &SerialConfig::flow_control, "none"),
      with_default("localEcho", &SerialConfig::local_echo, false),
      with_default("enter", &SerialConfig::enter, EnterMode::Cr, kEnterModes));
}

Result<Jump> read_jump(const Value& v) {
  return read_record<Jump>(v, "Jump", Form::ObjectOrArray,
                           required("connection", &Jump::connection, read_connection_node),
                           nullable("secret", &Jump::secret, vault::read_secret));
}

Result<Owned<Jump>> read_optional_jump_value(const Value& v) {
  if (v.is_null()) return Owned<Jump>{};
  auto jump = read_jump(v);
  if (!jump) return fail(std::move(jump.error()));
  return Owned<Jump>(std::move(*jump));
}

Result<ConnectionNode> read_connection_node(const Value& v) {
  using N = ConnectionNode;
  return read_record<N>(
      v, "ConnectionNode", Form::ObjectOrArray,  //
      required("id", &N::id), with_default("protocol", &N::protocol, Protocol::Ssh, kProtocols),
      nullable("ssh", &N::ssh, read_ssh_config), nullable("ftp", &N::ftp, read_ftp_config),
      nullable("wsl", &N::wsl, read_wsl_config), nullable("telnet", &N::telnet, read_telnet_config),
      nullable("shell", &N::shell, read_shell_config),
      nullable("serial", &N::serial, read_serial_config),
      with_default("jump", &N::jump, Owned<Jump>{}, read_optional_jump_value));
}

}  // namespace pallwyn::records
