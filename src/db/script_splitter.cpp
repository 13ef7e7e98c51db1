#include "db/script_splitter.hpp"

#include "i18n/translate.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace pallwyn::db {
namespace {

constexpr std::size_t kSummaryChars = 120;

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool starts_with_ascii_ci(std::string_view text, std::string_view word) {
  if (text.size() < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (ascii_lower(text[i]) != word[i]) return false;
  }
  return true;
}

bool is_tag_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// A dollar quote's tag as PostgreSQL reads it: a letter, "_" or non-ASCII byte first (so "$1$"
// is a parameter and a "$"), then digits too.
bool is_tag_start(char c) {
  return (is_tag_char(c) && !(c >= '0' && c <= '9')) || static_cast<unsigned char>(c) >= 0x80;
}
bool is_tag_continue(char c) { return is_tag_char(c) || static_cast<unsigned char>(c) >= 0x80; }

// "GO", or "GO" with one space and only digits after it (the count, which is not used).
bool is_go_line(std::string_view trimmed) {
  if (trimmed.size() < 2 || ascii_lower(trimmed[0]) != 'g' || ascii_lower(trimmed[1]) != 'o')
    return false;
  if (trimmed.size() == 2) return true;
  if (trimmed[2] != ' ') return false;
  const auto count = trim_white_space(trimmed.substr(3));
  return count.find_first_not_of("0123456789") == std::string_view::npos;
}

std::size_t count_lines(std::string_view span) {
  std::size_t n = 0;
  for (char c : span) n += c == '\n';
  return n;
}

std::string normalised_line_ends(std::string_view script) {
  std::string out;
  out.reserve(script.size());
  for (std::size_t i = 0; i < script.size(); ++i) {
    if (script[i] == '\r') {
      out += '\n';
      if (i + 1 < script.size() && script[i + 1] == '\n') ++i;
    } else {
      out += script[i];
    }
  }
  return out;
}

// Letters, digits, "_", "$" and every non-ASCII byte: what SQLite and PostgreSQL read as part of
// a word.
bool is_word_byte(char c) {
  return is_tag_char(c) || c == '$' || static_cast<unsigned char>(c) >= 0x80;
}

bool equals_ascii_ci(std::string_view text, std::string_view word) {
  return text.size() == word.size() && starts_with_ascii_ci(text, word);
}

// Where a SQLite statement may end, by the state machine of sqlite3_complete: a CREATE TRIGGER
// (after an optional EXPLAIN, TEMP or TEMPORARY) ends only at a semicolon that follows "; END".
class SqliteStatementEnd {
 public:
  enum Token { kSemi, kOther, kExplain, kCreate, kTemp, kTrigger, kEnd };

  static Token classify(std::string_view word) {
    if (equals_ascii_ci(word, "explain")) return kExplain;
    if (equals_ascii_ci(word, "create")) return kCreate;
    if (equals_ascii_ci(word, "temp") || equals_ascii_ci(word, "temporary")) return kTemp;
    if (equals_ascii_ci(word, "trigger")) return kTrigger;
    if (equals_ascii_ci(word, "end")) return kEnd;
    return kOther;
  }

  // True when a semicolon read now ends the statement.
  bool feed(Token t) {
    state_ = kNext[state_][t];
    return state_ == kStart;
  }

 private:
  enum State { kStart, kNormal, kExplained, kCreated, kInTrigger, kTriggerSemi, kTriggerEnd };
  static constexpr int kNext[7][7] = {
      //  SEMI         OTHER        EXPLAIN     CREATE     TEMP         TRIGGER      END
      {kStart, kNormal, kExplained, kCreated, kNormal, kNormal, kNormal},  // start
      {kStart, kNormal, kNormal, kNormal, kNormal, kNormal, kNormal},      // normal
      {kStart, kExplained, kNormal, kCreated, kNormal, kNormal, kNormal},  // explain
      {kStart, kNormal, kNormal, kNormal, kCreated, kInTrigger, kNormal},  // create
      {kTriggerSemi, kInTrigger, kInTrigger, kInTrigger, kInTrigger, kInTrigger, kInTrigger},
      {kTriggerSemi, kInTrigger, kInTrigger, kInTrigger, kInTrigger, kInTrigger, kTriggerEnd},
      {kStart, kInTrigger, kInTrigger, kInTrigger, kInTrigger, kInTrigger, kInTrigger},
  };
  int state_ = kStart;
};

class Splitter {
 public:
  Splitter(std::string_view text, const SplitRules& rules, SplitOptions options)
      : s_(text), rules_(rules), options_(options) {}

  std::vector<ScriptStatement> run() {
    while (pos_ < s_.size()) {
      if (at_line_start_) {
        at_line_start_ = false;
        if (line_command()) continue;
      }
      step();
    }
    end_statement(false);
    return std::move(out_);
  }

 private:
  // A DELIMITER, GO or psql meta-command line, consumed whole.
  bool line_command() {
    if (!rules_.go_lines && has_content_) return false;
    const auto end = line_end(pos_);
    const auto trimmed = trim_white_space(s_.substr(pos_, end - pos_));
    bool consumed = false;
    if (rules_.delimiter_lines && starts_with_ascii_ci(trimmed, "delimiter") &&
        white_space_length(trimmed.substr(9)) > 0) {
      const auto rest = trim_white_space(trimmed.substr(9));
      if (!rest.empty()) delimiter_ = std::string(rest);
      consumed = true;
    } else if (rules_.go_lines && is_go_line(trimmed)) {
      end_statement(false);
      consumed = true;
    } else if (rules_.meta_command_lines && trimmed.starts_with('\\')) {
      consumed = true;
    }
    if (!consumed) return false;
    pos_ = end;
    if (pos_ < s_.size()) {
      ++pos_;
      ++line_;
    }
    at_line_start_ = true;
    return true;
  }

  void step() {
    const char c = s_[pos_];
    if (c == '\n') {
      if (has_content_) buffer_ += '\n';
      ++line_;
      ++pos_;
      at_line_start_ = true;
      return;
    }
    if (starts_line_comment()) {
      const auto end = line_end(pos_);
      if (has_content_) buffer_.append(s_.substr(pos_, end - pos_));
      pos_ = end;
      return;
    }
    if (s_.compare(pos_, 2, "/*") == 0) {
      const auto stop = block_comment_end();
      const auto span = s_.substr(pos_, stop - pos_);
      const bool executable = pos_ + 2 < s_.size() && s_[pos_ + 2] == '!';
      if (executable) start();
      if (has_content_) buffer_.append(span);
      line_ += count_lines(span);
      pos_ = stop;
      return;
    }
    if (s_.compare(pos_, delimiter_.size(), delimiter_) == 0) {
      if (rules_.trigger_bodies && !sqlite_end_.feed(SqliteStatementEnd::kSemi)) {
        buffer_.append(delimiter_);  // inside a trigger's body
        pos_ += delimiter_.size();
        return;
      }
      pos_ += delimiter_.size();
      end_statement(true);
      return;
    }
    const bool sqlite = rules_.trigger_bodies;
    if (c == '\'' || c == '"' || (c == '`' && rules_.backtick_names) ||
        (c == '[' && rules_.bracket_names)) {
      if (sqlite) sqlite_end_.feed(SqliteStatementEnd::kOther);
      quoted(c == '[' ? ']' : c, c != '[' || rules_.doubled_brackets);
      return;
    }
    if (c == '$' && rules_.dollar_quotes && !continues_word() && dollar_quoted()) return;
    if (const auto ws = white_space_length(s_.substr(pos_)); ws > 0) {
      if (has_content_) buffer_.append(s_.substr(pos_, ws));
      pos_ += ws;
      return;
    }
    start();
    if (sqlite && is_word_byte(c)) {
      auto end = pos_;
      while (end < s_.size() && is_word_byte(s_[end])) ++end;
      const auto word = s_.substr(pos_, end - pos_);
      sqlite_end_.feed(SqliteStatementEnd::classify(word));
      buffer_.append(word);
      pos_ = end;
      return;
    }
    if (sqlite) sqlite_end_.feed(SqliteStatementEnd::kOther);
    const auto length = decode_utf8_at(s_, pos_).length;
    buffer_.append(s_.substr(pos_, length));
    pos_ += length;
    plain_end_ = pos_;
  }

  // Right after a plain word character: a "$" there continues a name ("a$b$c") or a number
  // and opens no dollar quote.
  bool continues_word() const {
    return pos_ > 0 && plain_end_ == pos_ && is_word_byte(s_[pos_ - 1]);
  }

  // Past the "*/" that closes the comment at pos_, or the end of the text. PostgreSQL's and SQL
  // Server's comments nest: each "/*" inside needs its own "*/".
  std::size_t block_comment_end() const {
    const bool nests = rules_.nested_comments;
    std::size_t depth = 1;
    std::size_t i = pos_ + 2;
    while (i + 1 < s_.size()) {
      if (s_[i] == '*' && s_[i + 1] == '/') {
        i += 2;
        if (--depth == 0) return i;
      } else if (nests && s_[i] == '/' && s_[i + 1] == '*') {
        i += 2;
        ++depth;
      } else {
        ++i;
      }
    }
    return s_.size();
  }

  // A backslash escapes the next character: MySQL's quoted texts, PostgreSQL's E'…' strings and,
  // with standard_conforming_strings off, all of its '…' strings.
  bool takes_backslash_escapes(char open) const {
    if (rules_.backslash_quotes) return open == '\'' || open == '"';
    if (!rules_.e_strings || open != '\'') return false;
    if (options_.backslash_strings) return true;
    return pos_ >= 1 && (s_[pos_ - 1] == 'E' || s_[pos_ - 1] == 'e') &&
           (pos_ < 2 || !is_word_byte(s_[pos_ - 2]));
  }

  bool starts_line_comment() const {
    const std::string_view rest = s_.substr(pos_);
    if (rules_.slash_comments) return rest.starts_with("//");
    if (rest.starts_with("--")) {
      if (!rules_.spaced_dash_comments || rest.size() == 2) return true;
      // MySQL: "--1" is minus minus one.
      const auto next = static_cast<unsigned char>(rest[2]);
      return next <= 0x20 || next == 0x7f;
    }
    return rules_.hash_comments && rest.starts_with('#');
  }

  // From the opening character to the closing one, or to the end of the script.
  void quoted(char close, bool doubled_escapes) {
    const bool backslash = takes_backslash_escapes(s_[pos_]);
    std::size_t i = pos_ + 1;
    while (i < s_.size()) {
      const char ch = s_[i];
      if (backslash && ch == '\\') {
        i += 2;
        continue;
      }
      if (ch == close) {
        if (doubled_escapes && i + 1 < s_.size() && s_[i + 1] == close) {
          i += 2;
          continue;
        }
        ++i;
        break;
      }
      ++i;
    }
    i = std::min(i, s_.size());
    append_span(pos_, i);
  }

  // "$tag$ ... $tag$"; false when the dollar sign opens no tag.
  bool dollar_quoted() {
    std::size_t j = pos_ + 1;
    if (j < s_.size() && is_tag_start(s_[j])) {
      while (j < s_.size() && is_tag_continue(s_[j])) ++j;
    }
    if (j >= s_.size() || s_[j] != '$') return false;
    const auto tag = s_.substr(pos_, j + 1 - pos_);
    const auto close = s_.find(tag, j + 1);
    append_span(pos_, close == std::string_view::npos ? s_.size() : close + tag.size());
    return true;
  }

  void append_span(std::size_t from, std::size_t to) {
    start();
    const auto span = s_.substr(from, to - from);
    buffer_.append(span);
    line_ += count_lines(span);
    pos_ = to;
  }

  void start() {
    if (has_content_) return;
    has_content_ = true;
    start_line_ = line_;
  }

  void end_statement(bool at_delimiter) {
    if (has_content_) {
      const auto text = trim_white_space(buffer_);
      if (!text.empty()) out_.push_back({std::string(text), std::nullopt, start_line_});
    }
    buffer_.clear();
    has_content_ = false;
    if (at_delimiter && rules_.copy_data_blocks && !out_.empty()) refuse_copy(out_.back());
  }

  void refuse_copy(ScriptStatement& last) {
    if (last.refusal) return;
    std::string lower;
    lower.reserve(last.text.size());
    for (char c : last.text) lower += ascii_lower(c);
    if (!lower.starts_with("copy ") || lower.find("from stdin") == std::string::npos) return;
    last.refusal = copy_refusal_text();
    // The data block: from right after the delimiter, up to and including a line "\.".
    while (pos_ < s_.size()) {
      const auto end = line_end(pos_);
      const auto data_line = s_.substr(pos_, end - pos_);
      pos_ = end;
      if (pos_ < s_.size()) {
        ++pos_;
        ++line_;
      }
      if (data_line == "\\.") break;
    }
    at_line_start_ = true;
  }

  std::size_t line_end(std::size_t from) const {
    const auto end = s_.find('\n', from);
    return end == std::string_view::npos ? s_.size() : end;
  }

  std::string_view s_;
  const SplitRules& rules_;
  SplitOptions options_;
  SqliteStatementEnd sqlite_end_;
  std::vector<ScriptStatement> out_;
  std::string delimiter_ = ";";
  std::string buffer_;
  bool has_content_ = false;
  bool at_line_start_ = true;
  std::size_t pos_ = 0;
  std::size_t line_ = 1;
  std::size_t start_line_ = 1;
  std::size_t plain_end_ = 0;  // past the last character appended as plain text
};

}  // namespace

std::string copy_refusal_text() {
  return tr("COPY … FROM stdin (dados do pg_dump) não é executado por aqui: use INSERT ou o psql");
}

std::vector<ScriptStatement> split_sql_script(std::string_view script, const SplitRules& rules,
                                              SplitOptions options) {
  const std::string text = normalised_line_ends(script);
  return Splitter(text, rules, options).run();
}

std::string statement_summary(std::string_view text) {
  std::string out;
  out.reserve(std::min(text.size(), kSummaryChars * 4));
  bool pending_space = false;
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (const auto ws = white_space_length(text.substr(i)); ws > 0) {
      pending_space = !out.empty();
      i += ws;
      continue;
    }
    if (pending_space) {
      if (chars == kSummaryChars) return out + "…";
      out += ' ';
      ++chars;
      pending_space = false;
    }
    if (chars == kSummaryChars) return out + "…";
    const auto ch = decode_utf8_at(text, i);
    out.append(text.substr(i, ch.length));
    ++chars;
    i += ch.length;
  }
  return out;
}

}  // namespace pallwyn::db
