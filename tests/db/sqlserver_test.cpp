// SQL Server through FreeTDS. No SQL Server runs here, so the peer is OurTdsFake
// (harness/tds_fake): a small hand-written TDS 7.4 server on loopback that the real FreeTDS
// client logs in to and sends batches; it answers with recorded token streams. The value tables
// also run on DB-Library's structures directly.
#include <gtest/gtest.h>
#include <poll.h>
#include <sybdb.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "db/freetds_profiles.hpp"
#include "db/sqlserver_connection.hpp"
#include "db/sqlserver_values.hpp"
#include "db/test_support.hpp"
#include "harness/loopback.hpp"
#include "harness/tds_fake.hpp"
#include "harness/temp_dir.hpp"

namespace pallwyn::db {
namespace {

using pallwyn::test::OurTdsFake;
constexpr const char* kPassword = OurTdsFake::kPassword;

long long days_since_1900(long long y, unsigned m, unsigned d) {
  return pallwyn::test::days_from_civil(y, m, d) - pallwyn::test::days_from_civil(1900, 1, 1);
}

DbConnectSettings fake_settings(const OurTdsFake& fake, DbTlsMode tls = DbTlsMode::Off) {
  auto s = test::loopback_settings(DbEngine::SqlServer, fake.port());
  s.username = "sa";
  s.password = kPassword;
  s.database = "loja";
  s.tls = tls;
  return s;
}

using test::open_ok;

TEST(SqlServerFake, LogsInAndReadsEveryValueKindThroughFreeTds) {
  OurTdsFake fake;
  auto c = open_ok(fake_settings(fake));
  ASSERT_TRUE(c);
  const auto seen_login = fake.seen();
  EXPECT_EQ(seen_login.user, "sa");
  EXPECT_EQ(seen_login.app, "Pallwyn");
  EXPECT_EQ(seen_login.database, "loja");

  auto ran = test::run_ok(*c, "SELECT * FROM kinds");
  EXPECT_EQ(
      test::type_names(ran.result),
      (std::vector<std::string>{"int", "bigint", "bit", "float", "decimal", "decimal", "money",
                                "uniqueidentifier", "datetime", "date", "time", "datetime2",
                                "datetimeoffset", "varchar", "nvarchar", "varbinary"}));
  ASSERT_EQ(ran.result.rows.size(), 2u);
  const std::vector<Cell> expected = {"42",
                                      "-9000000000",
                                      "1",
                                      "1",
                                      "0.005",
                                      "-1.5",
                                      "12.34",
                                      "6F9619FF-8B86-D011-B42D-00C04FC964FF",
                                      "2024-01-02 03:04:05.500",
                                      "2024-01-02",
                                      "03:04:05.123456700",
                                      "2024-01-02 03:04:05.120",
                                      "2024-01-02 05:04:05.120 +02:00",
                                      "hello",
                                      "ol\u00e1 \u2713",
                                      "0xFF00"};
  EXPECT_EQ(ran.result.rows[0], expected);
  EXPECT_EQ(ran.result.rows[1], Row(expected.size()));  // every cell NULL
  EXPECT_TRUE(ran.outcome.header_sent);
}

TEST(SqlServerFake, ProbesCountsLimitsAndErrors) {
  OurTdsFake fake;
  const auto settings = fake_settings(fake);
  auto c = open_ok(settings);
  ASSERT_TRUE(c);

  const auto info = probe_database_info(*c, settings);
  EXPECT_EQ(info.version, "Microsoft SQL Server 2022 (our fake)");  // the first line only
  EXPECT_EQ(info.database, "loja");

  // The DONE tokens' counts: one INSERT of five rows, two UPDATEs of three each.
  auto inserted = test::run_ok(*c, "INSERT INTO t VALUES (1),(2),(3),(4),(5)");
  EXPECT_FALSE(inserted.outcome.header_sent);
  EXPECT_EQ(inserted.outcome.affected, 5u);
  EXPECT_EQ(test::run_ok(*c, "UPDATE a SET x = 1; UPDATE b SET y = 2").outcome.affected, 6u);
  // A SELECT's own count is not a change; the later INSERT's is.
  auto mixed = test::run_ok(*c, "SELECT 1; INSERT INTO t VALUES (9)");
  EXPECT_TRUE(mixed.outcome.header_sent);
  EXPECT_EQ(mixed.outcome.affected, 1u);

  // Columns without rows still send the header.
  auto empty = test::run_ok(*c, "SELECT n FROM empty");
  EXPECT_TRUE(empty.outcome.header_sent);
  EXPECT_EQ(empty.result.columns.size(), 1u);
  EXPECT_TRUE(empty.result.rows.empty());

  // The server's message alone, and the connection goes on.
  EXPECT_EQ(test::run_error(*c, "SELECT boom"), "Invalid object name 'boom'.");

  // The row limit stops reading; the rest is abandoned with an attention.
  auto limited = test::run_ok(*c, "SELECT n FROM numbers", 10);
  EXPECT_EQ(limited.result.rows.size(), 10u);
  EXPECT_TRUE(limited.result.truncated);
  EXPECT_TRUE(limited.outcome.stopped);
}

TEST(SqlServerFake, CancelSendsAnAttentionAndReportsTheCancelText) {
  OurTdsFake fake;
  auto c = open_ok(fake_settings(fake));
  ASSERT_TRUE(c);
  EXPECT_EQ(test::cancel_running(*c, "WAITFOR DELAY '00:01:00'"), "consulta cancelada");
  // The attention may still be on its way when the call returns.
  for (int i = 0; i < 100 && fake.seen().attentions == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_GE(fake.seen().attentions, 1);
  EXPECT_EQ(test::run_error(*c, "SELECT 1"), "consulta cancelada");  // dropped by its owner
}

TEST(SqlServerFake, LoginFailuresAndTheEncryptionAskedFor) {
  OurTdsFake fake;
  auto wrong = fake_settings(fake);
  wrong.password = "not-it";
  auto refused = open_connection(wrong);
  ASSERT_FALSE(refused);
  EXPECT_EQ(error_text(refused.error()), "Login failed for user 'sa'.");

  // What FreeTDS puts in the pre-login for each mode (0 off, 1 on, 2 not supported) against a
  // server without encryption: "prefer" asks for it and then does without.
  struct Case {
    DbTlsMode mode;
    std::vector<int> asked;
    bool connects;
  };
  for (const Case& k : {Case{DbTlsMode::Off, {2}, true}, Case{DbTlsMode::Prefer, {1, 0}, true},
                        Case{DbTlsMode::Require, {1}, false}}) {
    OurTdsFake one;
    auto opened = open_connection(fake_settings(one, k.mode));
    EXPECT_EQ(one.seen().asked, k.asked) << tls_mode_name(k.mode);
    EXPECT_EQ(opened.has_value(), k.connects) << tls_mode_name(k.mode);
  }
}

// FreeTDS encrypts only the login when the server answers the pre-login with "encryption off",
// and says nothing of it. "require" must not run such a session; "prefer" asks for a whole
// encrypted session and gets one from a server that can.
TEST(SqlServerFake, RequireNeedsTheWholeSessionEncryptedAndPreferAsksForIt) {
  using Encryption = OurTdsFake::Encryption;
  struct Case {
    Encryption server;
    DbTlsMode mode;
    std::string refusal;  // empty: connects
    bool encrypted;       // every batch after the login came inside TLS
  };
  const Case cases[] = {
      {Encryption::LoginOnly, DbTlsMode::Require,
       "o servidor não aceita conexão criptografada (TLS)", false},
      {Encryption::AsAsked, DbTlsMode::Require, "", true},
      {Encryption::AsAsked, DbTlsMode::Prefer, "", true},
      {Encryption::LoginOnly, DbTlsMode::Prefer, "", false},
      {Encryption::None, DbTlsMode::Prefer, "", false},
      {Encryption::AsAsked, DbTlsMode::Off, "", false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(tls_mode_name(k.mode)) + " against " +
                 std::to_string(static_cast<int>(k.server)));
    pallwyn::test::TempDir certs;
    OurTdsFake fake(k.server, certs.path());
    auto settings = fake_settings(fake, k.mode);
    settings.trust_cert = true;  // the fake's certificate is the test's own
    auto opened = open_connection(settings);
    if (!k.refusal.empty()) {
      ASSERT_FALSE(opened);
      EXPECT_EQ(error_text(opened.error()), k.refusal);
      continue;
    }
    ASSERT_TRUE(opened) << error_text(opened.error());
    auto ran = test::run_ok(**opened, "SELECT n FROM numbers");
    EXPECT_EQ(ran.result.rows.size(), 50u);
    const auto seen = fake.seen();
    ASSERT_FALSE(seen.batches_encrypted.empty());
    for (const bool encrypted : seen.batches_encrypted) EXPECT_EQ(encrypted, k.encrypted);
  }
}

TEST(SqlServerFake, ConnectTimesOutAgainstAListenerThatNeverAnswers) {
  auto silent = pallwyn::test::listen_on_loopback(4);
  DbConnectSettings s;
  s.engine = DbEngine::SqlServer;
  s.host = "127.0.0.1";
  s.port = silent.port;
  s.connect_timeout = std::chrono::seconds(1);
  bool returned = test::returns_within(std::chrono::seconds(30), [&] {
    auto c = open_connection(s);
    ASSERT_FALSE(c);
    EXPECT_EQ(error_text(c.error()), "tempo esgotado ao conectar no banco (1s)");
  });
  EXPECT_TRUE(returned);
  ::close(silent.fd);
}

// ---- the same texts straight from DB-Library's structures ----

template <class T>
Cell cell_of(int type, const T& v) {
  return sqlserver_cell_text(type, reinterpret_cast<const unsigned char*>(&v), sizeof v);
}

TEST(SqlServerValues, TypeNamesFromTheServersDeclaration) {
  const std::pair<const char*, const char*> cases[] = {
      {"NVARCHAR(50)", "nvarchar"},
      {"VARCHAR(MAX)", "varchar"},
      {"DECIMAL(5,3)", "decimal"},
      {"INT", "int"},
      {"UNIQUEIDENTIFIER", "uniqueidentifier"},
      {"", ""},
      {"(8)", ""},
  };
  for (const auto& [declaration, name] : cases)
    EXPECT_EQ(sqlserver_declared_type_name(declaration), name) << declaration;
}

TEST(SqlServerValues, TextsOfDbLibraryValues) {
  auto numeric = [](int precision, int scale, bool negative, std::uint64_t magnitude) {
    DBNUMERIC n{};
    n.precision = static_cast<unsigned char>(precision);
    n.scale = static_cast<unsigned char>(scale);
    n.array[0] = negative ? 1 : 0;
    int bytes = 0;
    for (unsigned __int128 max = 1, i = 0; i < static_cast<unsigned>(precision); ++i) {
      max *= 10;
      if (i + 1 == static_cast<unsigned>(precision)) {
        max -= 1;
        while (max > 0) {
          max >>= 8;
          ++bytes;
        }
      }
    }
    for (int i = bytes - 1; i >= 0; --i, magnitude >>= 8)
      n.array[1 + i] = static_cast<unsigned char>(magnitude & 0xFF);
    return n;
  };
  EXPECT_EQ(cell_of(SYBDECIMAL, numeric(7, 2, false, 12345)), "123.45");
  EXPECT_EQ(cell_of(SYBDECIMAL, numeric(5, 3, false, 5)), "0.005");
  EXPECT_EQ(cell_of(SYBNUMERIC, numeric(4, 1, true, 15)), "-1.5");
  EXPECT_EQ(cell_of(SYBNUMERIC, numeric(10, 0, false, 9'876'543'210ULL)), "9876543210");

  EXPECT_EQ(cell_of(SYBFLT8, 0.1), "0.1");
  EXPECT_EQ(cell_of(SYBFLT8, 1e21), "1000000000000000000000");
  EXPECT_EQ(cell_of(SYBFLT8, std::numeric_limits<double>::quiet_NaN()), "NaN");
  EXPECT_EQ(cell_of(SYBFLT8, -std::numeric_limits<double>::infinity()), "-inf");
  EXPECT_EQ(cell_of(SYBREAL, 2.5f), "2.5");
  EXPECT_EQ(cell_of(SYBMONEY4, DBMONEY4{-15000}), "-1.5");
  EXPECT_EQ(cell_of(SYBINT1, static_cast<unsigned char>(255)), "255");
  EXPECT_EQ(cell_of(SYBINT2, static_cast<std::int16_t>(-7)), "-7");

  // One tick is 1/300 s: the fraction needs nine digits.
  EXPECT_EQ(cell_of(SYBDATETIME, DBDATETIME{0, 1}), "1900-01-01 00:00:00.003333333");
  EXPECT_EQ(cell_of(SYBDATETIME, DBDATETIME{-1, 300}), "1899-12-31 00:00:01");
  EXPECT_EQ(cell_of(SYBDATETIME4, DBDATETIME4{1, 61}), "1900-01-02 01:01:00");

  DBDATETIMEALL far{};
  far.date = static_cast<DBINT>(days_since_1900(10000, 1, 1));
  EXPECT_EQ(cell_of(SYBMSDATE, far), "+10000-01-01");
  DBDATETIMEALL west{};
  west.date = static_cast<DBINT>(days_since_1900(2024, 1, 2));
  west.time = 3ULL * 3600 * 10'000'000ULL;  // 03:00 UTC
  west.offset = -300;
  EXPECT_EQ(cell_of(SYBMSDATETIMEOFFSET, west), "2024-01-01 22:00:00 -05:00");

  const unsigned char none[1] = {0};
  EXPECT_EQ(sqlserver_cell_text(SYBVARBINARY, none, 0), "0x");
  EXPECT_EQ(sqlserver_cell_text(SYBINT4, nullptr, 0), std::nullopt);
}

TEST(SqlServerValues, ConfigSectionsTakeOnlyPlainHosts) {
  for (const char* good : {"db1", "db1.example.org", "10.0.0.5", "::1", "fe80::1", "my_host"})
    EXPECT_TRUE(is_plain_host(good)) << good;
  for (const char* bad : {"", "-x", "a b", "db\n\tdump file = /tmp/x", "host;x", "h[x]", "é"})
    EXPECT_FALSE(is_plain_host(bad)) << bad;

  const auto text = freetds_section("pallwyn-1", "db1", 1433, {"require", true, true, true, {}},
                                    std::chrono::seconds(7), "/etc/ssl/roots.pem");
  EXPECT_EQ(text,
            "[pallwyn-1]\n\thost = db1\n\tport = 1433\n\ttds version = 7.4\n"
            "\tencryption = require\n\tconnect timeout = 7\n\tca file = /etc/ssl/roots.pem\n"
            "\tcheck certificate hostname = yes\n");

  DbConnectSettings s;
  s.engine = DbEngine::SqlServer;
  s.host = "db1\nencryption = off";
  auto refused = open_connection(s);
  ASSERT_FALSE(refused);
  EXPECT_EQ(error_text(refused.error()), "nome de host inválido: db1\nencryption = off");
}

TEST(SqlServerValues, CertificateHintOnlyWhenTheCertificateIsChecked) {
  DbConnectSettings s;
  s.engine = DbEngine::SqlServer;
  s.tls = DbTlsMode::Require;
  const std::string hinted = sqlserver_login_error_text("Certificate verify failed", s);
  EXPECT_NE(hinted, "Certificate verify failed");
  EXPECT_TRUE(hinted.starts_with("Certificate verify failed ("));
  s.trust_cert = true;
  EXPECT_EQ(sqlserver_login_error_text("Certificate verify failed", s),
            "Certificate verify failed");
  s.trust_cert = false;
  s.tls = DbTlsMode::Off;
  EXPECT_EQ(sqlserver_login_error_text("bad cert", s), "bad cert");
  s.tls = DbTlsMode::Require;
  EXPECT_EQ(sqlserver_login_error_text("Login failed", s), "Login failed");
}

}  // namespace
}  // namespace pallwyn::db
