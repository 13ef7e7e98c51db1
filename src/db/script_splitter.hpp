#pragma once
// Cutting a script file (a dump, a migration) into the statements a script run sends one by
// one, following each engine's lexical rules as far as statement ends need: quotes, comments,
// PostgreSQL dollar quotes, MySQL's DELIMITER lines and SQL Server's GO lines. Data blocks of
// PostgreSQL dumps (COPY … FROM stdin) are marked refused. Strings and comments are read as the
// server reads them, so nothing hidden in them is ever run on its own: PostgreSQL's E'…' strings
// take backslash escapes and its block comments nest (SQL Server's too), a SQLite CREATE TRIGGER
// runs to the END that closes its body. Pure: every input gives a list.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/settings.hpp"

namespace pallwyn::db {

struct ScriptStatement {
  std::string text;  // without its delimiter, trimmed; comments inside kept; line breaks LF
  std::optional<std::string> refusal;  // not run; this is reported instead
  std::size_t line = 1;                // of its first significant character, from 1
  bool operator==(const ScriptStatement&) const = default;
};

// How a script text is read as far as statement ends need.
struct SplitRules {
  bool delimiter_lines = false;       // MySQL's "DELIMITER $$" lines
  bool go_lines = false;              // SQL Server's "GO" lines end a batch
  bool meta_command_lines = false;    // psql's "\…" lines, skipped
  bool hash_comments = false;         // "#" starts a line comment
  bool slash_comments = false;        // "//" (and not "--") starts a line comment
  bool spaced_dash_comments = false;  // "--" starts a comment only before white space, a
                                      // control character or the end (MySQL)
  bool backtick_names = false;        // `name`
  bool bracket_names = false;         // [name]
  bool doubled_brackets = false;      // "]]" inside [name] is one "]" (SQL Server)
  bool dollar_quotes = false;         // $tag$ … $tag$
  bool nested_comments = false;       // each "/*" inside a block comment needs its own "*/"
  bool backslash_quotes = false;      // '…' and "…" take backslash escapes
  bool e_strings = false;             // E'…' takes backslash escapes
  bool trigger_bodies = false;        // CREATE TRIGGER runs to the END that closes its body
  bool copy_data_blocks = false;      // COPY … FROM stdin, followed by its data up to "\."
};

struct SplitOptions {
  // PostgreSQL with standard_conforming_strings off: every '…' string takes backslash escapes.
  bool backslash_strings = false;
};

std::vector<ScriptStatement> split_sql_script(std::string_view script, const SplitRules& rules,
                                              SplitOptions options = {});
// By the engine's rules (db/engines.hpp).
std::vector<ScriptStatement> split_sql_script(std::string_view script, DbEngine engine,
                                              SplitOptions options = {});

// "COPY … FROM stdin (dados do pg_dump) não é executado por aqui: use INSERT ou o psql"
std::string copy_refusal_text();

// White space runs as one space, trimmed, cut at 120 characters followed by "…".
std::string statement_summary(std::string_view text);

}  // namespace pallwyn::db
