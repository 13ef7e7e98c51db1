#include "db/connection.hpp"

#include "db/engines.hpp"
#include "db/result_collector.hpp"
#include "i18n/translate.hpp"

namespace pallwyn::db {

Result<ConnectionPtr> open_connection(const DbConnectSettings& settings) {
  return engine_traits(settings.engine).open(settings);
}

ProbeStatements probe_statements(DbEngine engine) { return engine_traits(engine).probe; }

std::optional<std::string> probe_first_cell(DbConnection& connection, std::string_view statement) {
  ResultCollector collector(1);
  if (!connection.run_statement(statement, collector)) return std::nullopt;
  auto result = collector.take();
  if (result.rows.empty() || result.rows.front().empty()) return std::nullopt;
  const auto first = result.rows.front().front();
  if (!first) return std::nullopt;
  return std::string(*first);
}

DatabaseInfo probe_database_info(DbConnection& connection, const DbConnectSettings& settings) {
  const auto& traits = engine_traits(settings.engine);
  DatabaseInfo info;
  if (auto version = probe_first_cell(connection, traits.probe.version)) {
    info.version = version->substr(0, version->find('\n'));
    if (!info.version.empty()) info.version.insert(0, traits.version_prefix);
  }
  info.database = current_database(connection, settings);
  return info;
}

std::optional<std::string> current_database(DbConnection& connection,
                                            const DbConnectSettings& settings) {
  const auto& traits = engine_traits(settings.engine);
  if (traits.database_from_settings)
    return settings.database.value_or(std::string(traits.default_database));
  if (!traits.probe.current_database) return std::nullopt;
  return probe_first_cell(connection, *traits.probe.current_database);
}

std::string connect_timeout_text(const DbConnectSettings& settings) {
  return tr("tempo esgotado ao conectar no banco ({}s)", settings.connect_timeout.count());
}

}  // namespace pallwyn::db
