// Database tabs in the real window against a PostgreSQL server started by the test: a
// connection made in the editor's database fields and one seeded behind an SSH jump host are
// opened from the tree; the tab shows the server's version and database, runs statements into
// the grid with the row limit, switches database, cancels a long statement, keeps its history
// and closes. SQL Server and MongoDB tabs run against our fakes of those servers (none runs
// here): connect, version, a statement into the grid, close.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "harness/page.hpp"
#include "harness/temp_dir.hpp"

#if __has_include("harness/db_servers.hpp")
#include "harness/db_servers.hpp"
#include "harness/mongo_fake.hpp"
#include "harness/sshd_harness.hpp"
#include "harness/tds_fake.hpp"
#define PALLWYN_HAVE_DB_SERVERS 1
#endif

namespace pallwyn::test {
namespace {

#ifdef PALLWYN_HAVE_DB_SERVERS

constexpr const char* kPane = "[data-testid='db-pane']";
constexpr const char* kEditor = "[data-testid='db-editor']";
constexpr const char* kRun = "[data-testid='db-run']";
// The current database: the selector's value when several are listed, else the shown name.
const std::string kCurrentDatabase = R"((() => {
    const e = document.querySelector("[data-testid='db-database']");
    return e?.tagName === 'SELECT' ? e.value : e?.textContent ?? null; })())";

// The tree's row of `id`, double-clicked the way a user opens a connection.
Outcome<Json> open_from_tree(Page& page, const std::string& id) {
  return page.js(R"(
    const row = document.querySelector(`[data-kind='connection'][data-node-id='${arguments[0]}']`);
    if (!row) return false;
    row.dispatchEvent(new MouseEvent('dblclick', { bubbles: true, cancelable: true }));
    return true;)",
                 Json::array({id}));
}

// Answers the password prompt, asked because the vault holds none for the connection.
Outcome<void> answer_password(Page& page, const std::string& password) {
  if (auto typed = page.type("#prompt-dialog input[type='password']", password); !typed)
    return typed;
  return page.click("#prompt-dialog button[type='submit']");
}

// Replaces the active query tab's text and runs it with the run button.
Outcome<void> run(Page& page, const std::string& sql) {
  if (auto set = page.set_value(kEditor, sql); !set) return set;
  if (auto idle = page.wait_for(std::string(kRun) + "[data-running='no']:not([disabled])"); !idle)
    return idle;
  return page.click(kRun);
}

// Waits until the grid holds `rows` rows (the received ones, not only the drawn ones).
Outcome<void> grid_rows(Page& page, int rows) {
  return page.wait_true("document.querySelector(\"[data-testid='db-grid']\")?.dataset.rows === '" +
                        std::to_string(rows) + "'");
}

std::string cell(Page& page, int row, int column) {
  const Json v = js_value(page, R"(
    const r = document.querySelector(`[data-testid='db-grid'] [data-row='${arguments[0]}']`);
    return r ? r.querySelectorAll("[role='gridcell']")[arguments[1]]?.textContent ?? null : null;)",
                          Json::array({row, column}));
  return v.is_string() ? v.get<std::string>() : "";
}

// What both routes check once the tab is connected: statements, the limit, a database switch,
// a cancelled long statement, the history and closing the tab.
void exercise_connected_tab(Page& page, const PostgresServer& server) {
  ASSERT_DONE(
      page.wait_true("(document.querySelector(\"[data-testid='db-version']\")?.textContent ?? '')"
                     ".startsWith('PostgreSQL')"));
  EXPECT_EQ(js_value(page, "return " + kCurrentDatabase), Json(server.database()));

  // Rows in the grid, held at the row limit.
  ASSERT_DONE(run(page,
                  "select g as n, 'linha ' || g as label, null::text as nada "
                  "from generate_series(1, 2500) g"));
  ASSERT_DONE(grid_rows(page, 1000));
  ASSERT_DONE(page.wait_for("[data-testid='db-truncated']"));
  EXPECT_EQ(cell(page, 1, 0), "1");
  EXPECT_EQ(cell(page, 1, 1), "linha 1");
  EXPECT_EQ(cell(page, 1, 2), "NULL");
  // Only the rows in sight are drawn.
  const Json drawn = js_value(page,
                              "return document.querySelectorAll(\"[data-testid='db-grid'] "
                              "[data-row]\").length");
  ASSERT_TRUE(drawn.is_number()) << drawn.dump();
  EXPECT_LT(drawn.get<int>(), 200);
  EXPECT_GT(drawn.get<int>(), 0);

  ASSERT_DONE(page.set_value("[data-testid='db-limit']", "100"));
  ASSERT_DONE(page.click(kRun));
  ASSERT_DONE(grid_rows(page, 100));

  // Another database, made here and switched to.
  ASSERT_DONE(run(page, "create database pallwyn_e2e_other"));
  ASSERT_DONE(
      page.wait_true("(document.querySelector(\"[data-testid='db-status']\")?.textContent ?? '')"
                     ".includes('afetada')"));
  // The statement changed the structure: the panel lists the databases again, new one included.
  ASSERT_DONE(page.wait_for("select[data-testid='db-database'] option[value='pallwyn_e2e_other']"));
  ASSERT_DONE(page.set_value("[data-testid='db-database']", "pallwyn_e2e_other"));
  ASSERT_DONE(page.wait_true(kCurrentDatabase + " === 'pallwyn_e2e_other'"));
  ASSERT_DONE(run(page, "select current_database()"));
  ASSERT_DONE(grid_rows(page, 1));
  EXPECT_EQ(cell(page, 1, 0), "pallwyn_e2e_other");

  // A long statement, cancelled; the session answers the next one over a new connection.
  ASSERT_DONE(run(page, "select pg_sleep(60)"));
  ASSERT_DONE(page.wait_for(std::string(kRun) + "[data-running='yes']"));
  ASSERT_DONE(page.click(kRun));
  ASSERT_DONE(page.wait_for("[data-testid='db-error']"));
  EXPECT_EQ(js_value(page,
                     "return document.querySelector(\"[data-testid='db-error']\")"
                     ".textContent"),
            Json("consulta cancelada"));
  ASSERT_DONE(run(page, "select 41 + 1"));
  ASSERT_DONE(grid_rows(page, 1));
  EXPECT_EQ(cell(page, 1, 0), "42");

  // The history, most recent first; a cancelled statement is not in it.
  ASSERT_DONE(page.click("[data-testid='db-history']"));
  ASSERT_DONE(page.wait_for("[data-testid='db-history-entry']"));
  const Json entries =
      js_value(page,
               "return [...document.querySelectorAll(\"[data-testid='db-history-entry']\")]"
               ".map((e) => e.title)");
  ASSERT_TRUE(entries.is_array()) << entries.dump();
  ASSERT_GE(entries.size(), 4u);
  EXPECT_EQ(entries[0], "select 41 + 1");
  EXPECT_EQ(entries[1], "select current_database()");
  for (const auto& e : entries) EXPECT_NE(e, "select pg_sleep(60)");
  // Choosing an entry puts it into the editor without running it.
  ASSERT_DONE(page.click("[data-testid='db-history-entry']:nth-of-type(2)"));
  EXPECT_EQ(js_value(page, "return document.querySelector(\"[data-testid='db-editor']\").value"),
            Json("select current_database()"));

  // Closing the tab ends the pane.
  ASSERT_DONE(page.click(".tab[data-tab-id] button[aria-label='Fechar']"));
  ASSERT_DONE(page.wait(std::string("return document.querySelector(\"") + kPane + "\") === null"));
}

TEST(DbEndToEnd, ConnectionFromTheEditorRunsQueriesSwitchesDatabaseAndCancels) {
  PostgresServer server;
  ASSERT_TRUE(server.ok()) << server.log();

  TempDir data;
  Page page(data.path());
  ASSERT_TRUE(page.error().empty()) << page.error();
  LockScreenPass how;
  how.portuguese = true;
  ASSERT_DONE(page.pass_lock_screen(how));

  // A project with a PostgreSQL connection made in the editor's database fields.
  ASSERT_DONE(page.click("#new-project"));
  ASSERT_DONE(page.type("#project-name", "Bancos"));
  ASSERT_DONE(page.click("#project-save"));
  ASSERT_DONE(page.click_main("[data-project-row] [data-action='new-connection']"));
  ASSERT_DONE(page.click(".kind-picker [data-kind='db']"));
  ASSERT_DONE(page.set_value("#connection-db-engine", "postgres"));
  ASSERT_DONE(page.type("#connection-host", "127.0.0.1"));
  ASSERT_DONE(page.replace("#connection-port", std::to_string(server.port())));
  ASSERT_DONE(page.type("#connection-db-database", server.database()));
  ASSERT_DONE(page.type("#connection-db-username", server.user()));
  ASSERT_DONE(page.replace("#connection-name", "pg-e2e"));
  ASSERT_DONE(page.click("#connection-save"));
  ASSERT_DONE(page.wait_for("[data-kind='connection']"));
  ASSERT_DONE(page.wait("return document.querySelector('.dialog-backdrop') === null"));

  const Json id =
      js_value(page, "return document.querySelector(\"[data-kind='connection']\").dataset.nodeId");
  ASSERT_TRUE(id.is_string()) << id.dump();
  ASSERT_DONE(open_from_tree(page, id.get<std::string>()));
  // No password is stored: the tab asks for it once.
  ASSERT_DONE(answer_password(page, server.password()));
  auto connected = page.wait_for(std::string(kPane) + "[data-status='connected']");
  if (!connected) page.save_screenshot("db_not_connected.png");
  ASSERT_TRUE(connected) << connected.error();
  exercise_connected_tab(page, server);
  page.save_screenshot("db_tab_closed.png");
}

TEST(DbEndToEnd, SeededConnectionReachesTheServerThroughAnSshJumpHost) {
  PostgresServer server;
  ASSERT_TRUE(server.ok()) << server.log();
  Sshd sshd;
  ASSERT_TRUE(sshd.ok());
  const TestAccount& account = ssh_test_account();

  const Json bastion = {{"kind", "connection"},
                        {"id", "c-bastion"},
                        {"name", "bastion"},
                        {"protocol", "ssh"},
                        {"ssh",
                         {{"host", "127.0.0.1"},
                          {"port", sshd.port()},
                          {"username", account.user},
                          {"auth", {{"method", "password"}}},
                          {"connectTimeoutSecs", 15}}}};
  const Json pg = {{"kind", "connection"},
                   {"id", "c-pg"},
                   {"name", "pg-behind-bastion"},
                   {"protocol", "db"},
                   {"db",
                    {{"engine", "postgres"},
                     {"host", "127.0.0.1"},
                     {"port", server.port()},
                     {"database", server.database()},
                     {"username", server.user()},
                     {"tls", "prefer"},
                     {"connectTimeoutSecs", 15},
                     {"jumpHostId", "c-bastion"}}}};
  const Json workspace = {
      {"version", 1},
      {"projects",
       Json::array({{{"id", "p1"}, {"name", "E2E"}, {"nodes", Json::array({bastion, pg})}}})}};
  TempDir data;
  std::filesystem::create_directories(data.path() / "com.pallwyn.app");
  write_file(data.path() / "com.pallwyn.app" / "workspace.json", workspace.dump(2));

  Page page(data.path());
  ASSERT_TRUE(page.error().empty()) << page.error();
  LockScreenPass how;
  how.portuguese = true;
  ASSERT_DONE(page.pass_lock_screen(how));
  ASSERT_DONE(page.wait_for("[data-kind='connection'][data-node-id='c-pg']"));
  ASSERT_DONE(open_from_tree(page, "c-pg"));
  // The database's password, then the jump host's, then the jump host's unknown key.
  ASSERT_DONE(answer_password(page, server.password()));
  ASSERT_DONE(
      page.wait("return (document.querySelector('#prompt-dialog')?.textContent ?? "
                "'').includes('jump host')"));
  ASSERT_DONE(answer_password(page, account.password));
  ASSERT_DONE(page.click("#hostkey-prompt .dialog-footer button.primary"));

  auto connected = page.wait_for(std::string(kPane) + "[data-status='connected']");
  if (!connected) page.save_screenshot("db_jump_not_connected.png");
  ASSERT_TRUE(connected) << connected.error();
  exercise_connected_tab(page, server);
}

// A workspace of one seeded database connection "c-db", written before the program starts.
void seed(const TempDir& data, const Json& db) {
  const Json node = {
      {"kind", "connection"}, {"id", "c-db"}, {"name", "seeded"}, {"protocol", "db"}, {"db", db}};
  const Json workspace = {
      {"version", 1},
      {"projects", Json::array({{{"id", "p1"}, {"name", "E2E"}, {"nodes", Json::array({node})}}})}};
  std::filesystem::create_directories(data.path() / "com.pallwyn.app");
  write_file(data.path() / "com.pallwyn.app" / "workspace.json", workspace.dump(2));
}

// Past the lock screen, "c-db" opened from the tree.
void open_seeded(Page& page) {
  ASSERT_TRUE(page.error().empty()) << page.error();
  LockScreenPass how;
  how.portuguese = true;
  ASSERT_DONE(page.pass_lock_screen(how));
  ASSERT_DONE(page.wait_for("[data-kind='connection'][data-node-id='c-db']"));
  ASSERT_DONE(open_from_tree(page, "c-db"));
}

// Connected with `version`, runs `statement` into a grid of `rows` rows whose first cell is
// `first`, then closes the tab.
void query_and_close(Page& page, const std::string& version, const std::string& statement, int rows,
                     const std::string& first) {
  auto connected = page.wait_for(std::string(kPane) + "[data-status='connected']");
  if (!connected) page.save_screenshot("db_seeded_not_connected.png");
  ASSERT_TRUE(connected) << connected.error();
  EXPECT_EQ(
      js_value(page, "return document.querySelector(\"[data-testid='db-version']\").textContent"),
      Json(version));
  ASSERT_DONE(run(page, statement));
  ASSERT_DONE(grid_rows(page, rows));
  EXPECT_EQ(cell(page, 1, 0), first);
  ASSERT_DONE(page.click(".tab[data-tab-id] button[aria-label='Fechar']"));
  ASSERT_DONE(page.wait(std::string("return document.querySelector(\"") + kPane + "\") === null"));
}

TEST(DbEndToEnd, SqlServerTabRunsABatchAgainstOurFake) {
  OurTdsFake fake;
  TempDir data;
  seed(data, {{"engine", "sqlserver"},
              {"host", "127.0.0.1"},
              {"port", fake.port()},
              {"database", "loja"},
              {"username", "sa"},
              {"tls", "off"},
              {"connectTimeoutSecs", 15}});
  Page page(data.path());
  open_seeded(page);
  ASSERT_DONE(answer_password(page, OurTdsFake::kPassword));
  query_and_close(page, "Microsoft SQL Server 2022 (our fake)", "SELECT * FROM kinds", 2, "42");
}

TEST(DbEndToEnd, MongoTabRunsACommandDocumentAgainstOurFake) {
  OurMongoFake fake;
  TempDir data;
  // No user name: no password is asked.
  seed(data, {{"engine", "mongodb"},
              {"host", "127.0.0.1"},
              {"port", fake.port()},
              {"username", ""},
              {"connectTimeoutSecs", 15}});
  Page page(data.path());
  open_seeded(page);
  query_and_close(page, "MongoDB 7.0.2-our-fake", R"({"buildInfo": 1})", 1, "7.0.2-our-fake");
}

#else

TEST(DbEndToEnd, NeedsTheDatabaseServerHarness) {
  GTEST_SKIP() << "tests/harness/db_servers.hpp is not in this tree";
}

#endif

}  // namespace
}  // namespace pallwyn::test
