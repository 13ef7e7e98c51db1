#include "db/settings.hpp"

#include "db/engines.hpp"
#include "json/record.hpp"
#include "text/unicode.hpp"

namespace pallwyn::db {
namespace {

using json::Form;
using json::nullable;
using json::read_record;
using json::required;
using json::Value;
using json::with_default;

constexpr auto kEngines =
    json::make_tags<DbEngine>("DbEngine", {
                                              {"postgres", DbEngine::Postgres},
                                              {"mysql", DbEngine::Mysql},
                                              {"mariadb", DbEngine::Mariadb},
                                              {"sqlserver", DbEngine::SqlServer},
                                              {"sqlite", DbEngine::Sqlite},
                                              {"mongodb", DbEngine::MongoDb},
                                          });

constexpr auto kTlsModes =
    json::make_tags<DbTlsMode>("DbTlsMode", {
                                                {"prefer", DbTlsMode::Prefer},
                                                {"require", DbTlsMode::Require},
                                                {"off", DbTlsMode::Off},
                                            });

std::optional<std::string> trimmed_or_none(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string t(trim_white_space(*text));
  if (t.empty()) return std::nullopt;
  return t;
}

}  // namespace

Result<DbEngine> read_db_engine(const Value& v) { return kEngines(v); }
Result<DbTlsMode> read_db_tls_mode(const Value& v) { return kTlsModes(v); }
std::string_view engine_name(DbEngine e) { return kEngines.name_of(e); }
std::string_view tls_mode_name(DbTlsMode m) { return kTlsModes.name_of(m); }

Result<DbConfig> read_db_config(const Value& v) {
  using C = DbConfig;
  return read_record<C>(v, "DbConfig", Form::Object,  //
                        required("engine", &C::engine, kEngines), required("host", &C::host),
                        required("port", &C::port), nullable("database", &C::database),
                        with_default("username", &C::username, ""),
                        with_default("tls", &C::tls, DbTlsMode::Prefer, kTlsModes),
                        with_default("trustCert", &C::trust_cert, false),
                        with_default("connectTimeoutSecs", &C::connect_timeout_secs, 15),
                        nullable("file", &C::file), nullable("authSource", &C::auth_source));
}

Result<OpenParams> read_open_params(const Value& v) {
  using P = OpenParams;
  return read_record<P>(
      v, "OpenParams", Form::Object,  //
      required("sessionId", &P::session_id), required("connectionId", &P::connection_id),
      required("db", &P::db, read_db_config), nullable("secret", &P::secret, records::read_secret),
      with_default("jump", &P::jump, records::Owned<records::Jump>{},
                   records::read_optional_jump_value));
}

std::chrono::seconds clamp_connect_timeout(std::uint64_t secs) {
  if (secs < 1) return std::chrono::seconds(1);
  if (secs > 300) return std::chrono::seconds(300);
  return std::chrono::seconds(static_cast<std::int64_t>(secs));
}

DbConnectSettings normalise_settings(const DbConfig& config, std::optional<SecretText> password,
                                     const std::optional<BridgeEnd>& bridge) {
  DbConnectSettings s;
  s.host = std::string(trim_white_space(config.host));
  s.port = config.port;
  if (bridge && !engine_traits(config.engine).local_file) {
    s.host = bridge->host;
    s.port = bridge->port;
    s.tunnelled = true;
  }
  s.username = std::string(trim_white_space(config.username));
  s.password = std::move(password);
  s.database = trimmed_or_none(config.database);
  s.file = trimmed_or_none(config.file);
  s.auth_source = trimmed_or_none(config.auth_source);
  s.connect_timeout = clamp_connect_timeout(config.connect_timeout_secs);
  s.trust_cert = config.trust_cert;
  s.tls = config.tls;
  s.engine = config.engine;
  return s;
}

std::string_view client_ssl_mode(const SslModeNames& names, const DbConnectSettings& s) {
  switch (s.tls) {
    case DbTlsMode::Prefer:
      return names.prefer;
    case DbTlsMode::Off:
      return names.off;
    case DbTlsMode::Require:
      if (s.trust_cert) return names.no_check;
      return s.tunnelled ? names.verify_chain : names.verify_host;
  }
  return names.prefer;
}

std::string_view postgres_ssl_mode(const DbConnectSettings& s) {
  return client_ssl_mode(*engine_traits(DbEngine::Postgres).ssl_modes, s);
}

std::string_view mysql_ssl_mode(const DbConnectSettings& s) {
  return client_ssl_mode(
      *engine_traits(s.engine == DbEngine::Mariadb ? DbEngine::Mariadb : DbEngine::Mysql).ssl_modes,
      s);
}

SqlServerTls sqlserver_tls(const DbConnectSettings& s) {
  switch (s.tls) {
    case DbTlsMode::Prefer:
      return {"require", false, false, false, "request"};
    case DbTlsMode::Off:
      return {"off", false, false, false, {}};
    case DbTlsMode::Require:
      if (s.trust_cert) return {"require", false, false, true, {}};
      // Through the bridge the client sees 127.0.0.1, which the certificate cannot name.
      return {"require", true, !s.tunnelled, true, {}};
  }
  return {"off", false, false, false, {}};
}

MongoTls mongo_tls(const DbConnectSettings& s) {
  if (s.tls != DbTlsMode::Require) return {};
  return {true, s.trust_cert};
}

bool is_plain_host(std::string_view host) {
  if (host.empty() || host.size() > 253 || host.front() == '-') return false;
  for (char c : host) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '-' || c == '_' || c == ':';
    if (!ok) return false;
  }
  return true;
}

std::string host_for_address(std::string_view host) {
  if (host.find(':') != std::string_view::npos && !host.starts_with('['))
    return "[" + std::string(host) + "]";
  return std::string(host);
}

}  // namespace pallwyn::db
