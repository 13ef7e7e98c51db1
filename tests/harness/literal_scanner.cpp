#include "harness/literal_scanner.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>

#include "text/utf8.hpp"

namespace pallwyn::test {
namespace {

bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
std::uint32_t hex_value(char c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint32_t>(c - '0');
  return static_cast<std::uint32_t>(std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
}
bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
// Reads up to `max` hex digits at `i`; returns the value and moves `i` past them.
std::optional<std::uint32_t> read_hex(std::string_view s, std::size_t& i, std::size_t min,
                                      std::size_t max) {
  std::uint32_t v = 0;
  std::size_t n = 0;
  while (n < max && i < s.size() && is_hex(s[i])) {
    v = v * 16 + hex_value(s[i]);
    ++i;
    ++n;
  }
  if (n < min) return std::nullopt;
  return v;
}

// Counts the newlines of s[from, to) into `line`.
void count_lines(std::string_view s, std::size_t from, std::size_t to, int& line) {
  line += static_cast<int>(std::count(s.begin() + from, s.begin() + to, '\n'));
}

// ---- C++ --------------------------------------------------------------------------------

struct Literal {
  std::string text;
  std::size_t end = 0;  // one past the closing quote
};

bool is_cpp_string_prefix(std::string_view p) {
  static const std::set<std::string_view> kPrefixes = {"",  "u8",  "u",  "U",  "L",
                                                       "R", "u8R", "uR", "UR", "LR"};
  return kPrefixes.contains(p);
}

// A string literal starting at `i` (its prefix included), decoded.
std::optional<Literal> cpp_literal(std::string_view s, std::size_t i) {
  std::size_t q = i;
  while (q < s.size() && q - i <= 3 && std::isalnum(static_cast<unsigned char>(s[q]))) ++q;
  if (q >= s.size() || s[q] != '"') return std::nullopt;
  const auto prefix = s.substr(i, q - i);
  if (!is_cpp_string_prefix(prefix)) return std::nullopt;
  if (!prefix.empty() && prefix.back() == 'R') {
    const auto open = s.find('(', q + 1);
    if (open == std::string_view::npos || open - q - 1 > 16) return std::nullopt;
    const std::string close = ")" + std::string(s.substr(q + 1, open - q - 1)) + "\"";
    const auto end = s.find(close, open + 1);
    if (end == std::string_view::npos) return std::nullopt;
    return Literal{std::string(s.substr(open + 1, end - open - 1)), end + close.size()};
  }
  std::string out;
  std::size_t j = q + 1;
  while (j < s.size()) {
    const char c = s[j];
    if (c == '"') return Literal{out, j + 1};
    if (c == '\n') return std::nullopt;
    if (c != '\\') {
      out += c;
      ++j;
      continue;
    }
    if (++j >= s.size()) return std::nullopt;
    const char e = s[j++];
    switch (e) {
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case 'r':
        out += '\r';
        break;
      case 'a':
        out += '\a';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'v':
        out += '\v';
        break;
      case 'x': {
        auto v = read_hex(s, j, 1, 8);
        if (!v) return std::nullopt;
        out += static_cast<char>(*v & 0xFF);
        break;
      }
      case 'u':
      case 'U': {
        const std::size_t digits = e == 'u' ? 4 : 8;
        auto v = read_hex(s, j, digits, digits);
        if (!v) return std::nullopt;
        append_utf8(out, *v);
        break;
      }
      default:
        if (e >= '0' && e <= '7') {
          unsigned v = static_cast<unsigned>(e - '0');
          for (int k = 0; k < 2 && j < s.size() && s[j] >= '0' && s[j] <= '7'; ++k) {
            v = v * 8 + static_cast<unsigned>(s[j++] - '0');
          }
          out += static_cast<char>(v & 0xFF);
        } else {
          out += e;  // \" \' \\ \?
        }
    }
  }
  return std::nullopt;
}

// After a call's name at `i`: one or more adjacent literals as the whole first argument.
std::optional<std::string> cpp_first_literal_argument(std::string_view s, std::size_t i) {
  while (i < s.size() && is_space(s[i])) ++i;
  if (i >= s.size() || s[i] != '(') return std::nullopt;
  ++i;
  std::string text;
  bool any = false;
  while (true) {
    while (i < s.size() && is_space(s[i])) ++i;
    auto lit = cpp_literal(s, i);
    if (!lit) break;
    text += lit->text;
    any = true;
    i = lit->end;
  }
  if (!any || i >= s.size() || (s[i] != ',' && s[i] != ')')) return std::nullopt;
  return text;
}

// ---- TypeScript -------------------------------------------------------------------------

// A '...' or "..." string at `i`, decoded. Strings end at the line; an unterminated one is
// no string (JSX text such as an apostrophe), so scanning resumes after the quote.
std::optional<Literal> js_string(std::string_view s, std::size_t i) {
  const char quote = s[i];
  std::string out;
  std::optional<std::uint32_t> high;  // pending UTF-16 high surrogate
  auto flush_high = [&] {
    if (high) append_utf8(out, *high);
    high.reset();
  };
  auto push_cp = [&](std::uint32_t cp) {
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      flush_high();
      high = cp;
      return;
    }
    if (cp >= 0xDC00 && cp <= 0xDFFF && high) {
      cp = 0x10000 + ((*high - 0xD800) << 10) + (cp - 0xDC00);
      high.reset();
    }
    flush_high();
    append_utf8(out, cp);
  };
  std::size_t j = i + 1;
  while (j < s.size()) {
    const char c = s[j];
    if (c == quote && quote != '`') {
      flush_high();
      return Literal{out, j + 1};
    }
    if (c == '`' && quote == '`') {
      flush_high();
      return Literal{out, j + 1};
    }
    if (quote == '`' && c == '$' && j + 1 < s.size() && s[j + 1] == '{') return std::nullopt;
    if (c == '\n' && quote != '`') return std::nullopt;
    if (c != '\\') {
      flush_high();
      out += c;
      ++j;
      continue;
    }
    if (++j >= s.size()) return std::nullopt;
    const char e = s[j++];
    switch (e) {
      case 'n':
        push_cp('\n');
        break;
      case 't':
        push_cp('\t');
        break;
      case 'r':
        push_cp('\r');
        break;
      case 'b':
        push_cp('\b');
        break;
      case 'f':
        push_cp('\f');
        break;
      case 'v':
        push_cp('\v');
        break;
      case '0':
        push_cp(0);
        break;
      case '\r':
        if (j < s.size() && s[j] == '\n') ++j;
        break;
      case '\n':
        break;  // line continuation
      case 'x': {
        auto v = read_hex(s, j, 2, 2);
        if (!v) return std::nullopt;
        push_cp(*v);
        break;
      }
      case 'u': {
        std::optional<std::uint32_t> v;
        if (j < s.size() && s[j] == '{') {
          ++j;
          v = read_hex(s, j, 1, 6);
          if (!v || j >= s.size() || s[j] != '}') return std::nullopt;
          ++j;
        } else {
          v = read_hex(s, j, 4, 4);
        }
        if (!v) return std::nullopt;
        push_cp(*v);
        break;
      }
      default:
        flush_high();
        out += e;  // \' \" \\ \` \$ and any other escaped character
    }
  }
  return std::nullopt;
}

class TsScanner {
 public:
  TsScanner(std::string_view s, const std::set<std::string_view>& names) : s_(s), names_(names) {}

  std::vector<FoundLiteral> run() {
    code(false);
    return std::move(found_);
  }

 private:
  // Whether a '/' here starts a regular expression rather than dividing.
  enum class Prev { Start, Value, Operator, NoRegex };

  void skip_to(std::size_t to) {
    to = std::min(to, s_.size());
    count_lines(s_, i_, to, line_);
    i_ = to;
  }

  // Code until the end, or (inside a template's ${...}) until its closing brace.
  void code(bool in_template) {
    int depth = 0;
    Prev prev = Prev::Start;
    while (i_ < s_.size()) {
      const char c = s_[i_];
      const char next = i_ + 1 < s_.size() ? s_[i_ + 1] : '\0';
      if (is_space(c)) {
        skip_to(i_ + 1);
      } else if (c == '/' && next == '/') {
        skip_to(s_.find('\n', i_));
      } else if (c == '/' && next == '*') {
        const auto end = s_.find("*/", i_ + 2);
        skip_to(end == std::string_view::npos ? s_.size() : end + 2);
      } else if (c == '"' || c == '\'') {
        auto lit = js_string(s_, i_);
        skip_to(lit ? lit->end : i_ + 1);
        prev = Prev::Value;
      } else if (c == '`') {
        template_literal();
        prev = Prev::Value;
      } else if (c == '/') {
        if (prev == Prev::Start || prev == Prev::Operator) {
          regex();
          prev = Prev::Value;
        } else {
          skip_to(i_ + 1);
          prev = Prev::Operator;
        }
      } else if (c == '{') {
        ++depth;
        skip_to(i_ + 1);
        prev = Prev::Operator;
      } else if (c == '}') {
        skip_to(i_ + 1);
        if (in_template && depth == 0) return;
        --depth;
        prev = Prev::Value;
      } else if (std::isdigit(static_cast<unsigned char>(c))) {
        std::size_t j = i_;
        while (j < s_.size() && (is_identifier_char(s_[j]) || s_[j] == '.')) ++j;
        skip_to(j);
        prev = Prev::Value;
      } else if (is_identifier_char(c)) {
        std::size_t j = i_;
        while (j < s_.size() && is_identifier_char(s_[j])) ++j;
        const auto word = s_.substr(i_, j - i_);
        if (names_.contains(word)) {
          if (auto text = first_literal_argument(j)) found_.push_back({*text, line_});
        }
        static const std::set<std::string_view> kBeforeExpression = {
            "return", "typeof", "case",       "in",    "of",    "new",  "delete",
            "void",   "throw",  "instanceof", "yield", "await", "else", "do"};
        prev = kBeforeExpression.contains(word) ? Prev::Operator : Prev::Value;
        skip_to(j);
      } else {
        // "=>" may be followed by a regex; "<" and ">" are most likely JSX tags.
        if (c == ')' || c == ']') {
          prev = Prev::Value;
        } else if (c == '>' && i_ > 0 && s_[i_ - 1] == '=') {
          prev = Prev::Operator;
        } else if (c == '<' || c == '>') {
          prev = Prev::NoRegex;
        } else {
          prev = Prev::Operator;
        }
        skip_to(i_ + 1);
      }
    }
  }

  void template_literal() {
    skip_to(i_ + 1);
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if (c == '\\') {
        skip_to(i_ + 2);
      } else if (c == '`') {
        skip_to(i_ + 1);
        return;
      } else if (c == '$' && i_ + 1 < s_.size() && s_[i_ + 1] == '{') {
        skip_to(i_ + 2);
        code(true);
      } else {
        skip_to(i_ + 1);
      }
    }
  }

  // A regular expression literal; one that does not end on its line was a division.
  void regex() {
    std::size_t j = i_ + 1;
    bool in_class = false;
    while (j < s_.size() && s_[j] != '\n') {
      const char c = s_[j];
      if (c == '\\') {
        j += 2;
        continue;
      }
      if (c == '[') in_class = true;
      if (c == ']') in_class = false;
      if (c == '/' && !in_class) {
        ++j;
        while (j < s_.size() && is_identifier_char(s_[j])) ++j;
        skip_to(j);
        return;
      }
      ++j;
    }
    skip_to(i_ + 1);
  }

  std::optional<std::string> first_literal_argument(std::size_t j) const {
    while (j < s_.size() && is_space(s_[j])) ++j;
    if (j >= s_.size() || s_[j] != '(') return std::nullopt;
    ++j;
    while (j < s_.size() && is_space(s_[j])) ++j;
    if (j >= s_.size() || (s_[j] != '"' && s_[j] != '\'' && s_[j] != '`')) return std::nullopt;
    auto lit = js_string(s_, j);
    if (!lit) return std::nullopt;
    j = lit->end;
    while (j < s_.size() && is_space(s_[j])) ++j;
    if (j >= s_.size() || (s_[j] != ',' && s_[j] != ')')) return std::nullopt;
    return lit->text;
  }

  std::string_view s_;
  const std::set<std::string_view>& names_;
  std::size_t i_ = 0;
  int line_ = 1;
  std::vector<FoundLiteral> found_;
};

}  // namespace

bool is_identifier_char(char c) {
  auto u = static_cast<unsigned char>(c);
  return std::isalnum(u) || c == '_' || c == '$' || u >= 0x80;
}

std::vector<FoundLiteral> scan_cpp_calls(std::string_view s,
                                         const std::set<std::string_view>& names) {
  std::vector<FoundLiteral> found;
  int line = 1;
  std::size_t i = 0;
  auto skip_to = [&](std::size_t to) {
    count_lines(s, i, std::min(to, s.size()), line);
    i = std::min(to, s.size());
  };
  while (i < s.size()) {
    const char c = s[i];
    const char next = i + 1 < s.size() ? s[i + 1] : '\0';
    if (c == '/' && next == '/') {
      skip_to(s.find('\n', i));
    } else if (c == '/' && next == '*') {
      const auto end = s.find("*/", i + 2);
      skip_to(end == std::string_view::npos ? s.size() : end + 2);
    } else if (c == '"') {
      auto lit = cpp_literal(s, i);
      skip_to(lit ? lit->end : i + 1);
    } else if (c == '\'') {
      std::size_t j = i + 1;
      while (j < s.size() && s[j] != '\'' && s[j] != '\n') j += s[j] == '\\' ? 2 : 1;
      skip_to(j + 1);
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      // numbers, digit separators (1'000) included
      std::size_t j = i;
      while (j < s.size() && (is_identifier_char(s[j]) || s[j] == '.' || s[j] == '\'')) ++j;
      skip_to(j);
    } else if (is_identifier_char(c)) {
      std::size_t j = i;
      while (j < s.size() && is_identifier_char(s[j])) ++j;
      const auto word = s.substr(i, j - i);
      if (j < s.size() && s[j] == '"' && is_cpp_string_prefix(word)) {
        auto lit = cpp_literal(s, i);
        skip_to(lit ? lit->end : j + 1);
        continue;
      }
      if (names.contains(word)) {
        if (auto text = cpp_first_literal_argument(s, j)) found.push_back({*text, line});
      }
      skip_to(j);
    } else {
      skip_to(i + 1);
    }
  }
  return found;
}

std::vector<FoundLiteral> scan_ts_calls(std::string_view s,
                                        const std::set<std::string_view>& names) {
  return TsScanner(s, names).run();
}

}  // namespace pallwyn::test
