#include "harness/literal_scanner.hpp"

#include <gtest/gtest.h>

namespace pallwyn::test {
namespace {

struct ScanCase {
  const char* name;
  std::string source;
  std::vector<std::string> expected;
};

std::vector<std::string> texts(const std::vector<FoundLiteral>& found) {
  std::vector<std::string> out;
  for (const auto& f : found) out.push_back(f.text);
  return out;
}

TEST(LiteralScanner, FindsBackEndLiterals) {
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
    EXPECT_EQ(texts(scan_cpp_calls(c.source, names)), c.expected) << c.name;
  }
  EXPECT_EQ(scan_cpp_calls("int a;\n\n  tr(\"x\");", names), (std::vector<FoundLiteral>{{"x", 3}}));
}

TEST(LiteralScanner, FindsFrontEndLiterals) {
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
    EXPECT_EQ(texts(scan_ts_calls(c.source, names)), c.expected) << c.name;
  }
  // A text a function returns for its caller to translate carries the marker's name.
  const std::set<std::string_view> marked = {"translateUi", "uiText"};
  EXPECT_EQ(texts(scan_ts_calls("if (x) return uiText(\"Informe o host.\");\n"
                                "return y ? uiText('Escolha o arquivo.') : translateUi(m);",
                                marked)),
            (std::vector<std::string>{"Informe o host.", "Escolha o arquivo."}));
}

}  // namespace
}  // namespace pallwyn::test
