// A password the server refuses reaches the page with its kind beside the unchanged text, through
// the dispatcher as the page calls it, from a real sshd, PostgreSQL and MariaDB on loopback: the
// page asks for the password again from the kind, whatever language the text is in.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "commands/command_env.hpp"
#include "harness/db_servers.hpp"
#include "harness/e2e_workspace.hpp"
#include "harness/sshd_harness.hpp"
#include "harness/test_app.hpp"
#include "i18n/translate.hpp"
#include "program/dispatch.hpp"
#include "shell/bridge.hpp"

namespace pallwyn::test {
namespace {

struct Refusal {
  std::string text;
  std::string kind;
};

Refusal refused(TestApp& t, const std::string& name, Json args) {
  const Command* command = find_command(name);
  if (!command) return {"no command " + name, ""};
  auto reply = std::make_shared<PromiseReply>();
  auto answer = reply->future();
  run_command(*command, {name, std::move(args), reply, t.app});
  // A bound that only keeps a broken test from hanging.
  if (answer.wait_for(std::chrono::seconds(90)) != std::future_status::ready)
    return {"no answer", ""};
  return {rejection(answer.get()), reply->kind()};
}

Json ssh_open_args(std::uint16_t port, const std::string& password) {
  const Json connection = test_account_connection("c-ssh", "refusal", port);
  return {{"args",
           {{"sessionId", "s1"},
            {"connection", connection},
            {"cols", 80},
            {"rows", 24},
            {"secret", {{"password", password}}}}},
          {"onEvent", {{"__channel", 7}}}};
}

Json db_open_args(Json db, const std::string& password) {
  return {{"args",
           {{"sessionId", "d1"},
            {"connectionId", "c-db"},
            {"db", std::move(db)},
            {"secret", {{"password", password}}},
            {"jump", nullptr}}}};
}

class RefusedPassword : public ::testing::Test {
 protected:
  void TearDown() override { set_language("pt"); }
};

TEST_F(RefusedPassword, SshInBothLanguagesCarriesAuthRefused) {
  Sshd sshd;
  ASSERT_TRUE(sshd.ok());
  const std::string who = ssh_test_account().user + "@127.0.0.1";
  for (const char* language : {"pt", "en"}) {
    SCOPED_TRACE(language);
    set_language(language);
    TestApp t;
    t.shell->add_recording_channel(7);
    const auto got = refused(t, "ssh_open", ssh_open_args(sshd.port(), "not the password"));
    EXPECT_EQ(got.text, tr("autenticação recusada para {}@{}", ssh_test_account().user,
                           std::string("127.0.0.1")));
    EXPECT_EQ(got.kind, "auth_refused") << got.text;
    // The page's script reads this from the answer.
    EXPECT_EQ(Json::parse(shell::encode_reject(got.text, ErrorKind::AuthRefused).substr(1)),
              Json({{"kind", "auth_refused"}, {"message", got.text}}));
  }
  EXPECT_EQ(tr("autenticação recusada para {}@{}", "u", "h"), "authentication refused for u@h");
  // A connection that fails for another reason carries no such kind.
  TestApp t;
  t.shell->add_recording_channel(7);
  const std::uint16_t closed = free_loopback_port();
  const auto other = refused(t, "ssh_open", ssh_open_args(closed, "x"));
  EXPECT_NE(other.kind, "auth_refused") << other.text;
}

TEST_F(RefusedPassword, DatabasesCarryAuthRefused) {
  PostgresServer pg;
  ASSERT_TRUE(pg.ok()) << pg.log();
  MariadbServer maria;
  ASSERT_TRUE(maria.ok()) << maria.log();
  const Json pg_db = {{"engine", "postgres"},  {"host", "127.0.0.1"},
                      {"port", pg.port()},     {"database", pg.database()},
                      {"username", pg.user()}, {"connectTimeoutSecs", 10}};
  const Json maria_db = {{"engine", "mariadb"},      {"host", "127.0.0.1"},
                         {"port", maria.port()},     {"database", maria.database()},
                         {"username", maria.user()}, {"connectTimeoutSecs", 10}};
  for (const auto& db : {pg_db, maria_db}) {
    SCOPED_TRACE(db["engine"].get<std::string>());
    TestApp t;
    const auto got = refused(t, "db_open", db_open_args(db, "not the password"));
    EXPECT_EQ(got.kind, "auth_refused") << got.text;
    EXPECT_FALSE(got.text.empty());
  }
}

}  // namespace
}  // namespace pallwyn::test
