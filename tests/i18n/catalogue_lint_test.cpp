// Every message literal handed to tr/translate (back end) or translateUi (front end) must be
// in i18n/catalogue.json, and every catalogue entry must keep its placeholders in English.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace pallwyn {
namespace {

namespace fs = std::filesystem;

struct Found {
  std::string text;
  int line = 0;
  bool operator==(const Found&) const = default;
};

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
std::uint32_t hex_value(char c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint32_t>(c - '0');
  return static_cast<std::uint32_t>(std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
}
bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
// Non-ASCII bytes count as identifier characters (JavaScript allows Unicode letters).
bool is_ident(char c) {
  auto u = static_cast<unsigned char>(c);
  return std::isalnum(u) || c == '_' || c == '$' || u >= 0x80;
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

std::vector<Found> scan_cpp(std::string_view s, const std::set<std::string_view>& names) {
  std::vector<Found> found;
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
      while (j < s.size() && (is_ident(s[j]) || s[j] == '.' || s[j] == '\'')) ++j;
      skip_to(j);
    } else if (is_ident(c)) {
      std::size_t j = i;
      while (j < s.size() && is_ident(s[j])) ++j;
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

  std::vector<Found> run() {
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
        while (j < s_.size() && (is_ident(s_[j]) || s_[j] == '.')) ++j;
        skip_to(j);
        prev = Prev::Value;
      } else if (is_ident(c)) {
        std::size_t j = i_;
        while (j < s_.size() && is_ident(s_[j])) ++j;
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
        while (j < s_.size() && is_ident(s_[j])) ++j;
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
  std::vector<Found> found_;
};

std::vector<Found> scan_ts(std::string_view s, const std::set<std::string_view>& names) {
  return TsScanner(s, names).run();
}

// ---- placeholders -----------------------------------------------------------------------

struct Placeholders {
  std::size_t positional = 0;        // "{}"
  std::multiset<std::string> named;  // "{name}"
};

Placeholders placeholders(std::string_view text) {
  Placeholders p;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '{') continue;
    std::size_t j = i + 1;
    while (j < text.size() && is_ident(text[j]) && text[j] != '$') ++j;
    if (j >= text.size() || text[j] != '}') continue;
    if (j == i + 1) {
      ++p.positional;
    } else {
      p.named.insert(std::string(text.substr(i + 1, j - i - 1)));
    }
    i = j;
  }
  return p;
}

std::set<std::string> distinct(const std::multiset<std::string>& names) {
  return {names.begin(), names.end()};
}

std::string join(const std::set<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "{" : ", {") + n + "}";
  return out.empty() ? "none" : out;
}

// ---- the catalogue ----------------------------------------------------------------------

// Records the first member name that repeats inside one object.
struct DuplicateKeys : nlohmann::json_sax<nlohmann::json> {
  std::vector<std::set<std::string>> open;
  std::vector<std::string> duplicates;
  std::string error;

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override {
    open.emplace_back();
    return true;
  }
  bool key(string_t& k) override {
    if (!open.back().insert(k).second) duplicates.push_back(k);
    return true;
  }
  bool end_object() override {
    open.pop_back();
    return true;
  }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    error = e.what();
    return false;
  }
};

// Problems of the catalogue's text as a file: JSON, one object of non-empty texts, no
// repeated keys, pretty-printed. `parsed` receives the object when it parses.
std::vector<std::string> file_problems(const std::string& text, nlohmann::ordered_json& parsed) {
  std::vector<std::string> problems;
  try {
    parsed = nlohmann::ordered_json::parse(text);
  } catch (const std::exception& e) {
    return {std::string("not valid JSON: ") + e.what()};
  }
  if (!parsed.is_object()) return {"not one JSON object"};
  DuplicateKeys sax;
  nlohmann::json::sax_parse(text, &sax);
  for (const auto& key : sax.duplicates) problems.push_back("repeated key \"" + key + "\"");
  for (const auto& [pt, en] : parsed.items()) {
    if (!en.is_string() || en.get<std::string>().empty()) {
      problems.push_back("empty or non-text English for \"" + pt + "\"");
    }
  }
  std::string body = text;
  while (!body.empty() && (body.back() == '\n' || body.back() == '\r')) body.pop_back();
  if (body != parsed.dump(2)) {
    problems.push_back("not pretty-printed: 2 spaces, one entry per line, UTF-8 text unescaped");
  }
  return problems;
}

// Entries whose English text lacks or adds placeholders, or that mix "{}" with "{name}".
std::vector<std::string> placeholder_problems(const nlohmann::ordered_json& catalogue) {
  std::vector<std::string> problems;
  for (const auto& [pt, en_json] : catalogue.items()) {
    if (!en_json.is_string()) continue;
    const auto en = en_json.get<std::string>();
    const auto from = placeholders(pt);
    const auto to = placeholders(en);
    if (from.positional > 0 && !from.named.empty()) {
      problems.push_back("mixes {} and {name}: \"" + pt + "\"");
    } else if (from.positional != to.positional) {
      problems.push_back("\"" + pt + "\" has " + std::to_string(from.positional) + " {}, \"" + en +
                         "\" has " + std::to_string(to.positional));
    } else if (distinct(from.named) != distinct(to.named)) {
      problems.push_back("\"" + pt + "\" names " + join(distinct(from.named)) + ", \"" + en +
                         "\" names " + join(distinct(to.named)));
    }
  }
  return problems;
}

std::string lines(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items) out += "\n  " + item;
  return out;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

const fs::path kRoot = PALLWYN_SOURCE_DIR;

std::string repo_path(const fs::path& p) { return fs::relative(p, kRoot).string(); }

struct Use {
  std::string text;
  std::string where;
  bool front_end = false;
};

bool ends_with(std::string_view s, std::string_view tail) { return s.ends_with(tail); }

std::vector<Use> collect_uses() {
  std::vector<Use> uses;
  const std::set<std::string_view> back_names = {"tr", "translate"};
  const std::set<std::string_view> front_names = {"translateUi"};
  const auto src = kRoot / "src";
  for (auto it = fs::recursive_directory_iterator(src); it != fs::recursive_directory_iterator();
       ++it) {
    if (it->is_directory() && it->path() == src / "i18n") {
      it.disable_recursion_pending();  // the definitions of tr and translate
      continue;
    }
    const auto ext = it->path().extension();
    if (!it->is_regular_file() || (ext != ".cpp" && ext != ".hpp" && ext != ".h" && ext != ".cc")) {
      continue;
    }
    for (auto& f : scan_cpp(read_file(it->path()), back_names)) {
      uses.push_back({f.text, repo_path(it->path()) + ":" + std::to_string(f.line), false});
    }
  }
  const auto ui = kRoot / "ui" / "src";
  if (fs::exists(ui)) {
    for (const auto& entry : fs::recursive_directory_iterator(ui)) {
      const auto name = entry.path().filename().string();
      if (!entry.is_regular_file() || !(ends_with(name, ".ts") || ends_with(name, ".tsx")))
        continue;
      if (name.find(".test.") != std::string::npos || name.find(".spec.") != std::string::npos) {
        continue;
      }
      for (auto& f : scan_ts(read_file(entry.path()), front_names)) {
        uses.push_back({f.text, repo_path(entry.path()) + ":" + std::to_string(f.line), true});
      }
    }
  }
  return uses;
}

// ---- tests ------------------------------------------------------------------------------

struct ScanCase {
  const char* name;
  std::string source;
  std::vector<std::string> expected;
};

std::vector<std::string> texts(const std::vector<Found>& found) {
  std::vector<std::string> out;
  for (const auto& f : found) out.push_back(f.text);
  return out;
}

TEST(CatalogueLintScanner, FindsBackEndLiterals) {
  const std::set<std::string_view> names = {"tr", "translate"};
  const ScanCase cases[] = {
      {"plain and with values", R"(tr("a"); x = tr("b {}", n);)", {"a", "b {}"}},
      {"split over lines and concatenated",
       "tr(\n    \"multi \"\n    \"line {}\",\n v)",
       {"multi line {}"}},
      {"escapes decoded", R"(translate("q\"\n\t\\\x41\101\u00e9"))", {"q\"\n\t\\AA\xC3\xA9"}},
      {"raw and u8 literals", R"x(tr(R"(raw "x")"); tr(u8"u8 {}", 1);)x", {"raw \"x\"", "u8 {}"}},
      {"comments and strings are no calls",
       "// tr(\"c1\")\n/* tr(\"c2\") */ s = \"tr(\\\"c3\\\")\"; tr(\"real\");",
       {"real"}},
      {"other names are no calls",
       R"(str("x"); xtr("y"); tr_x("z"); obj.tr("member"))",
       {"member"}},
      {"a first argument that is no literal", R"(tr(kName); tr("a" + b); tr(f("c")))", {}},
      {"char literals and digit separators keep the scan in step",
       R"(c = '"'; n = 1'000'000; tr("after"))",
       {"after"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(texts(scan_cpp(c.source, names)), c.expected) << c.name;
  }
  EXPECT_EQ(scan_cpp("int a;\n\n  tr(\"x\");", names), (std::vector<Found>{{"x", 3}}));
}

TEST(CatalogueLintScanner, FindsFrontEndLiterals) {
  const std::set<std::string_view> names = {"translateUi"};
  const ScanCase cases[] = {
      {"quotes and values", R"(translateUi("a"); translateUi('b {n}', { n }))", {"a", "b {n}"}},
      {"split over lines", "translateUi(\n  \"c\",\n  { x },\n)", {"c"}},
      {"template without substitutions", "translateUi(`t`); translateUi(`u ${x}`)", {"t"}},
      {"escapes decoded",
       R"(translateUi("\u00e9\u{1F600}\uD83D\uDE00\x41\'\n"))",
       {"\xC3\xA9\xF0\x9F\x98\x80\xF0\x9F\x98\x80"
        "A'\n"}},
      {"comments are no calls",
       "// translateUi(\"c1\")\n/* translateUi('c2') */ translateUi('r')",
       {"r"}},
      {"a regular expression with quotes keeps the scan in step",
       R"(const q = /["'`]/g; ok = s.replace(/\//, "") && translateUi("after regex"))",
       {"after regex"}},
      {"division is no regular expression", "x = a / b; y = (c) / 2; translateUi(\"d\")", {"d"}},
      {"calls inside template substitutions",
       "`${translateUi(\"inner\")} and ${ {a: 1}.a }`",
       {"inner"}},
      {"JSX text with apostrophes and closing tags",
       "<p>It's</p>\n<b>y</b>{translateUi(\"jsx\")}</b>\n<a title=\"t\" />",
       {"jsx"}},
      {"other names and non-literal arguments",
       "mytranslateUi('m'); translateUiX('n'); translateUi(key); translateUi('a' + b); "
       "i18n.translateUi('member')",
       {"member"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(texts(scan_ts(c.source, names)), c.expected) << c.name;
  }
}

TEST(CatalogueLintScanner, ReadsPlaceholders) {
  struct Case {
    std::string text;
    std::size_t positional;
    std::multiset<std::string> named;
  } cases[] = {
      {"Erro de E/S: {}", 1, {}},
      {"{} de {}", 2, {}},
      {"{n} sessão(ões) {n} {versão} {a_1}", 0, {"n", "n", "versão", "a_1"}},
      {"{a b} {a-b} { } {{x}}", 0, {"x"}},
      {"no braces", 0, {}},
  };
  for (const auto& c : cases) {
    const auto p = placeholders(c.text);
    EXPECT_EQ(p.positional, c.positional) << c.text;
    EXPECT_EQ(p.named, c.named) << c.text;
  }
}

TEST(CatalogueLintChecks, FindFaultsOfTheFile) {
  struct Case {
    const char* name;
    std::string text;
    std::string problem;  // a part of a problem expected; empty for none
  } cases[] = {
      {"empty", "{}\n", ""},
      {"pretty", "{\n  \"a {}\": \"b {}\",\n  \"Olá\": \"Hello\"\n}\n", ""},
      {"broken JSON", "{\n  \"a\": \"b\",\n}\n", "not valid JSON"},
      {"an array", "[]", "not one JSON object"},
      {"a repeated key", "{\n  \"a\": \"b\",\n  \"a\": \"c\"\n}", "repeated key \"a\""},
      {"an empty English text", "{\n  \"a\": \"\"\n}", "empty or non-text English for \"a\""},
      {"a number for a text", "{\n  \"a\": 1\n}", "empty or non-text English for \"a\""},
      {"two entries on a line", "{\n  \"a\": \"b\", \"c\": \"d\"\n}", "not pretty-printed"},
      {"four spaces", "{\n    \"a\": \"b\"\n}", "not pretty-printed"},
      {"escaped UTF-8", "{\n  \"ol\\u00e1\": \"hello\"\n}", "not pretty-printed"},
  };
  for (const auto& c : cases) {
    nlohmann::ordered_json parsed;
    const auto problems = file_problems(c.text, parsed);
    if (c.problem.empty()) {
      EXPECT_TRUE(problems.empty()) << c.name << lines(problems);
    } else {
      const bool named = std::any_of(problems.begin(), problems.end(), [&](const auto& p) {
        return p.find(c.problem) != std::string::npos;
      });
      EXPECT_TRUE(named) << c.name << lines(problems);
    }
  }
}

TEST(CatalogueLintChecks, FindEntriesThatLoseTheirPlaceholders) {
  struct Case {
    std::string pt, en;
    bool sound;
  } cases[] = {
      {"Erro de E/S: {}", "I/O error: {}", true},
      {"{} de {}", "{} of {}", true},
      {"Versão {versao}", "Version {versao}", true},
      {"{a} e {b}", "{b} and {a}", true},
      {"{n} sessão(ões) de {n}", "{n} session(s)", true},
      {"Sem valores", "No values", true},
      {"Erro: {}", "Error", false},
      {"Erro", "Error: {}", false},
      {"{} de {}", "{} of", false},
      {"Versão {versao}", "Version {version}", false},
      {"Versão {versao}", "Version {versao} {}", false},
      {"{n} de {}", "{n} of {}", false},
  };
  for (const auto& c : cases) {
    nlohmann::ordered_json catalogue = {{c.pt, c.en}};
    EXPECT_EQ(placeholder_problems(catalogue).empty(), c.sound) << c.pt << " → " << c.en;
  }
}

class CatalogueLint : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    text_ = read_file(kRoot / "i18n" / "catalogue.json");
    problems_ = file_problems(text_, catalogue_);
  }
  static inline std::string text_;
  static inline nlohmann::ordered_json catalogue_;
  static inline std::vector<std::string> problems_;
};

TEST_F(CatalogueLint, IsOnePrettyPrintedObjectOfTextsWithoutRepeatedKeys) {
  EXPECT_TRUE(problems_.empty()) << "i18n/catalogue.json:" << lines(problems_);
}

TEST_F(CatalogueLint, EntriesKeepTheirPlaceholders) {
  const auto problems = placeholder_problems(catalogue_);
  EXPECT_TRUE(problems.empty()) << "catalogue entries with unmatched placeholders:"
                                << lines(problems);
}

TEST_F(CatalogueLint, EveryMessageLiteralIsInTheCatalogue) {
  ASSERT_TRUE(catalogue_.is_object()) << "i18n/catalogue.json:" << lines(problems_);
  const auto uses = collect_uses();
  const auto back = std::count_if(uses.begin(), uses.end(), [](auto& u) { return !u.front_end; });
  // An empty harvest means the scanner broke, not that the sources are clean.
  ASSERT_GT(back, 0) << "no tr(\"…\") literal found under src/";
  ASSERT_LT(back, static_cast<std::ptrdiff_t>(uses.size()))
      << "no translateUi(\"…\") literal under ui/src/";

  std::string missing;
  std::string wrong_kind;
  for (const auto& use : uses) {
    if (!catalogue_.contains(use.text)) {
      missing += "\n  " + use.where + ": \"" + use.text + "\"";
    }
    const auto p = placeholders(use.text);
    if (use.front_end && p.positional > 0) {
      wrong_kind += "\n  " + use.where + ": translateUi fills {name}, not {}: \"" + use.text + "\"";
    }
    if (!use.front_end && !p.named.empty()) {
      wrong_kind += "\n  " + use.where + ": tr fills {}, not {name}: \"" + use.text + "\"";
    }
  }
  EXPECT_TRUE(missing.empty()) << "add these texts to i18n/catalogue.json (Portuguese → English):"
                               << missing;
  EXPECT_TRUE(wrong_kind.empty()) << "placeholders of the wrong kind:" << wrong_kind;
}

}  // namespace
}  // namespace pallwyn
