// Every message literal handed to tr/translate (back end) or translateUi/uiText (front end) must be
// in i18n/catalogue.json, and every catalogue entry must keep its placeholders in English.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "harness/build_paths.hpp"
#include "harness/literal_scanner.hpp"

namespace pallwyn {
namespace {

namespace fs = std::filesystem;
using test::is_identifier_char;
using test::scan_cpp_calls;
using test::scan_ts_calls;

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
    while (j < text.size() && is_identifier_char(text[j]) && text[j] != '$') ++j;
    if (j >= text.size() || text[j] != '}') continue;
    // "{…}" stands for elided text (as in a shell example), not for a placeholder.
    if (text.substr(i + 1, j - i - 1) == "…") continue;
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

const fs::path kRoot = pallwyn::test::source_dir();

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
  // uiText marks a text handed back by a function and translated where it is shown.
  const std::set<std::string_view> front_names = {"translateUi", "uiText"};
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
    for (auto& f : scan_cpp_calls(read_file(it->path()), back_names)) {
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
      for (auto& f : scan_ts_calls(read_file(entry.path()), front_names)) {
        uses.push_back({f.text, repo_path(entry.path()) + ":" + std::to_string(f.line), true});
      }
    }
  }
  return uses;
}

// ---- tests ------------------------------------------------------------------------------

TEST(CatalogueLintChecks, ReadPlaceholders) {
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
