#pragma once
// What a database tab connects to: the page's settings record, its opening arguments, the
// normalised settings every driver connection of a session is made from, and the TLS mode
// each engine's client is given for them.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/value.hpp"
#include "lib/error.hpp"
#include "lib/wiping.hpp"
#include "records/connection.hpp"

namespace pallwyn::db {

// Declared order matters: it is the engine's index wherever one is used as a number.
enum class DbEngine { Postgres, Mysql, Mariadb, SqlServer, Sqlite, MongoDb };
enum class DbTlsMode { Prefer, Require, Off };

// The database part of a connection as the page keeps it.
struct DbConfig {
  DbEngine engine = DbEngine::Postgres;
  std::string host;
  std::uint16_t port = 0;
  std::optional<std::string> database;
  std::string username;
  DbTlsMode tls = DbTlsMode::Prefer;
  bool trust_cert = false;
  std::uint64_t connect_timeout_secs = 15;
  std::optional<std::string> file;
  std::optional<std::string> auth_source;
};

// The "args" of db_open and db_test.
struct OpenParams {
  std::string session_id;
  std::string connection_id;
  DbConfig db;
  std::optional<records::Secret> secret;
  records::Owned<records::Jump> jump;
};

// Normalised settings; copied whole for every new connection of a session.
struct DbConnectSettings {
  std::string host;
  std::string username;
  std::optional<SecretText> password;  // wiped wherever a copy of the settings goes
  std::optional<std::string> database;
  std::optional<std::string> file;
  std::optional<std::string> auth_source;
  std::chrono::seconds connect_timeout{15};
  std::uint16_t port = 0;
  bool trust_cert = false;
  bool tunnelled = false;
  DbTlsMode tls = DbTlsMode::Prefer;
  DbEngine engine = DbEngine::Postgres;
};

// The local end of a jump bridge that carries a session's connections.
struct BridgeEnd {
  std::string host = "127.0.0.1";
  std::uint16_t port = 0;
};

Result<DbEngine> read_db_engine(const json::Value& v);
Result<DbTlsMode> read_db_tls_mode(const json::Value& v);
Result<DbConfig> read_db_config(const json::Value& v);
Result<OpenParams> read_open_params(const json::Value& v);

std::string_view engine_name(DbEngine e);
std::string_view tls_mode_name(DbTlsMode m);

// 0 gives 1 second, above 300 gives 300.
std::chrono::seconds clamp_connect_timeout(std::uint64_t secs);

// Trims, drops blank optional texts and clamps the time-out. A bridge is ignored for
// SQLite (a local file).
DbConnectSettings normalise_settings(const DbConfig& config, std::optional<SecretText> password,
                                     const std::optional<BridgeEnd>& bridge);

// A client's names for its TLS modes (libpq's sslmode, MySQL's ssl-mode), in the order of the
// choice: "prefer", "off", "require" with trustCert, "require" through a bridge (the client
// sees 127.0.0.1, which the certificate cannot name: chain only), "require" otherwise.
struct SslModeNames {
  std::string_view prefer;
  std::string_view off;
  std::string_view no_check;
  std::string_view verify_chain;
  std::string_view verify_host;
};
std::string_view client_ssl_mode(const SslModeNames& names, const DbConnectSettings& s);

// The client TLS modes, by their own names: libpq's sslmode and MySQL's ssl-mode.
std::string_view postgres_ssl_mode(const DbConnectSettings& s);
std::string_view mysql_ssl_mode(const DbConnectSettings& s);

// SQL Server: the encryption FreeTDS asks for in the pre-login ("request", "require", "off")
// and how the server certificate is checked. FreeTDS's "request" asks the server for nothing
// but an encrypted login, and its "require" accepts a server that answers so: "require" is
// what asks for a whole encrypted session, `whole_session` makes the open fail unless the
// session after the login is encrypted, and `fallback` is the second attempt of a first one
// that found a server without encryption.
struct SqlServerTls {
  std::string_view encryption;
  bool verify_chain = false;
  bool verify_host = false;
  bool whole_session = false;
  std::string_view fallback;  // empty: no second attempt
};
SqlServerTls sqlserver_tls(const DbConnectSettings& s);

// MongoDB: TLS only for "require", invalid certificates allowed only with trustCert.
struct MongoTls {
  bool enabled = false;
  bool allow_invalid_certificates = false;
};
MongoTls mongo_tls(const DbConnectSettings& s);

// A host name or address that a client's configuration text or URI may carry as it is:
// letters, digits, ".", "-", "_" and ":" (IPv6), not starting with "-". Anything else could
// change what the text says.
bool is_plain_host(std::string_view host);

// Host text for a connection string or a log line: IPv6 literals in square brackets.
std::string host_for_address(std::string_view host);

}  // namespace pallwyn::db
