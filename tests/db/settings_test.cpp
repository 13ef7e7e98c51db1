#include "db/settings.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pallwyn::db {
namespace {

std::string json_message(const AppError& e) {
  const auto* j = e.get<AppError::Json>();
  return j ? j->error.message : debug_app_error(e);
}

Result<DbConfig> read_config(const std::string& text) {
  const Json value = Json::parse(text);
  return read_db_config(json::Value(value));
}

TEST(DbSettings, ReadsTheRecordWithItsDefaultsAndNormalisesIt) {
  auto config = read_config(R"({"engine":"postgres","host":" db1 ","port":5432,"jumpHostId":"x"})");
  ASSERT_TRUE(config) << debug_app_error(config.error());
  EXPECT_EQ(config->username, "");
  EXPECT_EQ(config->tls, DbTlsMode::Prefer);
  EXPECT_FALSE(config->trust_cert);
  EXPECT_EQ(config->connect_timeout_secs, 15u);
  EXPECT_FALSE(config->database || config->file || config->auth_source);

  const auto s = normalise_settings(*config, std::nullopt, std::nullopt);
  EXPECT_EQ(s.host, "db1");
  EXPECT_EQ(s.port, 5432);
  EXPECT_EQ(s.connect_timeout, std::chrono::seconds(15));
  EXPECT_FALSE(s.tunnelled);
}

TEST(DbSettings, RefusesMalformedRecordsWithTheReadersMessage) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"host":"h","port":1})", "missing field `engine`"},
      {R"({"engine":"postgres","port":1})", "missing field `host`"},
      {R"({"engine":"postgres","host":"h"})", "missing field `port`"},
      {R"({"engine":"oracle","host":"h","port":1})", "unknown variant `oracle`"},
      {R"({"engine":"postgres","host":"h","port":70000})", "u16"},
      {R"({"engine":"postgres","host":"h","port":1,"tls":"always"})", "unknown variant `always`"},
      {R"({"engine":"postgres","host":"h","port":1,"connectTimeoutSecs":-1})", "u64"},
      {R"({"engine":"postgres","host":"h","port":1,"trustCert":"yes"})", "bool"},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    auto got = read_config(text);
    ASSERT_FALSE(got);
    EXPECT_NE(json_message(got.error()).find(message), std::string::npos)
        << json_message(got.error());
  }
  auto oracle = read_config(R"({"engine":"oracle","host":"h","port":1})");
  EXPECT_NE(json_message(oracle.error()).find("mongodb"), std::string::npos)
      << "the six accepted values are listed";
}

TEST(DbSettings, ClampsTheTimeOutAndDropsBlankTexts) {
  for (const auto& [given, expected] : std::vector<std::pair<std::uint64_t, std::int64_t>>{
           {0, 1}, {1, 1}, {300, 300}, {1000, 300}}) {
    EXPECT_EQ(clamp_connect_timeout(given).count(), expected) << given;
  }
  DbConfig c;
  c.engine = DbEngine::MongoDb;
  c.database = "   ";
  c.auth_source = "";
  c.file = " \u00a0";
  c.username = " \tann ";
  const auto s = normalise_settings(c, std::string("pw"), std::nullopt);
  EXPECT_FALSE(s.database);
  EXPECT_FALSE(s.auth_source);
  EXPECT_FALSE(s.file);
  EXPECT_EQ(s.username, "ann");
  ASSERT_TRUE(s.password);
  EXPECT_EQ(s.password->str(), "pw");
}

TEST(DbSettings, ABridgeReplacesHostAndPortExceptForSqlite) {
  DbConfig c;
  c.host = "db.internal";
  c.port = 5432;
  const BridgeEnd bridge{"127.0.0.1", 40001};
  auto s = normalise_settings(c, std::nullopt, bridge);
  EXPECT_EQ(s.host, "127.0.0.1");
  EXPECT_EQ(s.port, 40001);
  EXPECT_TRUE(s.tunnelled);

  c.engine = DbEngine::Sqlite;
  c.file = "/tmp/x.db";
  s = normalise_settings(c, std::nullopt, bridge);
  EXPECT_FALSE(s.tunnelled);
  EXPECT_EQ(s.host, "db.internal");
}

TEST(DbSettings, ReadsOpenParamsWithNullSecretAndJumpAsAbsent) {
  const Json value = Json::parse(
      R"({"sessionId":"s1","connectionId":"c1","db":{"engine":"sqlite","host":"","port":0,"file":"/x.db"},"secret":null,"jump":null})");
  auto p = read_open_params(json::Value(value));
  ASSERT_TRUE(p) << debug_app_error(p.error());
  EXPECT_EQ(p->session_id, "s1");
  EXPECT_FALSE(p->secret);
  EXPECT_FALSE(p->jump);
  EXPECT_EQ(p->db.engine, DbEngine::Sqlite);
}

TEST(DbSettings, ChoosesEachClientsTlsModeFromModeTrustAndBridge) {
  struct Case {
    DbTlsMode tls;
    bool trust;
    bool tunnelled;
    std::string_view postgres;
    std::string_view mysql;
    std::string_view tds;  // FreeTDS encryption, then chain and host checks
    bool tds_chain;
    bool tds_host;
    bool tds_whole;             // the open fails unless the whole session is encrypted
    std::string_view tds_then;  // the second attempt against a server without encryption
    bool mongo_tls;
    bool mongo_invalid_ok;
  };
  const Case cases[] = {
      {DbTlsMode::Prefer, false, false, "prefer", "PREFERRED", "require", false, false, false,
       "request", false, false},
      {DbTlsMode::Prefer, true, true, "prefer", "PREFERRED", "require", false, false, false,
       "request", false, false},
      {DbTlsMode::Off, true, false, "disable", "DISABLED", "off", false, false, false, "", false,
       false},
      {DbTlsMode::Off, false, false, "disable", "DISABLED", "off", false, false, false, "", false,
       false},
      {DbTlsMode::Require, true, false, "require", "REQUIRED", "require", false, false, true, "",
       true, true},
      {DbTlsMode::Require, true, true, "require", "REQUIRED", "require", false, false, true, "",
       true, true},
      {DbTlsMode::Require, false, false, "verify-full", "VERIFY_IDENTITY", "require", true, true,
       true, "", true, false},
      {DbTlsMode::Require, false, true, "verify-ca", "VERIFY_CA", "require", true, false, true, "",
       true, false},
  };
  for (const auto& c : cases) {
    DbConnectSettings s;
    s.tls = c.tls;
    s.trust_cert = c.trust;
    s.tunnelled = c.tunnelled;
    SCOPED_TRACE(std::string(tls_mode_name(c.tls)) + (c.trust ? " trusted" : "") +
                 (c.tunnelled ? " tunnelled" : ""));
    EXPECT_EQ(postgres_ssl_mode(s), c.postgres);
    EXPECT_EQ(mysql_ssl_mode(s), c.mysql);
    const auto tds = sqlserver_tls(s);
    EXPECT_EQ(tds.encryption, c.tds);
    EXPECT_EQ(tds.verify_chain, c.tds_chain);
    EXPECT_EQ(tds.verify_host, c.tds_host);
    EXPECT_EQ(tds.whole_session, c.tds_whole);
    EXPECT_EQ(tds.fallback, c.tds_then);
    const auto mongo = mongo_tls(s);
    EXPECT_EQ(mongo.enabled, c.mongo_tls);
    EXPECT_EQ(mongo.allow_invalid_certificates, c.mongo_invalid_ok);
  }
}

TEST(DbSettings, BracketsIpv6HostsForAddresses) {
  EXPECT_EQ(host_for_address("::1"), "[::1]");
  EXPECT_EQ(host_for_address("[::1]"), "[::1]");
  EXPECT_EQ(host_for_address("db1"), "db1");
  EXPECT_EQ(host_for_address("127.0.0.1"), "127.0.0.1");
}

}  // namespace
}  // namespace pallwyn::db
