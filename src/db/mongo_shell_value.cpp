#include "db/mongo_shell_value.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace pallwyn::db {
namespace {

using Kind = MongoParseErrorKind;
using Parsed = std::expected<Json, MongoParseError>;
// ordered_json's object is a vector of members underneath.
using Members = std::vector<std::pair<const std::string, Json>>;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_identifier_char(char c) { return is_letter(c) || is_digit(c) || c == '_' || c == '$'; }

int hex_value(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

// Entering a nested level; the guard gives it back.
class Nesting {
 public:
  explicit Nesting(ShellState& s) : s_(s) { ++s_.depth; }
  ~Nesting() { --s_.depth; }
  Nesting(const Nesting&) = delete;
  Nesting& operator=(const Nesting&) = delete;
  bool too_deep() const { return s_.depth > kMaxMongoNesting; }

 private:
  ShellState& s_;
};

// The whole token must be a JSON number: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool is_json_number(std::string_view t, bool& integral) {
  std::size_t i = 0;
  if (i < t.size() && t[i] == '-') ++i;
  if (i >= t.size() || !is_digit(t[i])) return false;
  if (t[i] == '0') {
    ++i;
  } else {
    while (i < t.size() && is_digit(t[i])) ++i;
  }
  integral = true;
  if (i < t.size() && t[i] == '.') {
    integral = false;
    ++i;
    if (i >= t.size() || !is_digit(t[i])) return false;
    while (i < t.size() && is_digit(t[i])) ++i;
  }
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    integral = false;
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (i >= t.size() || !is_digit(t[i])) return false;
    while (i < t.size() && is_digit(t[i])) ++i;
  }
  return i == t.size();
}

// A double beyond the range of doubles: infinity when too large, zero when too small.
double out_of_range_double(std::string_view t) {
  const bool negative = t.starts_with('-');
  const std::string_view body = negative ? t.substr(1) : t;
  const auto e = body.find_first_of("eE");
  const std::string_view mantissa = body.substr(0, e);
  std::int64_t exponent = 0;
  if (e != std::string_view::npos) {
    std::string_view digits = body.substr(e + 1);
    const bool minus = digits.starts_with('-');
    if (digits.starts_with('+') || minus) digits.remove_prefix(1);
    // Saturate: anything this large is far past the range either way.
    for (char c : digits) exponent = std::min<std::int64_t>(exponent * 10 + (c - '0'), 1'000'000);
    if (minus) exponent = -exponent;
  }
  const auto point = mantissa.find('.');
  const std::string_view whole = mantissa.substr(0, point);
  const bool large = whole != "0" && static_cast<std::int64_t>(whole.size()) + exponent > 0;
  const double magnitude = large ? std::numeric_limits<double>::infinity() : 0.0;
  return negative ? -magnitude : magnitude;
}

Parsed read_number(ShellState& s) {
  const std::size_t start = s.pos;
  ++s.pos;
  while (!s.at_end()) {
    const char c = s.peek();
    if (!is_digit(c) && c != '+' && c != '-' && c != '.' && c != 'e' && c != 'E') break;
    ++s.pos;
  }
  const std::string_view token = s.text.substr(start, s.pos - start);
  bool integral = false;
  if (!is_json_number(token, integral)) return std::unexpected(s.fail(Kind::BadNumber));
  const char* first = token.data();
  const char* last = token.data() + token.size();
  if (integral && token != "-0") {
    if (token.starts_with('-')) {
      std::int64_t v = 0;
      if (auto r = std::from_chars(first, last, v); r.ec == std::errc() && r.ptr == last)
        return Json(v);
    } else {
      std::uint64_t v = 0;
      if (auto r = std::from_chars(first, last, v); r.ec == std::errc() && r.ptr == last)
        return Json(v);
    }
  }
  double d = 0;
  const auto r = std::from_chars(first, last, d);
  if (r.ec == std::errc::result_out_of_range) d = out_of_range_double(token);
  return Json(d);
}

Parsed read_regex(ShellState& s) {
  ++s.pos;  // the opening "/"
  std::string pattern;
  bool closed = false;
  while (!s.at_end()) {
    const char c = s.peek();
    if (c == '\\') {
      pattern.push_back(c);
      ++s.pos;
      if (!s.at_end()) pattern.push_back(s.text[s.pos++]);
      continue;
    }
    ++s.pos;
    if (c == '/') {
      closed = true;
      break;
    }
    pattern.push_back(c);
  }
  std::string options;
  if (closed) {
    while (!s.at_end() && is_letter(s.peek())) options.push_back(s.text[s.pos++]);
  }
  Json inner = Json::object();
  inner["pattern"] = std::move(pattern);
  inner["options"] = std::move(options);
  Json wrapper = Json::object();
  wrapper["$regularExpression"] = std::move(inner);
  return wrapper;
}

Parsed read_array(ShellState& s) {
  Nesting level(s);
  if (level.too_deep()) return std::unexpected(s.fail(Kind::TooDeep));
  ++s.pos;  // "["
  auto items = read_value_list(s, ']', Kind::ExpectedCommaOrBracket);
  if (!items) return std::unexpected(std::move(items.error()));
  Json out = Json::array();
  out.get_ref<Json::array_t&>() = std::move(*items);
  return out;
}

Parsed read_object(ShellState& s) {
  Nesting level(s);
  if (level.too_deep()) return std::unexpected(s.fail(Kind::TooDeep));
  ++s.pos;  // "{"
  Json out = Json::object();
  // The members in order, without ordered_json's linear search per key (a hostile object with
  // many keys would otherwise take quadratic time); the index finds a repeated key.
  auto& members = static_cast<Members&>(out.get_ref<Json::object_t&>());
  std::unordered_map<std::string, std::size_t> index;
  for (;;) {
    skip_blanks_and_comments(s);
    if (s.at_end()) return std::unexpected(s.fail(Kind::FieldNameExpected));
    const char c = s.peek();
    if (c == '}') {
      ++s.pos;
      return out;
    }
    std::string key;
    if (c == '"' || c == '\'') {
      auto k = read_shell_string(s);
      if (!k) return std::unexpected(std::move(k.error()));
      key = std::move(*k);
    } else {
      const auto id = read_shell_identifier(s);
      if (id.empty()) return std::unexpected(s.fail(Kind::FieldNameExpected));
      key = std::string(id);
    }
    skip_blanks_and_comments(s);
    if (s.at_end() || s.peek() != ':') return std::unexpected(s.fail(Kind::MissingColon));
    ++s.pos;
    auto v = parse_mongo_value(s);
    if (!v) return v;
    // A repeated key keeps its first place and takes the new value.
    if (auto seen = index.find(key); seen != index.end()) {
      members[seen->second].second = std::move(*v);
    } else {
      index.emplace(key, members.size());
      members.emplace_back(std::move(key), std::move(*v));
    }
    skip_blanks_and_comments(s);
    if (!s.at_end() && s.peek() == ',') {
      ++s.pos;
      continue;
    }
    if (!s.at_end() && s.peek() == '}') {
      ++s.pos;
      return out;
    }
    return std::unexpected(s.fail(Kind::ExpectedCommaOrBrace));
  }
}

std::string compact_text(const Json& v) {
  return v.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Json wrap(const char* key, std::string text) {
  Json w = Json::object();
  w[key] = std::move(text);
  return w;
}

// After an identifier that opens a call: the argument list up to its ")".
std::expected<Json, MongoParseError> read_constructor_arguments(ShellState& s) {
  ++s.pos;  // "("
  Json args = Json::array();
  skip_blanks_and_comments(s);
  if (!s.at_end() && s.peek() == ')') {
    ++s.pos;
    return args;
  }
  for (;;) {
    auto v = parse_mongo_value(s);
    if (!v) return v;
    args.push_back(std::move(*v));
    skip_blanks_and_comments(s);
    if (!s.at_end() && s.peek() == ',') {
      ++s.pos;
      skip_blanks_and_comments(s);
      if (!s.at_end() && s.peek() == ')') {
        ++s.pos;
        return args;
      }
      continue;
    }
    if (!s.at_end() && s.peek() == ')') {
      ++s.pos;
      return args;
    }
    return std::unexpected(s.fail(Kind::ExpectedCommaOrParen));
  }
}

Parsed read_word(ShellState& s) {
  const std::string_view word = read_shell_identifier(s);
  if (word.empty()) return std::unexpected(s.fail(Kind::UnexpectedValue));
  if (word == "true") return Json(true);
  if (word == "false") return Json(false);
  if (word == "null" || word == "undefined" || word == "NaN" || word == "Infinity")
    return Json(nullptr);
  if (word == "new") {
    Nesting level(s);
    if (level.too_deep()) return std::unexpected(s.fail(Kind::TooDeep));
    skip_blanks_and_comments(s);
    return parse_mongo_value(s);
  }
  skip_blanks_and_comments(s);
  if (s.at_end() || s.peek() != '(')
    return std::unexpected(s.fail(Kind::UnknownValue, std::string(word)));
  Nesting level(s);
  if (level.too_deep()) return std::unexpected(s.fail(Kind::TooDeep));
  auto args = read_constructor_arguments(s);
  if (!args) return args;
  const Json* first = args->empty() ? nullptr : &(*args)[0];
  if (word == "NumberInt") return first ? *first : Json(nullptr);
  const std::string text =
      !first ? "null" : (first->is_string() ? first->get<std::string>() : compact_text(*first));
  if (word == "ObjectId") return wrap("$oid", text);
  if (word == "ISODate" || word == "Date") return wrap("$date", text);
  if (word == "UUID") return wrap("$uuid", text);
  if (word == "NumberLong") return wrap("$numberLong", text);
  if (word == "NumberDecimal") return wrap("$numberDecimal", text);
  return std::unexpected(s.fail(Kind::UnknownFunction, std::string(word)));
}

}  // namespace

MongoParseError ShellState::fail(MongoParseErrorKind kind, std::string name) const {
  return MongoParseError{kind, count_scalar_values(text.substr(0, std::min(pos, text.size()))),
                         std::move(name)};
}

void skip_blanks_and_comments(ShellState& s) {
  for (;;) {
    while (!s.at_end() && is_blank(s.peek())) ++s.pos;
    const std::string_view rest = s.text.substr(s.pos);
    if (rest.starts_with("//")) {
      const auto end = rest.find('\n');
      s.pos = end == std::string_view::npos ? s.text.size() : s.pos + end;
      continue;
    }
    if (rest.starts_with("/*")) {
      const auto end = rest.find("*/", 2);
      s.pos = end == std::string_view::npos ? s.text.size() : s.pos + end + 2;
      continue;
    }
    return;
  }
}

std::string_view read_shell_identifier(ShellState& s) {
  const std::size_t start = s.pos;
  while (!s.at_end() && is_identifier_char(s.peek())) ++s.pos;
  return s.text.substr(start, s.pos - start);
}

std::expected<std::string, MongoParseError> read_shell_string(ShellState& s) {
  const char quote = s.text[s.pos++];
  std::string out;
  while (!s.at_end()) {
    const char c = s.text[s.pos];
    if (c == quote) {
      ++s.pos;
      return out;
    }
    if (c != '\\') {
      out.push_back(c);
      ++s.pos;
      continue;
    }
    ++s.pos;  // the backslash
    if (s.at_end()) break;
    const char e = s.text[s.pos];
    if (e == 'n' || e == 'r' || e == 't') {
      out.push_back(e == 'n' ? '\n' : (e == 'r' ? '\r' : '\t'));
      ++s.pos;
      continue;
    }
    if (e == 'u') {
      // The next four characters (not bytes), when there are four.
      std::size_t at = s.pos + 1;
      char32_t code = 0;
      bool hex = true;
      int taken = 0;
      for (; taken < 4 && at < s.text.size(); ++taken) {
        const Utf8Char ch = decode_utf8_at(s.text, at);
        const int h = ch.valid ? hex_value(ch.code_point) : -1;
        if (h < 0) hex = false;
        code = code * 16 + static_cast<char32_t>(h < 0 ? 0 : h);
        at += ch.length;
      }
      if (taken < 4) {
        out.push_back('u');
        ++s.pos;
        continue;
      }
      if (hex && (code < 0xD800 || code > 0xDFFF)) append_utf8(out, code);
      s.pos = at;
      continue;
    }
    // Any other character stands for itself, a whole UTF-8 sequence included.
    const Utf8Char ch = decode_utf8_at(s.text, s.pos);
    out.append(s.text.substr(s.pos, ch.length));
    s.pos += ch.length;
  }
  s.pos = s.text.size();
  return std::unexpected(s.fail(MongoParseErrorKind::UnclosedString));
}

std::expected<Json, MongoParseError> parse_mongo_value(ShellState& s) {
  skip_blanks_and_comments(s);
  if (s.at_end()) return std::unexpected(s.fail(Kind::MissingValue));
  const char c = s.peek();
  if (c == '"' || c == '\'') {
    auto text = read_shell_string(s);
    if (!text) return std::unexpected(std::move(text.error()));
    return Json(std::move(*text));
  }
  if (c == '-' || is_digit(c)) return read_number(s);
  if (c == '/') return read_regex(s);
  if (c == '[') return read_array(s);
  if (c == '{') return read_object(s);
  return read_word(s);
}

std::expected<std::vector<Json>, MongoParseError> read_value_list(ShellState& s, char close,
                                                                  MongoParseErrorKind missing) {
  std::vector<Json> items;
  skip_blanks_and_comments(s);
  if (!s.at_end() && s.peek() == close) {
    ++s.pos;
    return items;
  }
  for (;;) {
    auto v = parse_mongo_value(s);
    if (!v) return std::unexpected(std::move(v.error()));
    items.push_back(std::move(*v));
    skip_blanks_and_comments(s);
    if (!s.at_end() && s.peek() == ',') {
      ++s.pos;
      skip_blanks_and_comments(s);
      if (!s.at_end() && s.peek() == close) {
        ++s.pos;
        return items;
      }
      continue;
    }
    if (!s.at_end() && s.peek() == close) {
      ++s.pos;
      return items;
    }
    return std::unexpected(s.fail(missing));
  }
}

}  // namespace pallwyn::db
