#pragma once
// What the PostgreSQL and MariaDB driver tests check alike, over either server: the fixture
// that starts it and connects, the TLS cases, result sets and affected rows, a refused
// password, a cancelled sleep and a silent listener.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/test_support.hpp"
#include "harness/loopback.hpp"

namespace pallwyn::db::test {

template <class Server, DbEngine kEngine>
struct SqlPeer : ::testing::Test {
  Server server;

  void SetUp() override {
    ASSERT_TRUE(server.ok());
    // Certificates are checked against the system roots, here the test CA alone.
    setenv("SSL_CERT_FILE", server.certificates().ca.c_str(), 1);
  }

  DbConnectSettings settings() const {
    DbConnectSettings s;
    s.engine = kEngine;
    s.host = "127.0.0.1";
    s.port = server.port();
    s.username = server.user();
    s.password = server.password();
    s.database = server.database();
    return s;
  }

  ConnectionPtr open(const DbConnectSettings& s) {
    auto c = open_connection(s);
    EXPECT_TRUE(c) << (c ? "" : display_app_error(c.error()));
    return c ? std::move(*c) : nullptr;
  }

  // The certificate names "localhost" only: 127.0.0.1 is a host-name mismatch. `encrypted`
  // tells whether a session runs in TLS; `names_host`: a refusal names the host it was for.
  void check_tls_modes(const std::function<bool(DbConnection&)>& encrypted, bool names_host) {
    struct Case {
      std::string host;
      DbTlsMode tls;
      bool trust;
      bool tunnelled;
      std::optional<bool> tls_on;  // none: the connect fails
    };
    const Case cases[] = {
        {"127.0.0.1", DbTlsMode::Prefer, false, false, true},
        {"127.0.0.1", DbTlsMode::Off, false, false, false},
        {"127.0.0.1", DbTlsMode::Require, true, false, true},
        {"localhost", DbTlsMode::Require, false, false, true},
        {"127.0.0.1", DbTlsMode::Require, false, false, std::nullopt},
        {"127.0.0.1", DbTlsMode::Require, false, true, true},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.host + " " + std::string(tls_mode_name(c.tls)) + (c.trust ? " trusted" : "") +
                   (c.tunnelled ? " tunnelled" : ""));
      auto s = settings();
      s.host = c.host;
      s.tls = c.tls;
      s.trust_cert = c.trust;
      s.tunnelled = c.tunnelled;
      auto conn = open_connection(s);
      if (!c.tls_on) {
        ASSERT_FALSE(conn);
        const auto text = display_app_error(conn.error());
        if (names_host) {
          EXPECT_NE(text.find("127.0.0.1"), std::string::npos) << text;
        }
        EXPECT_EQ(text.find(server.password()), std::string::npos) << text;
        continue;
      }
      ASSERT_TRUE(conn) << display_app_error(conn.error());
      EXPECT_EQ(encrypted(**conn), *c.tls_on);
    }

    setenv("SSL_CERT_FILE", "/dev/null", 1);
    auto s = settings();
    s.tls = DbTlsMode::Require;
    s.tunnelled = true;
    EXPECT_FALSE(open_connection(s)) << "a CA the client does not trust fails the chain check";
  }

  // The first result set is streamed, the rest are read and dropped; affected rows add up.
  void check_result_sets_and_affected_rows(std::string_view create_table) {
    auto c = open(settings());
    ASSERT_TRUE(c);
    const auto two = run_ok(*c, "SELECT 1 AS a; SELECT 2 AS b");
    ASSERT_EQ(two.result.columns.size(), 1u);
    EXPECT_EQ(two.result.columns[0].name, "a");
    EXPECT_EQ(two.result.rows, (std::vector<Row>{{"1"}}));

    run_ok(*c, std::string(create_table) + "; INSERT INTO t VALUES (1), (2), (3)");
    const auto update = run_ok(*c, "UPDATE t SET x = x + 1; UPDATE t SET x = x + 1");
    EXPECT_FALSE(update.outcome.header_sent);
    EXPECT_EQ(update.outcome.affected, 6u);
    const auto empty = run_ok(*c, "SELECT x FROM t WHERE x > 100");
    EXPECT_FALSE(empty.outcome.header_sent);
    EXPECT_EQ(empty.outcome.affected, 0u);
  }

  // A wrong password is refused with the server's reason and never shown.
  void check_wrong_password_refused(std::string_view reason) {
    auto s = settings();
    s.password = "wrong-" + server.password();
    auto refused = open_connection(s);
    ASSERT_FALSE(refused);
    const auto text = display_app_error(refused.error());
    EXPECT_NE(text.find(reason), std::string::npos) << text;
    EXPECT_EQ(text.find(*s.password), std::string::npos) << text;
  }

  void check_cancel_ends(std::string_view sleep) {
    auto c = open(settings());
    ASSERT_TRUE(c);
    EXPECT_EQ(cancel_running(*c, sleep), "consulta cancelada");
    auto fresh = open(settings());
    ASSERT_TRUE(fresh);
    EXPECT_EQ(run_ok(*fresh, "SELECT 2").result.rows, (std::vector<Row>{{"2"}}));
  }

  void check_connect_times_out() {
    // A listener that accepts nothing: the handshake completes in the kernel, then silence.
    const auto silent = pallwyn::test::listen_on_loopback(8);
    auto s = settings();
    s.port = silent.port;
    s.connect_timeout = std::chrono::seconds(1);
    std::string text;
    EXPECT_TRUE(returns_within(std::chrono::seconds(20), [&] {
      auto c = open_connection(s);
      if (!c) text = display_app_error(c.error());
    }));
    EXPECT_EQ(text, "tempo esgotado ao conectar no banco (1s)");
    ::close(silent.fd);
  }
};

}  // namespace pallwyn::db::test
