#pragma once
// The schema listings of a session: the fixed catalogue statement of each engine and the
// mapping of its rows into the page's records. Names arrive as text and are only ever placed
// inside a string literal built for the engine, never into the statement itself.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/rows.hpp"
#include "db/settings.hpp"
#include "json/json.hpp"
#include "lib/error.hpp"

namespace pallwyn::db {

inline constexpr std::uint64_t kDatabasesLimit = 10'000;
inline constexpr std::uint64_t kTablesLimit = 100'000;
inline constexpr std::uint64_t kColumnsLimit = 10'000;

// A quoted string literal that reads back as `text` on the engine: quotes doubled; MySQL and
// MariaDB also double backslashes; PostgreSQL gets an E'' literal with both doubled, so a
// backslash means the same whatever standard_conforming_strings says; SQL Server an N''
// literal, so names outside its code page still match.
std::string sql_string_literal(std::string_view text, DbEngine engine);

// None for SQLite, whose one database is "main".
std::optional<std::string> databases_statement(DbEngine engine);
std::string tables_statement(DbEngine engine);
std::string columns_statement(DbEngine engine, std::string_view schema, std::string_view table);

// No engine keeps a NUL in a name, and a client library would end its text there: "o nome do
// esquema ou da tabela não pode conter o caractere NUL".
VoidResult check_catalogue_name(std::string_view name);

// ["name", ...]: the first cell of each row; rows whose first cell is NULL or missing skipped.
Json databases_from_rows(const ResultRows& rows);
// [{"schema","name","kind"}]: kind "view" or "table".
Json tables_from_rows(DbEngine engine, const ResultRows& rows);
// [{"name","dataType","nullable","key","fk"}]
Json columns_from_rows(DbEngine engine, const ResultRows& rows);

}  // namespace pallwyn::db
