#include "db/catalogue.hpp"

#include <algorithm>

#include "db/engines.hpp"
#include "i18n/translate.hpp"
#include "text/unicode.hpp"

namespace pallwyn::db {
namespace {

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

std::string cell_text(const ResultRows::RowRef& row, std::size_t i) {
  return i < row.size() ? std::string(row.text(i)) : std::string();
}

std::string ascii_upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : char(c); });
  return text;
}

}  // namespace

std::string sql_string_literal(std::string_view text, DbEngine engine) {
  const auto& style = engine_traits(engine).literal;
  std::string out;
  out.reserve(text.size() + 4);
  out += style.prefix;
  out += '\'';
  for (char c : text) {
    if (c == '\'') out += '\'';
    if (c == '\\' && style.doubles_backslashes) out += '\\';
    out += c;
  }
  out += '\'';
  return out;
}

std::optional<std::string> databases_statement(DbEngine engine) {
  const auto statement = engine_traits(engine).databases_statement;
  if (!statement) return std::nullopt;
  return std::string(*statement);
}

std::string tables_statement(DbEngine engine) {
  return std::string(engine_traits(engine).tables_statement);
}

std::string columns_statement(DbEngine engine, std::string_view schema, std::string_view table) {
  const auto& traits = engine_traits(engine);
  const std::string table_literal = sql_string_literal(table, engine);
  switch (traits.columns_arguments) {
    case ColumnsArguments::SchemaAndTable:
      return fill_two(traits.columns_statement, sql_string_literal(schema, engine), table_literal);
    case ColumnsArguments::TableTwice:
      return fill_two(traits.columns_statement, table_literal, table_literal);
    case ColumnsArguments::CommandSuffix:
      return std::string(traits.columns_statement) + std::string(trim_white_space(table));
  }
  return {};
}

Json databases_from_rows(const ResultRows& rows) {
  Json out = Json::array();
  for (const auto row : rows) {
    if (!row.empty() && row.front()) out.push_back(std::string(*row.front()));
  }
  return out;
}

Json tables_from_rows(DbEngine engine, const ResultRows& rows) {
  Json out = Json::array();
  for (const auto row : rows) {
    Json item = Json::object();
    if (engine_traits(engine).catalogue_rows == CatalogueRows::Mongo) {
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

Json columns_from_rows(DbEngine engine, const ResultRows& rows) {
  Json out = Json::array();
  for (const auto row : rows) {
    Json item = Json::object();
    const std::string name = cell_text(row, 0);
    item["name"] = name;
    item["dataType"] = cell_text(row, 1);
    if (engine_traits(engine).catalogue_rows == CatalogueRows::Mongo) {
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
