#include "db/connection.hpp"

#include "db/mongo_connection.hpp"
#include "db/mysql_connection.hpp"
#include "db/postgres_connection.hpp"
#include "db/result_collector.hpp"
#include "db/sqlite_connection.hpp"
#include "db/sqlserver_connection.hpp"
#include "i18n/translate.hpp"

namespace pallwyn::db {

Result<ConnectionPtr> open_connection(const DbConnectSettings& settings) {
  switch (settings.engine) {
    case DbEngine::Postgres:
      return open_postgres(settings);
    case DbEngine::Mysql:
    case DbEngine::Mariadb:
      return open_mysql(settings);
    case DbEngine::Sqlite:
      return open_sqlite(settings);
    case DbEngine::SqlServer:
      return open_sqlserver(settings);
    case DbEngine::MongoDb:
      return open_mongo(settings);
  }
  return fail(AppError::msg(
      tr("este tipo de banco ainda não é suportado: {}", engine_name(settings.engine))));
}

ProbeStatements probe_statements(DbEngine engine) {
  switch (engine) {
    case DbEngine::Postgres:
      return {"SELECT version()", "SELECT current_database()"};
    case DbEngine::Mysql:
    case DbEngine::Mariadb:
      return {"SELECT VERSION()", "SELECT DATABASE()"};
    case DbEngine::SqlServer:
      return {"SELECT @@VERSION", "SELECT DB_NAME()"};
    case DbEngine::Sqlite:
      return {"SELECT 'SQLite ' || sqlite_version()", "SELECT 'main'"};
    case DbEngine::MongoDb:
      return {"{\"buildInfo\": 1}", std::nullopt};
  }
  return {};
}

std::optional<std::string> probe_first_cell(DbConnection& connection, std::string_view statement) {
  ResultCollector collector(1);
  if (!connection.run_statement(statement, collector)) return std::nullopt;
  auto result = collector.take();
  if (result.rows.empty() || result.rows.front().empty()) return std::nullopt;
  return result.rows.front().front();
}

DatabaseInfo probe_database_info(DbConnection& connection, const DbConnectSettings& settings) {
  const auto statements = probe_statements(settings.engine);
  DatabaseInfo info;
  if (auto version = probe_first_cell(connection, statements.version)) {
    info.version = version->substr(0, version->find('\n'));
    if (settings.engine == DbEngine::MongoDb && !info.version.empty())
      info.version = fill_placeholders("MongoDB {}", {info.version});
  }
  if (settings.engine == DbEngine::MongoDb) {
    info.database = settings.database.value_or("test");
  } else if (statements.current_database) {
    info.database = probe_first_cell(connection, *statements.current_database);
  }
  return info;
}

std::string connect_timeout_text(const DbConnectSettings& settings) {
  return tr("tempo esgotado ao conectar no banco ({}s)", settings.connect_timeout.count());
}

}  // namespace pallwyn::db
