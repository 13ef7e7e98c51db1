#include "db/export_guard.hpp"

#include <bson/bson.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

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

struct BsonFree {
  void operator()(bson_t* b) const { bson_destroy(b); }
};

}  // namespace

std::string_view read_only_session_statement(DbEngine engine) {
  switch (engine) {
    case DbEngine::Postgres:
      return "SET default_transaction_read_only = on";
    case DbEngine::Mysql:
    case DbEngine::Mariadb:
      return "SET SESSION TRANSACTION READ ONLY";
    case DbEngine::SqlServer:
      return "SET NOCOUNT ON";
    case DbEngine::Sqlite:
      return "PRAGMA query_only = ON";
    case DbEngine::MongoDb:
      return "@@noop";
  }
  return "@@noop";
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
  const std::string_view text = trim_white_space(statement);
  if (text.starts_with("@@")) return {};
  // Listings as the shell writes them.
  const auto words = lower_words(text);
  const bool plain =
      text.find_first_not_of("abcdefghijklmnopqrstuvwxyz \t\r\n") == std::string_view::npos;
  if (plain && words.size() == 2 && words[0] == "show" &&
      (words[1] == "dbs" || words[1] == "databases" || words[1] == "collections" ||
       words[1] == "tables"))
    return {};
  if (!text.starts_with("{")) return fail(mongo_refusal());
  bson_error_t error;
  std::unique_ptr<bson_t, BsonFree> doc(
      bson_new_from_json(reinterpret_cast<const std::uint8_t*>(text.data()),
                         static_cast<ssize_t>(text.size()), &error));
  if (!doc) return fail(mongo_refusal());
  bson_iter_t it;
  if (!bson_iter_init(&it, doc.get()) || !bson_iter_next(&it)) return fail(mongo_refusal());
  const std::string_view first(bson_iter_key(&it), bson_iter_key_len(&it));
  if (std::find(kMongoReadingCommands.begin(), kMongoReadingCommands.end(), first) ==
      kMongoReadingCommands.end())
    return fail(mongo_refusal());
  // The parsed document's own text, where "\u0024out" and the like read as "$out".
  std::size_t length = 0;
  char* json = bson_as_relaxed_extended_json(doc.get(), &length);
  if (!json) return fail(mongo_refusal());
  const std::string_view form(json, length);
  const bool writes = form.find("\"$out\"") != std::string_view::npos ||
                      form.find("\"$merge\"") != std::string_view::npos;
  bson_free(json);
  if (writes) return fail(mongo_refusal());
  return {};
}

VoidResult export_guard(DbEngine engine, std::string_view statement) {
  if (engine == DbEngine::SqlServer) return sqlserver_export_guard(statement);
  if (engine == DbEngine::MongoDb) return mongo_export_guard(statement);
  return {};
}

}  // namespace pallwyn::db
