#include "db/export_guard.hpp"

#include <algorithm>
#include <array>
#include <type_traits>
#include <variant>
#include <vector>

#include "db/engines.hpp"
#include "db/mongo_shell_command.hpp"
#include "i18n/translate.hpp"
#include "text/unicode.hpp"

namespace pallwyn::db {
namespace {

constexpr std::array<std::string_view, 25> kSqlServerWritingWords = {
    "insert",     "update",         "delete",      "merge",        "drop",  "alter",  "truncate",
    "create",     "exec",           "execute",     "into",         "grant", "revoke", "deny",
    "backup",     "restore",        "shutdown",    "dbcc",         "kill",  "use",    "bulk",
    "openrowset", "opendatasource", "xp_cmdshell", "sp_executesql"};

constexpr std::array<std::string_view, 8> kMongoReadingCommands = {
    "find", "count",     "distinct",      "aggregate",
    "ping", "buildInfo", "listDatabases", "listCollections"};

constexpr std::array<std::string_view, 7> kMongoReadingMethods = {
    "find",    "findOne", "aggregate", "count", "countDocuments", "estimatedDocumentCount",
    "distinct"};

template <std::size_t N>
bool is_one_of(const std::array<std::string_view, N>& words, std::string_view word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

// An aggregation stage that writes ("$out", "$merge"), at any depth.
bool names_a_writing_stage(const Json& value) {
  if (value.is_object()) {
    for (const auto& [key, member] : value.items()) {
      if (key == "$out" || key == "$merge" || names_a_writing_stage(member)) return true;
    }
  } else if (value.is_array()) {
    return std::any_of(value.begin(), value.end(), names_a_writing_stage);
  }
  return false;
}

bool is_reading_command_document(const Json& document) {
  return document.is_object() && !document.empty() &&
         is_one_of(kMongoReadingCommands, document.begin().key()) &&
         !names_a_writing_stage(document);
}

AppError sqlserver_refusal() {
  return AppError::msg(
      tr("no SQL Server a exportação só aceita consultas de leitura (SELECT/WITH, sem INSERT, "
         "UPDATE, DELETE, INTO, EXEC…)"));
}

AppError mongo_refusal() {
  return AppError::msg(
      tr("no MongoDB a exportação só aceita consultas de leitura (find, aggregate sem "
         "$out/$merge, countDocuments, distinct)"));
}

bool is_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Quoted parts become " x " and comments one space. A doubled closing character stays inside
// its part ("]]" in a bracketed name too), as the server reads it.
std::string without_quotes_and_comments(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c == '\'' || c == '"' || c == '[') {
      const char close = c == '[' ? ']' : c;
      std::size_t j = i + 1;
      for (;;) {
        j = s.find(close, j);
        if (j == std::string_view::npos) break;
        if (j + 1 < s.size() && s[j + 1] == close) {
          j += 2;
          continue;
        }
        break;
      }
      out += " x ";
      i = j == std::string_view::npos ? s.size() : j + 1;
    } else if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') {
      const auto end = s.find('\n', i + 2);
      out += ' ';
      i = end == std::string_view::npos ? s.size() : end;
    } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      const auto end = s.find("*/", i + 2);
      out += ' ';
      i = end == std::string_view::npos ? s.size() : end + 2;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

// Runs of ASCII letters, digits and "_", lower-cased. Any other character (non-ASCII ones
// included) separates words: a split too many can only refuse more.
std::vector<std::string> lower_words(std::string_view s) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < s.size()) {
    if (!is_word_char(s[i])) {
      ++i;
      continue;
    }
    std::string word;
    while (i < s.size() && is_word_char(s[i])) {
      const char c = s[i++];
      word += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    }
    words.push_back(std::move(word));
  }
  return words;
}

bool is_writing_word(std::string_view word) {
  if (std::find(kSqlServerWritingWords.begin(), kSqlServerWritingWords.end(), word) !=
      kSqlServerWritingWords.end())
    return true;
  // A number runs into the next word without a space ("1into", "0xinto"): look inside it too.
  if (!word.empty() && word[0] >= '0' && word[0] <= '9') {
    for (std::size_t k = 1; k < word.size(); ++k) {
      if (std::find(kSqlServerWritingWords.begin(), kSqlServerWritingWords.end(), word.substr(k)) !=
          kSqlServerWritingWords.end())
        return true;
    }
  }
  return false;
}

}  // namespace

std::string_view read_only_session_statement(DbEngine engine) {
  return engine_traits(engine).read_only_session;
}

VoidResult sqlserver_export_guard(std::string_view statement) {
  const auto words = lower_words(without_quotes_and_comments(statement));
  if (words.empty() || (words.front() != "select" && words.front() != "with"))
    return fail(sqlserver_refusal());
  for (const auto& w : words) {
    if (is_writing_word(w)) return fail(sqlserver_refusal());
  }
  return {};
}

VoidResult mongo_export_guard(std::string_view statement) {
  // The statement as the tab will run it, so no spelling of a write reads differently here.
  auto command = parse_mongo_command(statement);
  if (!command) return fail(mongo_refusal());
  const bool reads = std::visit(
      [](const auto& c) {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, MongoInternal>) {
          return true;
        } else if constexpr (std::is_same_v<T, MongoCommandDocument>) {
          return is_reading_command_document(c.document);
        } else if constexpr (std::is_same_v<T, MongoDatabaseCall>) {
          return c.method == "getCollectionNames" ||
                 (c.method == "runCommand" && c.args.size() == 1 &&
                  is_reading_command_document(c.args.front()));
        } else {
          return is_one_of(kMongoReadingMethods, c.method) &&
                 std::none_of(c.args.begin(), c.args.end(), names_a_writing_stage);
        }
      },
      *command);
  if (!reads) return fail(mongo_refusal());
  return {};
}

VoidResult export_guard(DbEngine engine, std::string_view statement) {
  const auto guard = engine_traits(engine).export_guard;
  if (!guard) return {};
  return guard(statement);
}

}  // namespace pallwyn::db
