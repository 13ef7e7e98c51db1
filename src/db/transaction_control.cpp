#include "db/transaction_control.hpp"

#include <algorithm>
#include <vector>

#include "db/engines.hpp"
#include "i18n/translate.hpp"

namespace pallwyn::db {
namespace {

bool is_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$' || static_cast<unsigned char>(c) >= 0x80;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// The end of the quoted part or comment at i, or i when none starts there.
std::size_t skip_quoted_or_comment(std::string_view s, std::size_t i, const SplitRules& rules) {
  const char c = s[i];
  if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') {
    const auto end = s.find('\n', i);
    return end == std::string_view::npos ? s.size() : end;
  }
  if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
    const bool nests = rules.nested_comments;
    std::size_t depth = 1;
    std::size_t j = i + 2;
    while (j + 1 < s.size()) {
      if (s[j] == '*' && s[j + 1] == '/') {
        j += 2;
        if (--depth == 0) return j;
      } else if (nests && s[j] == '/' && s[j + 1] == '*') {
        j += 2;
        ++depth;
      } else {
        ++j;
      }
    }
    return s.size();
  }
  if (c == '\'' || c == '"' || c == '`' || c == '[') {
    const char close = c == '[' ? ']' : c;
    const bool backslash = c == '\'' && rules.e_strings && i > 0 && lower(s[i - 1]) == 'e';
    std::size_t j = i + 1;
    while (j < s.size()) {
      if (backslash && s[j] == '\\') {
        j += 2;
        continue;
      }
      if (s[j] == close) {
        if (j + 1 < s.size() && s[j + 1] == close && c != '[') {
          j += 2;
          continue;
        }
        return j + 1;
      }
      ++j;
    }
    return s.size();
  }
  return i;
}

// Lower-cased words outside quoted parts and comments; a quoted part is one word "\"".
std::vector<std::string> words_of(std::string_view s, const SplitRules& rules) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < s.size()) {
    if (const auto end = skip_quoted_or_comment(s, i, rules); end != i) {
      if (s[i] != '-' && s[i] != '/') out.emplace_back("\"");  // a comment is no word
      i = end;
      continue;
    }
    if (!is_word_char(s[i])) {
      ++i;
      continue;
    }
    std::string word;
    while (i < s.size() && is_word_char(s[i])) word += lower(s[i++]);
    out.push_back(std::move(word));
  }
  return out;
}

bool rolls_back_to_savepoint(const std::vector<std::string>& w) {
  std::size_t k = 1;
  if (k < w.size() && (w[k] == "work" || w[k] == "transaction")) ++k;
  return k < w.size() && w[k] == "to";
}

}  // namespace

bool controls_transaction(std::string_view statement, DbEngine engine) {
  const auto& traits = engine_traits(engine);
  const auto w = words_of(statement, traits.split);
  if (w.empty()) return false;
  const auto& first = w.front();
  const auto second = w.size() > 1 ? std::string_view(w[1]) : std::string_view();
  switch (traits.transaction_words) {
    case TransactionWords::Postgres:
      if (first == "rollback") return !rolls_back_to_savepoint(w);
      return first == "begin" || first == "commit" || first == "end" || first == "abort" ||
             (first == "start" && second == "transaction") ||
             (first == "prepare" && second == "transaction");
    case TransactionWords::Sqlite:
      if (first == "rollback") return !rolls_back_to_savepoint(w);
      return first == "begin" || first == "commit" || first == "end";
    case TransactionWords::SqlServer:
      // A module's body runs later, when it is called: its definition is the batch alone.
      if (first == "create" || first == "alter") {
        const auto module = std::find_if(w.begin() + 1, w.end(), [](const std::string& x) {
          return x == "procedure" || x == "proc" || x == "trigger" || x == "function";
        });
        if (module != w.end() && module - w.begin() <= 3) return false;
      }
      for (std::size_t k = 0; k < w.size(); ++k) {
        if (w[k] == "commit" || w[k] == "rollback") return true;
        if (w[k] == "begin" && k + 1 < w.size() &&
            (w[k + 1] == "tran" || w[k + 1] == "transaction" || w[k + 1] == "distributed"))
          return true;
      }
      return false;
    case TransactionWords::None:
      return false;
  }
  return false;
}

std::string transaction_control_refusal_text() {
  return tr(
      "no modo transação o script não pode ter comandos de transação (BEGIN, COMMIT, "
      "ROLLBACK…): tire-os do script ou desligue o modo transação");
}

}  // namespace pallwyn::db
