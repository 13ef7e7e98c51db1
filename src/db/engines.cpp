#include "db/engines.hpp"

#include <array>

#include "db/export_guard.hpp"
#include "db/mongo_connection.hpp"
#include "db/mysql_connection.hpp"
#include "db/postgres_connection.hpp"
#include "db/sqlite_connection.hpp"
#include "db/sqlserver_connection.hpp"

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

constexpr SslModeNames kPostgresSslModes{"prefer", "disable", "require", "verify-ca",
                                         "verify-full"};
constexpr SslModeNames kMysqlSslModes{"PREFERRED", "DISABLED", "REQUIRED", "VERIFY_CA",
                                      "VERIFY_IDENTITY"};

constexpr std::string_view kMysqlDatabases =
    "SELECT schema_name FROM information_schema.schemata WHERE schema_name NOT IN "
    "('information_schema','performance_schema','mysql','sys') ORDER BY 1";
constexpr std::string_view kMysqlTables =
    "SELECT table_schema, table_name, table_type FROM information_schema.tables WHERE "
    "table_schema = DATABASE() ORDER BY 2";

constexpr SplitRules kPostgresSplit{.meta_command_lines = true,
                                    .dollar_quotes = true,
                                    .nested_comments = true,
                                    .e_strings = true,
                                    .copy_data_blocks = true};
constexpr SplitRules kMysqlSplit{.delimiter_lines = true,
                                 .hash_comments = true,
                                 .spaced_dash_comments = true,
                                 .backtick_names = true,
                                 .backslash_quotes = true};
constexpr SplitRules kSqlServerSplit{
    .go_lines = true, .bracket_names = true, .doubled_brackets = true, .nested_comments = true};
constexpr SplitRules kSqliteSplit{
    .backtick_names = true, .bracket_names = true, .trigger_bodies = true};
constexpr SplitRules kMongoSplit{.slash_comments = true};

constexpr EngineTraits mysql_like(DbEngine engine) {
  return {
      .engine = engine,
      .open = open_mysql,
      .probe = {"SELECT VERSION()", "SELECT DATABASE()"},
      .databases_statement = kMysqlDatabases,
      .tables_statement = kMysqlTables,
      .columns_statement = kMysqlColumns,
      .columns_arguments = ColumnsArguments::SchemaAndTable,
      .catalogue_rows = CatalogueRows::Sql,
      .literal = {"", true},
      .split = kMysqlSplit,
      .ssl_modes = &kMysqlSslModes,
      .read_only_session = "SET SESSION TRANSACTION READ ONLY",
  };
}

// In the declared order of DbEngine.
constexpr std::array<EngineTraits, 6> kEngines = {{
    {
        .engine = DbEngine::Postgres,
        .open = open_postgres,
        .probe = {"SELECT version()", "SELECT current_database()"},
        .databases_statement = "SELECT datname FROM pg_database WHERE NOT datistemplate AND "
                               "datallowconn ORDER BY 1",
        .tables_statement =
            "SELECT table_schema, table_name, table_type FROM information_schema.tables WHERE "
            "table_schema NOT IN ('pg_catalog','information_schema') AND table_schema NOT LIKE "
            "'pg_toast%' ORDER BY 1, 2",
        .columns_statement = kPostgresColumns,
        .columns_arguments = ColumnsArguments::SchemaAndTable,
        .catalogue_rows = CatalogueRows::Sql,
        // Both doubled, so a backslash means the same whatever standard_conforming_strings says.
        .literal = {"E", true},
        .split = kPostgresSplit,
        .ssl_modes = &kPostgresSslModes,
        .transaction_words = TransactionWords::Postgres,
        .begin_transaction = "BEGIN",
        .commit_transaction = "COMMIT",
        .read_only_session = "SET default_transaction_read_only = on",
    },
    mysql_like(DbEngine::Mysql),
    mysql_like(DbEngine::Mariadb),
    {
        .engine = DbEngine::SqlServer,
        .open = open_sqlserver,
        .probe = {"SELECT @@VERSION", "SELECT DB_NAME()"},
        .databases_statement = "SELECT name FROM sys.databases WHERE HAS_DBACCESS(name) = 1 AND "
                               "database_id > 4 ORDER BY name",
        .tables_statement = "SELECT TABLE_SCHEMA, TABLE_NAME, TABLE_TYPE FROM "
                            "INFORMATION_SCHEMA.TABLES ORDER BY 1, 2",
        .columns_statement = kSqlServerColumns,
        .columns_arguments = ColumnsArguments::SchemaAndTable,
        .catalogue_rows = CatalogueRows::Sql,
        // N'…', so names outside the server's code page still match.
        .literal = {"N", false},
        .split = kSqlServerSplit,
        .ssl_modes = nullptr,  // FreeTDS's own form: sqlserver_tls
        .transaction_words = TransactionWords::SqlServer,
        .begin_transaction = "BEGIN TRANSACTION",
        .commit_transaction = "COMMIT TRANSACTION",
        .read_only_session = "SET NOCOUNT ON",
        .export_guard = sqlserver_export_guard,
    },
    {
        .engine = DbEngine::Sqlite,
        .open = open_sqlite,
        .local_file = true,
        .probe = {"SELECT 'SQLite ' || sqlite_version()", "SELECT 'main'"},
        .databases_statement = std::nullopt,  // its one database is "main"
        .tables_statement = "SELECT 'main', name, type FROM sqlite_master WHERE type IN "
                            "('table', 'view') AND name NOT LIKE 'sqlite_%' ORDER BY name",
        .columns_statement = kSqliteColumns,
        .columns_arguments = ColumnsArguments::TableTwice,
        .catalogue_rows = CatalogueRows::Sql,
        .literal = {"", false},
        .split = kSqliteSplit,
        .transaction_words = TransactionWords::Sqlite,
        .begin_transaction = "BEGIN",
        .commit_transaction = "COMMIT",
        .read_only_session = "PRAGMA query_only = ON",
    },
    {
        .engine = DbEngine::MongoDb,
        .open = open_mongo,
        .probe = {"{\"buildInfo\": 1}", std::nullopt},
        .version_prefix = "MongoDB ",
        .database_from_settings = true,
        .default_database = "test",
        .databases_statement = "@@databases",
        .tables_statement = "@@collections",
        // The command layer takes the rest of the text as the collection name.
        .columns_statement = "@@fields ",
        .columns_arguments = ColumnsArguments::CommandSuffix,
        .catalogue_rows = CatalogueRows::Mongo,
        .literal = {"", false},
        .split = kMongoSplit,
        .read_only_session = "@@noop",
        .export_guard = mongo_export_guard,
    },
}};

constexpr bool rows_in_declared_order() {
  for (std::size_t i = 0; i < kEngines.size(); ++i) {
    if (static_cast<std::size_t>(kEngines[i].engine) != i) return false;
  }
  return true;
}
static_assert(rows_in_declared_order(), "one row per DbEngine, in its declared order");

}  // namespace

const EngineTraits& engine_traits(DbEngine engine) {
  return kEngines[static_cast<std::size_t>(engine)];
}

std::vector<ScriptStatement> split_sql_script(std::string_view script, DbEngine engine,
                                              SplitOptions options) {
  return split_sql_script(script, engine_traits(engine).split, options);
}

}  // namespace pallwyn::db
