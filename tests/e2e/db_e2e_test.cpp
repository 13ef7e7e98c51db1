// Database tabs in the real window against a PostgreSQL server started by the test: a
// connection made in the editor's database fields and one seeded behind an SSH jump host are
// opened from the tree; the tab shows the server's version and database, runs statements into
// the grid with the row limit, switches database, cancels a long statement, keeps its history
// and closes. SQL Server and MongoDB tabs run against our fakes of those servers (none runs
// here): connect, version, a statement into the grid, close; the MongoDB tab also runs shell
// commands (a find, an aggregate, a bad command's message). A seeded PostgreSQL tab browses
// its schema tree, previews a table (one whose name tries to end the statement too), renames
// it through the statement it shows, exports a result to CSV with progress and runs a script
// file with progress. The native file dialogs are GTK windows beside the page, out of a
// WebDriver's reach: xdotool answers them like a user at the keyboard.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "harness/busy_load.hpp"
#include "harness/e2e_workspace.hpp"
#include "harness/file_dialog.hpp"
#include "harness/page.hpp"
#include "harness/screen.hpp"
#include "harness/temp_dir.hpp"
#include "harness/test_app.hpp"
#include "harness/x_input.hpp"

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

// The error mark is drawn, not only present: a box in the layout with the wavy underline on
// it, and the danger colour on the screen along that box's foot.
void expect_mark_painted(Page& page) {
  const Json box = js_value(page, R"(
    const m = document.querySelector("[data-testid='db-error-mark']");
    const r = m.getBoundingClientRect();
    const s = getComputedStyle(m);
    return [Math.floor(r.left), Math.floor(r.top), Math.ceil(r.width), Math.ceil(r.height),
            s.textDecorationLine, s.textDecorationStyle];)");
  ASSERT_TRUE(box.is_array()) << box.dump();
  EXPECT_GT(box[2].get<int>(), 0);
  EXPECT_GT(box[3].get<int>(), 0);
  EXPECT_EQ(box[4], "underline");
  EXPECT_EQ(box[5], "wavy");
  auto shot = window_box_on_screen(box[0].get<int>(), box[1].get<int>(), box[2].get<int>() + 1,
                                   box[3].get<int>() + 4);
  ASSERT_TRUE(shot) << shot.error();
  int red = 0;
  for (int y = 0; y < shot->height; ++y)
    for (int x = 0; x < shot->width; ++x) {
      const std::uint8_t* p = shot->at(x, y);
      if (p[0] > 170 && p[1] < 130 && p[2] < 130) ++red;
    }
  EXPECT_GT(red, box[2].get<int>() / 2) << box.dump();
}

// The database settings of a connection to `server` as its owner, by password.
Json postgres_settings(const PostgresServer& server) {
  return {{"engine", "postgres"},          {"host", "127.0.0.1"},       {"port", server.port()},
          {"database", server.database()}, {"username", server.user()}, {"tls", "prefer"},
          {"connectTimeoutSecs", 15}};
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
  // A stop the user asked for reads as a notice, not as a failure.
  ASSERT_DONE(page.wait_for("[data-testid='db-notice']"));
  EXPECT_EQ(js_value(page,
                     "return document.querySelector(\"[data-testid='db-notice']\")"
                     ".textContent"),
            Json("Consulta cancelada."));
  EXPECT_EQ(js_value(page, "return document.querySelector(\"[data-testid='db-error']\")"),
            Json(nullptr));
  // A syntax error is marked where the server put it.
  ASSERT_DONE(run(page, "select 1 +\n  2 fro x"));
  ASSERT_DONE(page.wait_for("[data-testid='db-error-mark']"));
  EXPECT_EQ(js_value(page,
                     "return document.querySelector(\"[data-testid='db-error-mark']\")"
                     ".textContent"),
            Json("x"));
  EXPECT_EQ(js_value(page,
                     "return document.querySelector(\"[data-testid='db-error-place']\")"
                     ".textContent"),
            Json("Marcado no editor: linha 2, coluna 9."));
  expect_mark_painted(page);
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
  ASSERT_DONE(page.pass_lock_screen({.portuguese = true}));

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

  const Json bastion = test_account_connection("c-bastion", "bastion", sshd.port());
  Json jumped = postgres_settings(server);
  jumped["jumpHostId"] = "c-bastion";
  const Json pg = {{"kind", "connection"},
                   {"id", "c-pg"},
                   {"name", "pg-behind-bastion"},
                   {"protocol", "db"},
                   {"db", jumped}};
  TempDir data;
  write_e2e_workspace(data.path(), Json::array({bastion, pg}));

  Page page(data.path());
  ASSERT_TRUE(page.error().empty()) << page.error();
  ASSERT_DONE(page.pass_lock_screen({.portuguese = true}));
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
  write_e2e_workspace(data.path(), Json::array({node}));
}

// Past the lock screen, "c-db" opened from the tree.
void open_seeded(Page& page) {
  ASSERT_TRUE(page.error().empty()) << page.error();
  ASSERT_DONE(page.pass_lock_screen({.portuguese = true}));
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

// Chooses the entry labelled `label` of the open context menu.
Outcome<void> choose_menu(Page& page, const std::string& label) {
  return page.wait(
      "const item = [...document.querySelectorAll('.menu [role=menuitem]')]"
      ".find((e) => e.querySelector('.menu-label')?.textContent === " +
      Json(label).dump() +
      ");"
      "if (!item || item.getAttribute('aria-disabled')) return false;"
      "item.click(); return true;");
}

// The rows the page's channels deliver, kept in the page: export progress ({rows}) and
// script progress ({done, total}).
constexpr const char* kRecordProgress = R"(
  const P = window.__PALLWYN__;
  const seen = window.__progress = { rows: [], done: [] };
  Object.defineProperty(P.Channel.prototype, 'onmessage', {
    configurable: true,
    get() { return this.__onmessage; },
    set(fn) {
      this.__onmessage = typeof fn !== 'function' ? fn : (m) => {
        if (m && typeof m.rows === 'number') seen.rows.push(m.rows);
        if (m && typeof m.done === 'number') seen.done.push([m.done, m.total]);
        fn(m);
      };
    },
  });
  return true;)";

const std::string kHostileTable = "x\"; DROP TABLE y; --";

TEST(DbEndToEnd, SchemaTreePreviewExportAndScript) {
  PostgresServer server;
  ASSERT_TRUE(server.ok()) << server.log();
  TempDir data;
  seed(data, postgres_settings(server));
  Page page(data.path());
  open_seeded(page);
  ASSERT_DONE(answer_password(page, server.password()));
  auto connected = page.wait_for(std::string(kPane) + "[data-status='connected']");
  if (!connected) page.save_screenshot("db_schema_not_connected.png");
  ASSERT_TRUE(connected) << connected.error();
  ASSERT_DONE(page.js(kRecordProgress));

  // Tables made from the editor; each statement that creates one lists the tables again.
  for (const std::string sql :
       {"create table clientes (id integer primary key, nome text not null)",
        "insert into clientes select g, 'nome ' || g from generate_series(1, 3000) g",
        "create table pedidos (id integer primary key, cliente integer references clientes(id))",
        "create view v_clientes as select id from clientes", "create table y (id integer)",
        "create table \"x\"\"; DROP TABLE y; --\" (id integer)",
        "insert into \"x\"\"; DROP TABLE y; --\" values (7)"}) {
    ASSERT_DONE(run(page, sql));
    ASSERT_DONE(
        page.wait_true("(document.querySelector(\"[data-testid='db-status']\")?.textContent ?? '')"
                       ".includes('afetada')"));
  }
  const auto table_row = [](const std::string& name) {
    return "[data-testid='db-table'][data-name=" + Json(name).dump() + "]";
  };
  ASSERT_DONE(page.wait_for(table_row(kHostileTable)));
  const Json listed = js_value(page,
                               "return [...document.querySelectorAll(\"[data-testid='db-table']\")]"
                               ".map((e) => [e.dataset.name, e.dataset.kind])");
  EXPECT_EQ(listed,
            Json::array({Json::array({"clientes", "table"}), Json::array({"pedidos", "table"}),
                         Json::array({"v_clientes", "view"}), Json::array({kHostileTable, "table"}),
                         Json::array({"y", "table"})}))
      << listed.dump();

  // The filter, then a table's columns with their keys.
  ASSERT_DONE(page.replace("[data-testid='db-tree-filter']", "PED"));
  ASSERT_DONE(
      page.wait_true("document.querySelectorAll(\"[data-testid='db-table']\").length === 1"));
  ASSERT_DONE(page.set_value("[data-testid='db-tree-filter']", ""));
  ASSERT_DONE(page.click(table_row("pedidos")));
  ASSERT_DONE(page.wait_for("[data-testid='db-column'][data-name='cliente']"));
  EXPECT_EQ(js_value(page,
                     "return [...document.querySelectorAll(\"[data-testid='db-column']\")]"
                     ".map((e) => e.title)"),
            Json::array({"id\ninteger NOT NULL · chave primária",
                         "cliente\ninteger · chave estrangeira → clientes.id"}));

  // A double click previews a table in a new query tab: the hostile name is one identifier,
  // so the table y is still there afterwards.
  ASSERT_DONE(page.double_click(table_row(kHostileTable)));
  ASSERT_DONE(grid_rows(page, 1));
  EXPECT_EQ(cell(page, 1, 0), "7");
  EXPECT_EQ(js_value(page, "return document.querySelector(\"[data-testid='db-editor']\").value"),
            Json("SELECT * FROM \"public\".\"x\"\"; DROP TABLE y; --\" LIMIT 100"));
  ASSERT_DONE(page.double_click(table_row("clientes")));
  ASSERT_DONE(grid_rows(page, 100));
  EXPECT_EQ(cell(page, 1, 1), "nome 1");

  // Renamed from its menu, through the statement shown before it runs.
  ASSERT_DONE(
      page.js("document.querySelector(arguments[0]).dispatchEvent(new MouseEvent("
              "'contextmenu', { bubbles: true, clientX: 60, clientY: 200 })); return true;",
              Json::array({table_row(kHostileTable)})));
  ASSERT_DONE(choose_menu(page, "Renomear…"));
  ASSERT_DONE(page.replace("#prompt-dialog input", "renomeada"));
  ASSERT_DONE(page.click("#prompt-dialog button[type='submit']"));
  ASSERT_DONE(page.wait_for("#confirm-dialog"));
  EXPECT_TRUE(js_value(page, "return document.querySelector('#confirm-dialog').textContent")
                  .get<std::string>()
                  .find("ALTER TABLE \"public\".\"x\"\"; DROP TABLE y; --\" RENAME TO "
                        "\"renomeada\"") != std::string::npos);
  ASSERT_DONE(page.click("#confirm-dialog .dialog-footer button:last-child"));
  ASSERT_DONE(page.wait_for(table_row("renomeada")));
  ASSERT_DONE(page.wait_for(table_row("y")));

  // The whole result to CSV with progress: the statement of the editor, no row limit.
  const auto csv = data.path() / "clientes.csv";
  ASSERT_DONE(run(page, "select id, nome from clientes order by id"));
  ASSERT_DONE(grid_rows(page, 1000));
  ASSERT_DONE(page.click("[data-testid='db-export']"));
  ASSERT_DONE(choose_menu(page, "CSV (,)"));
  ASSERT_TRUE(answer_file_dialog("Exportar consulta", csv.string()));
  ASSERT_DONE(page.wait_true("(window.__progress.rows ?? []).includes(3000)"));
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(csv); }, std::chrono::seconds(60),
                         kProgramPoll));
  std::string expected = "\xEF\xBB\xBFid,nome\r\n";
  for (int i = 1; i <= 3000; ++i)
    expected += std::to_string(i) + ",nome " + std::to_string(i) + "\r\n";
  EXPECT_EQ(read_file(csv), expected);

  // A script file run with progress.
  const auto script = data.path() / "migra.sql";
  std::string text = "-- a migration\ncreate table itens (id integer, texto text);\n";
  for (int i = 1; i <= 300; ++i)
    text += "insert into itens values (" + std::to_string(i) + ", 'it''s; " + std::to_string(i) +
            "');\n";
  text += "create function dobro(n integer) returns integer as $$ select n * 2; $$ language sql;\n";
  write_file(script, text);
  ASSERT_DONE(page.click("[data-testid='db-import-script']"));
  // The run button stays where it is as the dialog's body changes under it.
  const std::string run_box =
      "const r = document.querySelector('#db-script-run').getBoundingClientRect();"
      "return [r.left, r.top, r.width, r.height];";
  ASSERT_DONE(page.wait_for("#db-script-run"));
  const Json box_before = js_value(page, run_box);
  // So do the options above it, and the result keeps clear of them.
  const std::string stop_top =
      "return Math.round(document.querySelector('#db-script-stop').getBoundingClientRect().top);";
  const Json stop_before = js_value(page, stop_top);
  ASSERT_DONE(page.click("#db-script-choose"));
  ASSERT_TRUE(answer_file_dialog("Escolha o script", script.string()));
  ASSERT_DONE(
      page.wait_true("document.querySelector(\"[data-testid='db-script-path']\")"
                     "?.textContent === " +
                     Json(script.string()).dump()));
  EXPECT_EQ(js_value(page, run_box), box_before);
  EXPECT_EQ(js_value(page, stop_top), stop_before) << "the options moved when a file was chosen";
  ASSERT_DONE(page.click("#db-script-run"));
  ASSERT_DONE(page.wait_for("[data-testid='db-script-result']"));
  EXPECT_EQ(js_value(page, run_box), box_before);
  EXPECT_GE(js_value(page,
                     "const d = document.querySelector('#db-script');"
                     "const checks = [...d.querySelectorAll('label.check, p.hint')];"
                     "const r = d.querySelector(\"[data-testid='db-script-result']\");"
                     "return r.getBoundingClientRect().top -"
                     "  Math.max(...checks.map((c) => c.getBoundingClientRect().bottom));")
                .get<double>(),
            6)
      << "the result touches the options above it";
  const std::string summary =
      js_value(page,
               "return document.querySelector(\"[data-testid='db-script-result']\")"
               ".textContent")
          .get<std::string>();
  EXPECT_EQ(summary.rfind("Pronto: 302 comandos executados em", 0), 0u) << summary;
  EXPECT_EQ(js_value(page, "return window.__progress.done.at(-1)"), Json::array({302, 302}));
  ASSERT_DONE(page.click("#db-script-close"));
  ASSERT_DONE(page.wait("return document.querySelector('#db-script') === null"));
  ASSERT_DONE(page.wait_for(table_row("itens")));
  ASSERT_DONE(run(page, "select count(*), max(texto), dobro(21) from itens"));
  ASSERT_DONE(grid_rows(page, 1));
  EXPECT_EQ(cell(page, 1, 0), "300");
  EXPECT_EQ(cell(page, 1, 2), "42");
  page.save_screenshot("db_schema_tree.png");
}

// Real X keys into the SQL editor, one every 10 ms on a machine whose every core is busy, and
// the moment the last is out a real click on the table filter: the editor keeps every key, the
// filter gets none of them.
TEST(DbEndToEnd, KeysTypedInTheEditorBeforeAClickOnTheFilterStayInTheEditor) {
  PostgresServer server;
  ASSERT_TRUE(server.ok()) << server.log();
  TempDir data;
  seed(data, postgres_settings(server));
  Page page(data.path());
  open_seeded(page);
  ASSERT_DONE(answer_password(page, server.password()));
  ASSERT_DONE(page.wait_for(std::string(kPane) + "[data-status='connected']"));
  constexpr const char* kFilter = "[data-testid='db-tree-filter']";
  ASSERT_DONE(page.wait_for(kFilter));
  RealInput input(page);
  ASSERT_DONE(input.attach());
  auto editor = input.centre_of(kEditor);
  ASSERT_DONE(editor);
  auto filter = input.centre_of(kFilter);
  ASSERT_DONE(filter);
  const BusyLoad load;

  input.move(editor->first, editor->second);
  input.click();
  ASSERT_DONE(page.wait_true(std::string("document.activeElement === document.querySelector(\"") +
                             kEditor + "\")"));
  const std::string sql =
      "select id, nome from clientes where nome like 'nome 1%' order by id desc";
  input.type(sql, std::chrono::milliseconds(10));
  input.move(filter->first, filter->second);
  input.click();

  const std::string both = std::string("[document.querySelector(\"") + kEditor +
                           "\").value, document.querySelector(\"" + kFilter + "\").value]";
  const Json expected = Json::array({sql, ""});
  auto landed = page.wait_true(both + ".join('\\n') === " + Json(sql + "\n").dump(), 60);
  EXPECT_TRUE(landed) << js_value(page, "return " + both + ";").dump() << " (typed "
                      << Json(sql).dump() << ")";
  EXPECT_EQ(js_value(page, "return " + both + ";"), expected);
  ASSERT_DONE(page.wait_true(std::string("document.activeElement === document.querySelector(\"") +
                             kFilter + "\")"));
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

// The shell language from the editor: a find with its chained sort and limit and an aggregate
// show their documents as rows; bad input shows the parser's positioned message.
TEST(DbEndToEnd, MongoTabRunsShellCommandsAgainstOurFake) {
  OurMongoFake fake;
  TempDir data;
  seed(data, {{"engine", "mongodb"},
              {"host", "127.0.0.1"},
              {"port", fake.port()},
              {"database", "loja"},
              {"username", ""},
              {"connectTimeoutSecs", 15}});
  Page page(data.path());
  open_seeded(page);
  ASSERT_DONE(page.wait_for(std::string(kPane) + "[data-status='connected']"));

  ASSERT_DONE(run(page, "db.users.find({age: {$gt: 30}}).sort({name: 1}).limit(5)"));
  ASSERT_DONE(grid_rows(page, 3));
  EXPECT_EQ(cell(page, 1, 1), "Carla");
  EXPECT_EQ(cell(page, 2, 1), "Davi");
  EXPECT_EQ(cell(page, 2, 3), "2021-06-01T12:00:00Z");
  EXPECT_EQ(cell(page, 3, 1), "Marta");
  EXPECT_EQ(cell(page, 3, 3), "NULL");

  ASSERT_DONE(run(page,
                  "db.users.aggregate([{$match: {age: {$gte: 30}}}, {$sort: {age: -1}},\n"
                  "  {$project: {_id: 0, name: 1, age: 1}}])"));
  ASSERT_DONE(grid_rows(page, 4));
  EXPECT_EQ(cell(page, 1, 0), "Carla");
  EXPECT_EQ(cell(page, 1, 1), "52");
  EXPECT_EQ(cell(page, 4, 0), "Zeca");

  ASSERT_DONE(run(page, "db.users.find({age 30})"));
  ASSERT_DONE(page.wait_true(
      "(document.querySelector(\"[data-testid='db-error']\")?.textContent ?? '') === "
      "\"faltou ':' (posição 16)\""));
  ASSERT_DONE(page.click(".tab[data-tab-id] button[aria-label='Fechar']"));
  ASSERT_DONE(page.wait(std::string("return document.querySelector(\"") + kPane + "\") === null"));
}

#else

TEST(DbEndToEnd, NeedsTheDatabaseServerHarness) {
  GTEST_SKIP() << "tests/harness/db_servers.hpp is not in this tree";
}

#endif

}  // namespace
}  // namespace pallwyn::test
