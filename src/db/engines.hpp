#pragma once
// What differs between the database engines, one row per engine: the opener, the statements
// run after connecting and for the schema tree, how scripts are cut and strings quoted, the
// session statement of an export, the transaction words. The rest of db/ and dbclient/ looks
// a row up instead of switching on the engine. A new engine is one more row (and its driver).
#include <optional>
#include <string_view>

#include "db/connection.hpp"
#include "db/script_splitter.hpp"
#include "db/settings.hpp"
#include "lib/error.hpp"

namespace pallwyn::db {

// Which statements of a script begin or end a transaction of their own.
enum class TransactionWords { None, Postgres, Sqlite, SqlServer };

// How the columns statement takes the table it lists.
enum class ColumnsArguments {
  SchemaAndTable,  // two string literals: schema, table
  TableTwice,      // the table's literal in both places (SQLite's pragmas)
  CommandSuffix,   // the trimmed table name after the command text (MongoDB)
};

// How the catalogue's rows read: SQL's (schema, name, type) / (name, type, nullable, key, fk),
// or MongoDB's (name, kind) / (name, type).
enum class CatalogueRows { Sql, Mongo };

// The string literal a name is placed in.
struct LiteralStyle {
  std::string_view prefix;  // "E", "N" or none
  bool doubles_backslashes = false;
};

struct EngineTraits {
  DbEngine engine{};
  Result<ConnectionPtr> (*open)(const DbConnectSettings&) = nullptr;
  bool local_file = false;  // SQLite: a file path rather than a host; never through a jump
  ProbeStatements probe{};
  std::string_view version_prefix{};    // before the probe's version text ("MongoDB ")
  bool database_from_settings = false;  // the current database is the one the settings name
  std::string_view default_database{};  // with database_from_settings, when none is set
  std::optional<std::string_view> databases_statement{};
  std::string_view tables_statement{};
  std::string_view columns_statement{};  // "{}" twice, see ColumnsArguments
  ColumnsArguments columns_arguments{};
  CatalogueRows catalogue_rows{};
  LiteralStyle literal{};
  SplitRules split{};
  const SslModeNames* ssl_modes = nullptr;  // the client's own names; none: its own form
  TransactionWords transaction_words = TransactionWords::None;
  std::string_view begin_transaction{};  // empty: no script transaction
  std::string_view commit_transaction{};
  std::string_view read_only_session{};
  VoidResult (*export_guard)(std::string_view statement) = nullptr;  // none: every statement
};

// The row of `engine`; every engine has one.
const EngineTraits& engine_traits(DbEngine engine);

}  // namespace pallwyn::db
