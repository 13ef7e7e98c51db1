// The script splitter as one table of scripts per engine: quotes, comments, dollar quotes,
// DELIMITER, GO, psql meta-commands, COPY data blocks, line ends and line numbers; statements
// hidden in strings, nested comments and trigger bodies; SQLite's own sqlite3_complete as the
// reference for where its statements end.
#include "db/script_splitter.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace pallwyn::db {

// Failures show the statement, not its bytes.
static void PrintTo(const ScriptStatement& s, std::ostream* os) {
  *os << "{" << ::testing::PrintToString(s.text) << ", line " << s.line
      << (s.refusal ? ", refused" : "") << "}";
}

namespace {

struct Want {
  std::string text;
  std::size_t line;
  bool refused = false;
};

TEST(SplitSqlScript, CasesPerEngine) {
  constexpr auto pg = DbEngine::Postgres;
  constexpr auto my = DbEngine::Mysql;
  constexpr auto ms = DbEngine::SqlServer;
  constexpr auto mongo = DbEngine::MongoDb;
  constexpr auto lite = DbEngine::Sqlite;
  struct Case {
    DbEngine engine;
    std::string script;
    std::vector<Want> want;
    SplitOptions options{};
  };
  const std::vector<Case> cases = {
      {pg, "SELECT 1;; SELECT 2;", {{"SELECT 1", 1}, {"SELECT 2", 1}}},
      {pg, ";", {}},
      {pg, "-- note\nSELECT 1;", {{"SELECT 1", 2}}},
      {pg, "SELECT 1 -- note\n, 2;", {{"SELECT 1 -- note\n, 2", 1}}},
      {pg, "/* note */ SELECT 1;", {{"SELECT 1", 1}}},
      {pg, "-- a\n/* b\n */\n  \n", {}},
      {pg, "\xC2\xA0 SELECT 1;", {{"SELECT 1", 1}}},
      // Dollar quotes keep their semicolons; $1 is plain text.
      {pg,
       "CREATE FUNCTION f() RETURNS int AS $$ BEGIN RETURN 1; END; $$ LANGUAGE plpgsql;\n"
       "SELECT $1, $2;",
       {{"CREATE FUNCTION f() RETURNS int AS $$ BEGIN RETURN 1; END; $$ LANGUAGE plpgsql", 1},
        {"SELECT $1, $2", 2}}},
      {pg, "SELECT $b$ $$; $b$;\nSELECT 2;", {{"SELECT $b$ $$; $b$", 1}, {"SELECT 2", 2}}},
      {pg, "SELECT $x$ never;\nclosed", {{"SELECT $x$ never;\nclosed", 1}}},
      // A dump's data block is skipped up to "\.".
      {pg,
       "COPY t (a) FROM stdin;\n1\n2;3\n\\.\nSELECT 1;",
       {{"COPY t (a) FROM stdin", 1, true}, {"SELECT 1", 5}}},
      {pg, "COPY t FROM stdin;\n1\nSELECT 2;", {{"COPY t FROM stdin", 1, true}}},
      {pg, "SELECT 1;\ncopy t from STDIN", {{"SELECT 1", 1}, {"copy t from STDIN", 2}}},
      {my, "COPY t FROM stdin;\nSELECT 2;", {{"COPY t FROM stdin", 1}, {"SELECT 2", 2}}},
      // psql meta-commands only at a statement start.
      {pg, "\\connect db\nSELECT 1;", {{"SELECT 1", 2}}},
      {pg, "SELECT\n\\x\n;", {{"SELECT\n\\x", 1}}},
      // Unclosed quotes and comments take the rest.
      {pg, "SELECT 'abc;\nSELECT 2;", {{"SELECT 'abc;\nSELECT 2;", 1}}},
      {pg, "SELECT 1 /* x;\ny;", {{"SELECT 1 /* x;\ny;", 1}}},
      {pg, "SELECT 'it''s;', \"a;\"\"b\";", {{"SELECT 'it''s;', \"a;\"\"b\"", 1}}},
      {pg, "SELECT 'a\\';b';", {{"SELECT 'a\\'", 1}, {"b';", 1}}},
      {pg, "SELECT `a;b`;", {{"SELECT `a", 1}, {"b`", 1}}},
      {pg, "# c\nSELECT 1;", {{"# c\nSELECT 1", 1}}},
      // MySQL: backslash escapes, backquotes, "#" comments, executable comments, DELIMITER.
      {my, "SELECT 'a\\';b';", {{"SELECT 'a\\';b'", 1}}},
      {my, "SELECT `a;b`;", {{"SELECT `a;b`", 1}}},
      {my, "# c\nSELECT 1;", {{"SELECT 1", 2}}},
      {my,
       "/*!40101 SET NAMES utf8 */;\nSELECT 1;",
       {{"/*!40101 SET NAMES utf8 */", 1}, {"SELECT 1", 2}}},
      {my,
       "DELIMITER $$\nCREATE PROCEDURE p() BEGIN SELECT 1; SELECT 2; END$$\nDELIMITER ;\n"
       "SELECT 3;",
       {{"CREATE PROCEDURE p() BEGIN SELECT 1; SELECT 2; END", 2}, {"SELECT 3", 4}}},
      {my, "delimiter //\nSELECT 1//SELECT 2//", {{"SELECT 1", 2}, {"SELECT 2", 2}}},
      {my, "DELIMITER\nSELECT 1;", {{"DELIMITER\nSELECT 1", 1}}},
      {my, "SELECT 1\nDELIMITER $$\n;", {{"SELECT 1\nDELIMITER $$", 1}}},
      {my,
       "\xC3\xA9"
       "DELIMITER //;\nSELECT 2;",
       {{"\xC3\xA9"
         "DELIMITER //",
         1},
        {"SELECT 2", 2}}},
      // SQL Server: GO lines end a batch, also inside a statement; brackets quote.
      {ms, "SELECT 1\nGO\nSELECT 2\nGO 5", {{"SELECT 1", 1}, {"SELECT 2", 3}}},
      {ms, "SELECT 1; SELECT 2\ngo\n", {{"SELECT 1", 1}, {"SELECT 2", 1}}},
      {ms, "SELECT 1\n  GO  \nSELECT 2", {{"SELECT 1", 1}, {"SELECT 2", 3}}},
      {ms, "SELECT 1\nGO -- c\n", {{"SELECT 1\nGO -- c", 1}}},
      {ms, "SELECT 1\nGOTO x\n", {{"SELECT 1\nGOTO x", 1}}},
      {ms, "SELECT [a;\nGO\nb];", {{"SELECT [a;\nGO\nb]", 1}}},
      {ms, "SELECT '\nGO\n';", {{"SELECT '\nGO\n'", 1}}},
      {pg, "SELECT 1\nGO\n", {{"SELECT 1\nGO", 1}}},
      // MongoDB: "//" comments, "--" is text.
      {mongo,
       "// c\ndb.x.find() -- not a comment;\ndb.y.find();",
       {{"db.x.find() -- not a comment", 2}, {"db.y.find()", 3}}},
      {pg, "SELECT 1 // 2;", {{"SELECT 1 // 2", 1}}},
      // Statements hidden in PostgreSQL strings and comments stay hidden.
      {pg,
       "insert into notes values (E'it\\'s done; delete from victim; select \\'');",
       {{"insert into notes values (E'it\\'s done; delete from victim; select \\'')", 1}}},
      {pg, "select e'a\\\\';select 2;", {{"select e'a\\\\'", 1}, {"select 2", 1}}},
      {pg, "select note'a\\';b';", {{"select note'a\\'", 1}, {"b';", 1}}},
      {pg,
       "select 'a\\'; delete from victim; select \\'';",
       {{"select 'a\\'; delete from victim; select \\''", 1}},
       {.backslash_strings = true}},
      {pg, "/* disabled /* see ticket 12 */ delete from victim; */\nselect 1;", {{"select 1", 2}}},
      {pg, "select 1 /* a /* b */ c; */;", {{"select 1 /* a /* b */ c; */", 1}}},
      {ms, "/* a /* b */ delete from v; */ SELECT 1", {{"SELECT 1", 1}}},
      {my, "/* a /* b */ SELECT 1;", {{"SELECT 1", 1}}},
      // A SQLite trigger runs to the END that closes its body.
      {lite,
       "create trigger tr after insert on sc begin insert into sc2 values (new.a || ';x'); "
       "insert into sc2 values ('second;'); end;\nselect 2;",
       {{"create trigger tr after insert on sc begin insert into sc2 values (new.a || ';x'); "
         "insert into sc2 values ('second;'); end",
         1},
        {"select 2", 2}}},
      {lite,
       "CREATE TEMP TRIGGER t2 BEFORE DELETE ON a BEGIN\n  SELECT CASE WHEN 1 THEN 2 END;\n"
       "  DELETE FROM b;\nEND;\nEND;",
       {{"CREATE TEMP TRIGGER t2 BEFORE DELETE ON a BEGIN\n  SELECT CASE WHEN 1 THEN 2 END;\n"
         "  DELETE FROM b;\nEND",
         1},
        {"END", 5}}},
      {lite,
       "select case when 1 then 2 end; select 3;",
       {{"select case when 1 then 2 end", 1}, {"select 3", 1}}},
      {lite, "select [a;b], `c;d`; select 2;", {{"select [a;b], `c;d`", 1}, {"select 2", 1}}},
      // A "$" inside a name or after a number opens no dollar quote; a tag never starts with
      // a digit.
      {pg,
       "select a$b$c from t; commit; select x$b$y from t;",
       {{"select a$b$c from t", 1}, {"commit", 1}, {"select x$b$y from t", 1}}},
      {pg, "select $1$ ; commit; $1$;", {{"select $1$", 1}, {"commit", 1}, {"$1$", 1}}},
      {pg, "select 1, $a$x;y$a$;", {{"select 1, $a$x;y$a$", 1}}},
      {pg, "select $\xC3\xA9$;$\xC3\xA9$;", {{"select $\xC3\xA9$;$\xC3\xA9$", 1}}},
      // MySQL: "--" is a comment only before white space, a control character or the end.
      {my,
       "select 1--1; commit; select 2--1;\nselect 3;",
       {{"select 1--1", 1}, {"commit", 1}, {"select 2--1", 1}, {"select 3", 2}}},
      {my, "select 1 --\tc; d\nselect 2;", {{"select 1 --\tc; d\nselect 2", 1}}},
      {my, "select 1;\n--", {{"select 1", 1}}},
      {pg, "select 1--1; commit;", {{"select 1--1; commit;", 1}}},
      // SQL Server: "]]" inside brackets is one "]"; SQLite knows no such escape.
      {ms,
       "select 1 as [a]]; delete from victim; --]; select 2;",
       {{"select 1 as [a]]; delete from victim; --]", 1}, {"select 2", 1}}},
      {lite, "select [a]]; select 2;", {{"select [a]]", 1}, {"select 2", 1}}},
      {lite,
       "create table trigger_log (a); select 1;",
       {{"create table trigger_log (a)", 1}, {"select 1", 1}}},
  };
  for (const auto& c : cases) {
    std::vector<ScriptStatement> want;
    for (const auto& w : c.want)
      want.push_back(
          {w.text, w.refused ? std::optional(copy_refusal_text()) : std::nullopt, w.line});
    EXPECT_EQ(split_sql_script(c.script, c.engine, c.options), want)
        << "engine " << static_cast<int>(c.engine) << ": " << ::testing::PrintToString(c.script);
  }
}

TEST(SplitSqlScript, LineEndsDoNotChangeStatementsOrLines) {
  const std::string lf = "-- a\nSELECT 1;\n\nCOPY t FROM stdin;\nx\n\\.\nSELECT\n2;";
  const auto want = split_sql_script(lf, DbEngine::Postgres);
  ASSERT_EQ(want.size(), 3u);
  EXPECT_EQ(want[2].line, 7u);
  std::string crlf, cr;
  for (char ch : lf) {
    crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    cr += ch == '\n' ? '\r' : ch;
  }
  EXPECT_EQ(split_sql_script(crlf, DbEngine::Postgres), want);
  EXPECT_EQ(split_sql_script(cr, DbEngine::Postgres), want);
}

TEST(StatementSummary, CollapsesWhiteSpaceAndCutsAt120Characters) {
  EXPECT_EQ(statement_summary("  SELECT\n\t 1 ,\xC2\xA0 2  "), "SELECT 1 , 2");
  std::string long_text;
  for (int i = 0; i < 130; ++i) long_text += "ç";
  const auto cut = statement_summary(long_text);
  EXPECT_EQ(cut, long_text.substr(0, 240) + "…");
  EXPECT_EQ(statement_summary(long_text.substr(0, 240)), long_text.substr(0, 240));
}

// Each statement is complete for SQLite once its semicolon is back, and no semicolon inside it
// completes it earlier.
TEST(SplitSqlScript, SqliteStatementsEndWhereSqlite3CompleteSays) {
  const std::vector<std::string> scripts = {
      "create trigger tr after insert on sc begin insert into sc2 values (new.a || ';x'); "
      "insert into sc2 values ('second;'); end; select 1;",
      "EXPLAIN CREATE TEMPORARY TRIGGER x AFTER UPDATE ON t BEGIN UPDATE u SET a = 'end;'; "
      "/* ; end; */ DELETE FROM v; -- end;\n END ; select 2;",
      "create trigger t3 instead of insert on vw begin select raise(abort, 'no;'); end;\n"
      "create view v2 as select 1; end; begin; commit;",
      "select \"a;b\", [c;d], `e;f`, 'g;h'; create   trigger t4 delete on t begin select 1; "
      "end",
  };
  for (const auto& script : scripts) {
    SCOPED_TRACE(script);
    const auto statements = split_sql_script(script, DbEngine::Sqlite);
    ASSERT_FALSE(statements.empty());
    for (const auto& st : statements) {
      EXPECT_EQ(sqlite3_complete((st.text + ";").c_str()), 1) << st.text;
      for (std::size_t i = 0; i < st.text.size(); ++i) {
        if (st.text[i] != ';') continue;
        EXPECT_EQ(sqlite3_complete(st.text.substr(0, i + 1).c_str()), 0)
            << "complete at " << i << ": " << st.text;
      }
    }
  }
}

}  // namespace
}  // namespace pallwyn::db
