#include "db/catalogue.hpp"

#include <algorithm>

#include "i18n/translate.hpp"
#include "text/unicode.hpp"

namespace pallwyn::db {
namespace {

constexpr std::string_view kPostgresColumns =
    "SELECT c.column_name, c.data_type, c.is_nullable, COALESCE((SELECT 'PRI' FROM "
    "information_schema.table_constraints tc JOIN information_schema.key_column_usage k ON "
    "k.constraint_name = tc.constraint_name AND k.table_schema = tc.table_schema AND k.table_name "
    "= tc.table_name WHERE tc.constraint_type = 'PRIMARY KEY' AND k.table_schema = c.table_schema "
    "AND k.table_name = c.table_name AND k.column_name = c.column_name LIMIT 1), ''), "
    "COALESCE((SELECT ccu.table_name || '.' || ccu.column_name FROM "
    "information_schema.table_constraints tc JOIN information_schema.key_column_usage k ON "
    "k.constraint_name = tc.constraint_name AND k.table_schema = tc.table_schema AND k.table_name "
    "= tc.table_name JOIN information_schema.constraint_column_usage ccu ON ccu.constraint_name = "
    "tc.constraint_name AND ccu.constraint_schema = tc.table_schema WHERE tc.constraint_type = "
    "'FOREIGN KEY' AND k.table_schema = c.table_schema AND k.table_name = c.table_name AND "
    "k.column_name = c.column_name LIMIT 1), '') FROM information_schema.columns c WHERE "
    "c.table_schema = {} AND c.table_name = {} ORDER BY c.ordinal_position";

constexpr std::string_view kMysqlColumns =
    "SELECT c.column_name, c.column_type, c.is_nullable, c.column_key, COALESCE((SELECT "
    "CONCAT(k.referenced_table_name, '.', k.referenced_column_name) FROM "
    "information_schema.key_column_usage k WHERE k.table_schema = c.table_schema AND k.table_name "
    "= c.table_name AND k.column_name = c.column_name AND k.referenced_table_name IS NOT NULL "
    "LIMIT 1), '') FROM information_schema.columns c WHERE c.table_schema = {} AND c.table_name = "
    "{} ORDER BY c.ordinal_position";

constexpr std::string_view kSqlServerColumns =
    "SELECT c.COLUMN_NAME, c.DATA_TYPE, c.IS_NULLABLE, CASE WHEN EXISTS (SELECT 1 FROM "
    "INFORMATION_SCHEMA.KEY_COLUMN_USAGE k JOIN INFORMATION_SCHEMA.TABLE_CONSTRAINTS tc ON "
    "tc.CONSTRAINT_NAME = k.CONSTRAINT_NAME AND tc.TABLE_SCHEMA = k.TABLE_SCHEMA WHERE "
    "tc.CONSTRAINT_TYPE = 'PRIMARY KEY' AND k.TABLE_SCHEMA = c.TABLE_SCHEMA AND k.TABLE_NAME = "
    "c.TABLE_NAME AND k.COLUMN_NAME = c.COLUMN_NAME) THEN 'PRI' ELSE '' END, ISNULL((SELECT TOP 1 "
    "OBJECT_NAME(fkc.referenced_object_id) + '.' + COL_NAME(fkc.referenced_object_id, "
    "fkc.referenced_column_id) FROM sys.foreign_key_columns fkc WHERE fkc.parent_object_id = "
    "OBJECT_ID(QUOTENAME(c.TABLE_SCHEMA) + '.' + QUOTENAME(c.TABLE_NAME)) AND "
    "COL_NAME(fkc.parent_object_id, fkc.parent_column_id) = c.COLUMN_NAME), '') FROM "
    "INFORMATION_SCHEMA.COLUMNS c WHERE c.TABLE_SCHEMA = {} AND c.TABLE_NAME = {} ORDER BY "
    "c.ORDINAL_POSITION";

constexpr std::string_view kSqliteColumns =
    "SELECT p.name, p.type, CASE WHEN p.\"notnull\" = 0 THEN 'YES' ELSE 'NO' END, CASE WHEN p.pk "
    "> 0 THEN 'PRI' ELSE '' END, COALESCE((SELECT f.\"table\" || '.' || f.\"to\" FROM "
    "pragma_foreign_key_list({}) f WHERE f.\"from\" = p.name LIMIT 1), '') FROM "
    "pragma_table_info({}) p ORDER BY p.cid";

// The template's two "{}" filled by hand: fill_placeholders would also read braces that a
// name brings in.
std::string fill_two(std::string_view templ, const std::string& first, const std::string& second) {
  std::string out;
  out.reserve(templ.size() + first.size() + second.size());
  const auto a = templ.find("{}");
  const auto b = templ.find("{}", a + 2);
  out.append(templ.substr(0, a));
  out.append(first);
  out.append(templ.substr(a + 2, b - a - 2));
  out.append(second);
  out.append(templ.substr(b + 2));
  return out;
}

std::string cell_text(const Row& row, std::size_t i) {
  return i < row.size() && row[i] ? *row[i] : std::string();
}

std::string ascii_upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : char(c); });
  return text;
}

}  // namespace

std::string sql_string_literal(std::string_view text, DbEngine engine) {
  const bool backslashes =
      engine == DbEngine::Postgres || engine == DbEngine::Mysql || engine == DbEngine::Mariadb;
  std::string out;
  out.reserve(text.size() + 4);
  if (engine == DbEngine::Postgres) out += 'E';
  if (engine == DbEngine::SqlServer) out += 'N';
  out += '\'';
  for (char c : text) {
    if (c == '\'') out += '\'';
    if (c == '\\' && backslashes) out += '\\';
    out += c;
  }
  out += '\'';
  return out;
}

std::optional<std::string> databases_statement(DbEngine engine) {
  switch (engine) {
    case DbEngine::Postgres:
      return "SELECT datname FROM pg_database WHERE NOT datistemplate AND datallowconn ORDER BY 1";
    case DbEngine::Mysql:
    case DbEngine::Mariadb:
      return "SELECT schema_name FROM information_schema.schemata WHERE schema_name NOT IN "
             "('information_schema','performance_schema','mysql','sys') ORDER BY 1";
    case DbEngine::SqlServer:
      return "SELECT name FROM sys.databases WHERE HAS_DBACCESS(name) = 1 AND database_id > 4 "
             "ORDER BY name";
    case DbEngine::Sqlite:
      return std::nullopt;
    case DbEngine::MongoDb:
      return "@@databases";
  }
  return std::nullopt;
}

std::string tables_statement(DbEngine engine) {
  switch (engine) {
    case DbEngine::Postgres:
      return "SELECT table_schema, table_name, table_type FROM information_schema.tables WHERE "
             "table_schema NOT IN ('pg_catalog','information_schema') AND table_schema NOT LIKE "
             "'pg_toast%' ORDER BY 1, 2";
    case DbEngine::Mysql:
    case DbEngine::Mariadb:
      return "SELECT table_schema, table_name, table_type FROM information_schema.tables WHERE "
             "table_schema = DATABASE() ORDER BY 2";
    case DbEngine::SqlServer:
      return "SELECT TABLE_SCHEMA, TABLE_NAME, TABLE_TYPE FROM INFORMATION_SCHEMA.TABLES ORDER BY "
             "1, 2";
    case DbEngine::Sqlite:
      return "SELECT 'main', name, type FROM sqlite_master WHERE type IN ('table', 'view') AND "
             "name NOT LIKE 'sqlite_%' ORDER BY name";
    case DbEngine::MongoDb:
      return "@@collections";
  }
  return {};
}

std::string columns_statement(DbEngine engine, std::string_view schema, std::string_view table) {
  const std::string table_literal = sql_string_literal(table, engine);
  switch (engine) {
    case DbEngine::Postgres:
      return fill_two(kPostgresColumns, sql_string_literal(schema, engine), table_literal);
    case DbEngine::Mysql:
    case DbEngine::Mariadb:
      return fill_two(kMysqlColumns, sql_string_literal(schema, engine), table_literal);
    case DbEngine::SqlServer:
      return fill_two(kSqlServerColumns, sql_string_literal(schema, engine), table_literal);
    case DbEngine::Sqlite:
      return fill_two(kSqliteColumns, table_literal, table_literal);
    case DbEngine::MongoDb:
      // The command layer takes the rest of the text as the collection name.
      return "@@fields " + std::string(trim_white_space(table));
  }
  return {};
}

Json databases_from_rows(const std::vector<Row>& rows) {
  Json out = Json::array();
  for (const auto& row : rows) {
    if (!row.empty() && row.front()) out.push_back(*row.front());
  }
  return out;
}

Json tables_from_rows(DbEngine engine, const std::vector<Row>& rows) {
  Json out = Json::array();
  for (const auto& row : rows) {
    Json item = Json::object();
    if (engine == DbEngine::MongoDb) {
      item["schema"] = "";
      item["name"] = cell_text(row, 0);
      // Our command layer writes the kind capitalised ("View"); ASCII case is ignored.
      item["kind"] = ascii_upper(cell_text(row, 1)) == "VIEW" ? "view" : "table";
    } else {
      item["schema"] = cell_text(row, 0);
      item["name"] = cell_text(row, 1);
      item["kind"] =
          ascii_upper(cell_text(row, 2)).find("VIEW") != std::string::npos ? "view" : "table";
    }
    out.push_back(std::move(item));
  }
  return out;
}

Json columns_from_rows(DbEngine engine, const std::vector<Row>& rows) {
  Json out = Json::array();
  for (const auto& row : rows) {
    Json item = Json::object();
    const std::string name = cell_text(row, 0);
    item["name"] = name;
    item["dataType"] = cell_text(row, 1);
    if (engine == DbEngine::MongoDb) {
      item["nullable"] = true;
      item["key"] = name == "_id" ? "PRI" : "";
      item["fk"] = "";
    } else {
      item["nullable"] = ascii_upper(cell_text(row, 2)) == "YES";
      item["key"] = cell_text(row, 3);
      item["fk"] = cell_text(row, 4);
    }
    out.push_back(std::move(item));
  }
  return out;
}

VoidResult check_catalogue_name(std::string_view name) {
  if (name.find('\0') != std::string_view::npos)
    return fail(
        AppError::msg(tr("o nome do esquema ou da tabela não pode conter o caractere NUL")));
  return {};
}

}  // namespace pallwyn::db
