#include "json/sax_reader.hpp"

#include <locale.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <vector>

#include "lib/wiping.hpp"
#include "text/utf8.hpp"

namespace pallwyn::json {
namespace {

using Token = nlohmann::detail::lexer_base<Json>::token_type;
using Position = nlohmann::detail::position_t;

constexpr int kEof = -1;

const char* token_name(Token t) { return nlohmann::detail::lexer_base<Json>::token_type_name(t); }

// nlohmann's messages for a control character inside a string.
constexpr const char* kControlMessages[32] = {
    "invalid string: control character U+0000 (NUL) must be escaped to \\u0000",
    "invalid string: control character U+0001 (SOH) must be escaped to \\u0001",
    "invalid string: control character U+0002 (STX) must be escaped to \\u0002",
    "invalid string: control character U+0003 (ETX) must be escaped to \\u0003",
    "invalid string: control character U+0004 (EOT) must be escaped to \\u0004",
    "invalid string: control character U+0005 (ENQ) must be escaped to \\u0005",
    "invalid string: control character U+0006 (ACK) must be escaped to \\u0006",
    "invalid string: control character U+0007 (BEL) must be escaped to \\u0007",
    "invalid string: control character U+0008 (BS) must be escaped to \\u0008 or \\b",
    "invalid string: control character U+0009 (HT) must be escaped to \\u0009 or \\t",
    "invalid string: control character U+000A (LF) must be escaped to \\u000A or \\n",
    "invalid string: control character U+000B (VT) must be escaped to \\u000B",
    "invalid string: control character U+000C (FF) must be escaped to \\u000C or \\f",
    "invalid string: control character U+000D (CR) must be escaped to \\u000D or \\r",
    "invalid string: control character U+000E (SO) must be escaped to \\u000E",
    "invalid string: control character U+000F (SI) must be escaped to \\u000F",
    "invalid string: control character U+0010 (DLE) must be escaped to \\u0010",
    "invalid string: control character U+0011 (DC1) must be escaped to \\u0011",
    "invalid string: control character U+0012 (DC2) must be escaped to \\u0012",
    "invalid string: control character U+0013 (DC3) must be escaped to \\u0013",
    "invalid string: control character U+0014 (DC4) must be escaped to \\u0014",
    "invalid string: control character U+0015 (NAK) must be escaped to \\u0015",
    "invalid string: control character U+0016 (SYN) must be escaped to \\u0016",
    "invalid string: control character U+0017 (ETB) must be escaped to \\u0017",
    "invalid string: control character U+0018 (CAN) must be escaped to \\u0018",
    "invalid string: control character U+0019 (EM) must be escaped to \\u0019",
    "invalid string: control character U+001A (SUB) must be escaped to \\u001A",
    "invalid string: control character U+001B (ESC) must be escaped to \\u001B",
    "invalid string: control character U+001C (FS) must be escaped to \\u001C",
    "invalid string: control character U+001D (GS) must be escaped to \\u001D",
    "invalid string: control character U+001E (RS) must be escaped to \\u001E",
    "invalid string: control character U+001F (US) must be escaped to \\u001F",
};

// Numbers are read as in the "C" locale whatever the process's locale is.
locale_t c_locale() {
  static const locale_t c = ::newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
  return c;
}

// Tokens of the text, read byte by byte with one byte of look-ahead. The byte count, line and
// column follow nlohmann's lexer exactly (reading past the end counts), so errors name the same
// place.
class Lexer {
 public:
  explicit Lexer(std::string_view text) : text_(text) {}
  Lexer(const Lexer&) = delete;
  Lexer& operator=(const Lexer&) = delete;
  ~Lexer() { wipe_string(string_); }

  Token scan() {
    if (pos_.chars_read_total == 0 && !skip_bom()) {
      error_ = "invalid BOM; must be 0xEF 0xBB 0xBF if given";
      return Token::parse_error;
    }
    do {
      get();
    } while (current_ == ' ' || current_ == '\t' || current_ == '\n' || current_ == '\r');
    switch (current_) {
      case '[':
        return Token::begin_array;
      case ']':
        return Token::end_array;
      case '{':
        return Token::begin_object;
      case '}':
        return Token::end_object;
      case ':':
        return Token::name_separator;
      case ',':
        return Token::value_separator;
      case 't':
        return literal("true", Token::literal_true);
      case 'f':
        return literal("false", Token::literal_false);
      case 'n':
        return literal("null", Token::literal_null);
      case '"':
        return scan_string();
      case '-':
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      case '9':
        return scan_number();
      case '\0':
      case kEof:
        return Token::end_of_input;
      default:
        error_ = "invalid literal";
        return Token::parse_error;
    }
  }

  // The end of input was a NUL byte, not the end of the text.
  bool stopped_at_nul() const { return current_ == '\0'; }
  std::size_t read() const { return at_; }
  const Position& position() const { return pos_; }
  const char* error_message() const { return error_; }

  std::string& string() { return string_; }
  // Called once the builder has had the string: it keeps a copy or moved it out.
  void wipe_token() { wipe_string(string_); }
  Json::number_integer_t integer() const { return integer_; }
  Json::number_unsigned_t unsigned_integer() const { return unsigned_; }
  Json::number_float_t floating() const { return float_; }

 private:
  int get() {
    ++pos_.chars_read_total;
    ++pos_.chars_read_current_line;
    if (next_unget_) {
      next_unget_ = false;
    } else {
      current_ = at_ < text_.size() ? static_cast<unsigned char>(text_[at_++]) : kEof;
    }
    if (current_ == '\n') {
      ++pos_.lines_read;
      pos_.chars_read_current_line = 0;
    }
    return current_;
  }

  void unget() {
    next_unget_ = true;
    --pos_.chars_read_total;
    if (pos_.chars_read_current_line == 0) {
      if (pos_.lines_read > 0) --pos_.lines_read;
    } else {
      --pos_.chars_read_current_line;
    }
  }

  bool skip_bom() {
    if (get() == 0xEF) return get() == 0xBB && get() == 0xBF;
    unget();
    return true;
  }

  Token literal(std::string_view word, Token type) {
    for (std::size_t i = 1; i < word.size(); ++i) {
      if (get() != word[i]) {
        error_ = "invalid literal";
        return Token::parse_error;
      }
    }
    return type;
  }

  // The bytes up to the closing quote (or to where the string must fail): the unescaped
  // string is never longer, so its buffer is allocated once and never grows.
  std::size_t raw_string_length() const {
    std::size_t i = at_;
    while (i < text_.size()) {
      const auto c = static_cast<unsigned char>(text_[i]);
      if (c == '"' || c < 0x20) break;
      i += c == '\\' ? 2 : 1;
    }
    return std::min(i, text_.size()) - at_;
  }

  void add(int c) {
    // Cannot happen (see raw_string_length); growing would leave a copy behind.
    if (string_.size() == string_.capacity()) throw std::length_error("JSON string buffer");
    string_.push_back(static_cast<char>(c));
  }

  // Four hex digits after "\u"; -1 when one is not.
  int codepoint() {
    int value = 0;
    for (const int shift : {12, 8, 4, 0}) {
      get();
      int digit;
      if (current_ >= '0' && current_ <= '9') {
        digit = current_ - '0';
      } else if (current_ >= 'A' && current_ <= 'F') {
        digit = current_ - 'A' + 10;
      } else if (current_ >= 'a' && current_ <= 'f') {
        digit = current_ - 'a' + 10;
      } else {
        return -1;
      }
      value += digit << shift;
    }
    return value;
  }

  void add_utf8(unsigned cp) {
    if (cp < 0x80) {
      add(static_cast<int>(cp));
    } else if (cp <= 0x7FF) {
      add(static_cast<int>(0xC0u | (cp >> 6u)));
      add(static_cast<int>(0x80u | (cp & 0x3Fu)));
    } else if (cp <= 0xFFFF) {
      add(static_cast<int>(0xE0u | (cp >> 12u)));
      add(static_cast<int>(0x80u | ((cp >> 6u) & 0x3Fu)));
      add(static_cast<int>(0x80u | (cp & 0x3Fu)));
    } else {
      add(static_cast<int>(0xF0u | (cp >> 18u)));
      add(static_cast<int>(0x80u | ((cp >> 12u) & 0x3Fu)));
      add(static_cast<int>(0x80u | ((cp >> 6u) & 0x3Fu)));
      add(static_cast<int>(0x80u | (cp & 0x3Fu)));
    }
  }

  Token string_error(const char* message) {
    error_ = message;
    return Token::parse_error;
  }

  // A run of plain ASCII taken at once; it holds no newline, so only the counts move.
  void take_plain_run() {
    std::size_t end = at_;
    while (end < text_.size()) {
      const auto c = static_cast<unsigned char>(text_[end]);
      if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') break;
      ++end;
    }
    const std::size_t n = end - at_;
    if (n == 0) return;
    if (string_.capacity() - string_.size() < n) throw std::length_error("JSON string buffer");
    string_.append(text_.data() + at_, n);
    at_ = end;
    current_ = static_cast<unsigned char>(text_[end - 1]);
    pos_.chars_read_total += n;
    pos_.chars_read_current_line += n;
  }

  Token scan_string() {
    wipe_string(string_);
    string_.reserve(raw_string_length());
    while (true) {
      take_plain_run();
      const int c = get();
      if (c == kEof) return string_error("invalid string: missing closing quote");
      if (c == '"') return Token::value_string;
      if (c < 0x20) return string_error(kControlMessages[c]);
      if (c == '\\') {
        if (!escape()) return Token::parse_error;
        continue;
      }
      if (c < 0x80) {
        add(c);
        continue;
      }
      // `c` is text_[at_ - 1]: get() above read it, and nothing was put back since.
      const Utf8Char ch = decode_utf8_at(text_, at_ - 1);
      if (!ch.valid) {
        // Read up to the byte that cannot follow, so the error points at it.
        if (c >= 0xC2 && c <= 0xF4) {
          for (std::size_t k = 0; k < ch.length; ++k) get();
        }
        return string_error("invalid string: ill-formed UTF-8 byte");
      }
      add(c);
      for (std::size_t k = 1; k < ch.length; ++k) add(get());
    }
  }

  bool escape() {
    switch (get()) {
      case '"':
        add('"');
        return true;
      case '\\':
        add('\\');
        return true;
      case '/':
        add('/');
        return true;
      case 'b':
        add('\b');
        return true;
      case 'f':
        add('\f');
        return true;
      case 'n':
        add('\n');
        return true;
      case 'r':
        add('\r');
        return true;
      case 't':
        add('\t');
        return true;
      case 'u':
        break;
      default:
        error_ = "invalid string: forbidden character after backslash";
        return false;
    }
    constexpr const char* kHex = "invalid string: '\\u' must be followed by 4 hex digits";
    const int first = codepoint();
    if (first == -1) {
      error_ = kHex;
      return false;
    }
    unsigned cp = static_cast<unsigned>(first);
    if (first >= 0xD800 && first <= 0xDBFF) {
      constexpr const char* kLow =
          "invalid string: surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF";
      if (!(get() == '\\' && get() == 'u')) {
        error_ = kLow;
        return false;
      }
      const int second = codepoint();
      if (second == -1) {
        error_ = kHex;
        return false;
      }
      if (second < 0xDC00 || second > 0xDFFF) {
        error_ = kLow;
        return false;
      }
      cp = ((cp - 0xD800u) << 10u) + (static_cast<unsigned>(second) - 0xDC00u) + 0x10000u;
    } else if (first >= 0xDC00 && first <= 0xDFFF) {
      error_ = "invalid string: surrogate U+DC00..U+DFFF must follow U+D800..U+DBFF";
      return false;
    }
    add_utf8(cp);
    return true;
  }

  static bool is_digit(int c) { return c >= '0' && c <= '9'; }

  Token number_error(const char* message) {
    error_ = message;
    return Token::parse_error;
  }

  // The grammar of RFC 8259 section 6. The number's bytes lie together in the text, so they
  // are converted from there: integers directly, floats from a wiped copy.
  Token scan_number() {
    const std::size_t start = at_ - 1;
    Token type = Token::value_unsigned;
    if (current_ == '-') {
      type = Token::value_integer;
      if (!is_digit(get())) return number_error("invalid number; expected digit after '-'");
    }
    if (current_ != '0') {
      while (is_digit(get())) {
      }
    } else {
      get();
    }
    if (current_ == '.') {
      type = Token::value_float;
      if (!is_digit(get())) return number_error("invalid number; expected digit after '.'");
      while (is_digit(get())) {
      }
    }
    if (current_ == 'e' || current_ == 'E') {
      type = Token::value_float;
      get();
      if (current_ == '+' || current_ == '-') {
        if (!is_digit(get()))
          return number_error("invalid number; expected digit after exponent sign");
      } else if (!is_digit(current_)) {
        return number_error("invalid number; expected '+', '-', or digit after exponent");
      }
      while (is_digit(get())) {
      }
    }
    // The byte after the number is read again as the next token's first.
    const std::size_t end = current_ == kEof ? at_ : at_ - 1;
    unget();
    const std::string_view digits = text_.substr(start, end - start);
    if (type == Token::value_unsigned && to_unsigned(digits)) return type;
    if (type == Token::value_integer && to_integer(digits)) return type;
    to_float(digits);
    return Token::value_float;
  }

  // False on overflow: the number is then read as a float, as strtoull's range error has it.
  bool to_unsigned(std::string_view digits) {
    std::uint64_t v = 0;
    for (const char d : digits) {
      const auto digit = static_cast<std::uint64_t>(d - '0');
      if (v > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return false;
      v = v * 10 + digit;
    }
    unsigned_ = v;
    return true;
  }

  bool to_integer(std::string_view text) {
    constexpr std::uint64_t kMagnitude = std::uint64_t{1} << 63;  // of the lowest value
    std::uint64_t v = 0;
    for (const char d : text.substr(1)) {
      const auto digit = static_cast<std::uint64_t>(d - '0');
      if (v > (kMagnitude - digit) / 10) return false;
      v = v * 10 + digit;
    }
    integer_ =
        v == kMagnitude ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(v);
    return true;
  }

  void to_float(std::string_view text) {
    auto& copy = number_.text();
    copy.assign(text.data(), text.size());
    float_ = ::strtod_l(copy.c_str(), nullptr, c_locale());
    wipe_bytes(copy.data(), copy.size());
    copy.clear();
  }

  std::string_view text_;
  std::size_t at_ = 0;  // bytes taken from the text
  int current_ = kEof;
  bool next_unget_ = false;
  Position pos_{};
  const char* error_ = "";
  std::string string_;
  WipedBuffer number_;
  Json::number_integer_t integer_ = 0;
  Json::number_unsigned_t unsigned_ = 0;
  Json::number_float_t float_ = 0;
};

class Reader {
 public:
  Reader(std::string_view text, SaxEvents& events, std::size_t* read)
      : lexer_(text), events_(events), read_(read) {}

  bool run() {
    if (!values()) return false;
    if (next() != Token::end_of_input) return fail(Token::end_of_input, "value");
    if (lexer_.stopped_at_nul()) {
      return report(nlohmann::detail::parse_error::create(
          101, lexer_.position(),
          "syntax error while parsing value - unexpected NUL byte; expected end of input",
          nullptr));
    }
    return true;
  }

 private:
  Token next() { return last_ = lexer_.scan(); }

  void mark() {
    if (read_) *read_ = lexer_.read();
  }

  bool report(const Json::exception& error) {
    mark();
    static const std::string kNoToken;
    return events_.parse_error(lexer_.position().chars_read_total, kNoToken, error);
  }

  // A syntax error in nlohmann's words, without the "last read" text.
  bool fail(Token expected, const char* context) {
    std::string message = "syntax error while parsing ";
    message += context;
    message += " - ";
    if (last_ == Token::parse_error) {
      message += lexer_.error_message();
    } else {
      message += "unexpected ";
      message += token_name(last_);
    }
    if (expected != Token::uninitialized) {
      message += "; expected ";
      message += token_name(expected);
    }
    return report(nlohmann::detail::parse_error::create(101, lexer_.position(), message, nullptr));
  }

  bool string_event(bool is_key) {
    mark();
    auto& text = lexer_.string();
    const bool ok = is_key ? events_.key(text) : events_.string(text);
    lexer_.wipe_token();
    return ok;
  }

  // A key and its ':' after '{' or ','; the value's first token is read.
  bool member() {
    if (last_ != Token::value_string) return fail(Token::value_string, "object key");
    if (!string_event(true)) return false;
    if (next() != Token::name_separator) return fail(Token::name_separator, "object separator");
    next();
    return true;
  }

  // One value at the top, and everything nested in it, in the order nlohmann's parser reads.
  bool values() {
    next();
    while (true) {
      mark();
      switch (last_) {
        case Token::begin_object:
          if (!events_.start_object(static_cast<std::size_t>(-1))) return false;
          if (next() == Token::end_object) {
            mark();
            if (!events_.end_object()) return false;
            break;
          }
          if (!member()) return false;
          in_array_.push_back(false);
          continue;
        case Token::begin_array:
          if (!events_.start_array(static_cast<std::size_t>(-1))) return false;
          if (next() == Token::end_array) {
            mark();
            if (!events_.end_array()) return false;
            break;
          }
          in_array_.push_back(true);
          continue;
        case Token::value_float: {
          const auto v = lexer_.floating();
          if (!std::isfinite(v)) {
            return report(nlohmann::detail::out_of_range::create(406, "number overflow", nullptr));
          }
          static const Json::string_t kNoText;
          if (!events_.number_float(v, kNoText)) return false;
          break;
        }
        case Token::literal_false:
          if (!events_.boolean(false)) return false;
          break;
        case Token::literal_true:
          if (!events_.boolean(true)) return false;
          break;
        case Token::literal_null:
          if (!events_.null()) return false;
          break;
        case Token::value_integer:
          if (!events_.number_integer(lexer_.integer())) return false;
          break;
        case Token::value_unsigned:
          if (!events_.number_unsigned(lexer_.unsigned_integer())) return false;
          break;
        case Token::value_string:
          if (!string_event(false)) return false;
          break;
        case Token::parse_error:
          return fail(Token::uninitialized, "value");
        default:
          return fail(Token::literal_or_value, "value");
      }
      // A value is complete: close the containers it completes, then go on to the next one.
      while (true) {
        if (in_array_.empty()) return true;
        if (in_array_.back()) {
          if (next() == Token::value_separator) {
            next();
            break;
          }
          if (last_ != Token::end_array) return fail(Token::end_array, "array");
          mark();
          if (!events_.end_array()) return false;
        } else {
          if (next() == Token::value_separator) {
            next();
            if (!member()) return false;
            break;
          }
          if (last_ != Token::end_object) return fail(Token::end_object, "object");
          mark();
          if (!events_.end_object()) return false;
        }
        in_array_.pop_back();
      }
    }
  }

  Lexer lexer_;
  SaxEvents& events_;
  std::size_t* read_;
  Token last_ = Token::uninitialized;
  std::vector<bool> in_array_;  // the open containers, innermost last
};

}  // namespace

bool read_json_events(std::string_view text, SaxEvents& events, std::size_t* read) {
  Reader reader(text, events, read);
  return reader.run();
}

}  // namespace pallwyn::json
