// GCC 12 destroys the awaiter of a co_await that sits in an operand which may be skipped (the
// right side of && or ||, a branch of ?:) even when it never ran, and mishandles one in the
// range of a range-for: the process frees a pointer it never set. This keeps such co_awaits out
// of the tree: name the result first, then test it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "harness/build_paths.hpp"

namespace {

namespace fs = std::filesystem;

// The source with comments and string/char literals blanked, so their text cannot match.
std::string code_only(const std::string& s) {
  std::string out = s;
  enum { Code, Line, Block, Str, Chr } state = Code;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    const char next = i + 1 < s.size() ? s[i + 1] : '\0';
    switch (state) {
      case Code:
        if (c == '/' && next == '/')
          state = Line;
        else if (c == '/' && next == '*')
          state = Block;
        else if (c == '"')
          state = Str;
        else if (c == '\'' && !(i > 0 && std::isxdigit(static_cast<unsigned char>(s[i - 1]))))
          state = Chr;  // not a digit separator
        else
          continue;
        out[i] = ' ';
        break;
      case Line:
        if (c == '\n')
          state = Code;
        else
          out[i] = ' ';
        break;
      case Block:
        if (c == '*' && next == '/') {
          out[i] = out[i + 1] = ' ';
          ++i;
          state = Code;
        } else if (c != '\n') {
          out[i] = ' ';
        }
        break;
      case Str:
      case Chr:
        if (c == '\\') {
          out[i] = ' ';
          if (i + 1 < s.size()) out[++i] = ' ';
          break;
        }
        if ((state == Str && c == '"') || (state == Chr && c == '\'')) state = Code;
        out[i] = ' ';
        break;
    }
  }
  return out;
}

// Lines (from 1) holding a co_await in a skippable operand or in a range-for's range.
std::vector<int> risky_co_awaits(const std::string& source) {
  const std::string code = code_only(source);
  std::vector<int> lines;
  const std::string word = "co_await";
  for (auto at = code.find(word); at != std::string::npos; at = code.find(word, at + 1)) {
    const auto ident = [](char c) {
      return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
    };
    if ((at > 0 && ident(code[at - 1])) ||
        (at + word.size() < code.size() && ident(code[at + word.size()])))
      continue;
    std::size_t p = at;
    while (p > 0 && (std::isspace(static_cast<unsigned char>(code[p - 1])) || code[p - 1] == '(' ||
                     code[p - 1] == '!'))
      --p;
    const std::string before = code.substr(p >= 2 ? p - 2 : 0, p >= 2 ? 2 : p);
    bool risky = before.ends_with("&&") || before.ends_with("||") || before.ends_with("?");
    if (!risky && before.ends_with(":") && !before.ends_with("::")) {
      // Inside parentheses or after a '?' it is a range-for or a ?: branch; a label or case
      // is neither.
      int depth = 0;
      for (std::size_t q = p - 1; q-- > 0;) {
        if (code[q] == ')') ++depth;
        if ((code[q] == '(' && depth-- == 0) || code[q] == '?') {
          risky = true;
          break;
        }
        if (code[q] == ';' || code[q] == '{' || code[q] == '}') break;
      }
    }
    if (risky)
      lines.push_back(1 + static_cast<int>(std::count(code.begin(), code.begin() + at, '\n')));
  }
  return lines;
}

TEST(CoroutineSource, FindsCoAwaitsInSkippableOperands) {
  struct Case {
    const char* name;
    const char* source;
    std::vector<int> lines;
  };
  const Case cases[] = {
      {"right of &&", "if (!a && !(co_await f())) g();", {1}},
      {"right of ||", "bool b = x ||\n  co_await f();", {2}},
      {"both branches of ?:", "auto v = c ? co_await f() : co_await g();", {1, 1}},
      {"range of a range-for", "for (auto& x : co_await list()) use(x);", {1}},
      {"left of && runs always", "if (co_await f() && ok) g();", {}},
      {"named first", "auto r = co_await f();\nif (!a && !r) g();", {}},
      {"labels and scopes", "case 1: co_await f(); ns::co_awaitable x; public: co_await g();", {}},
      {"comments and strings",
       "// a && co_await f()\nauto s = \"x ? co_await\"; /* || co_await */",
       {}},
  };
  for (const auto& c : cases) EXPECT_EQ(risky_co_awaits(c.source), c.lines) << c.name;
}

TEST(CoroutineSource, TreeHasNone) {
  const fs::path root = pallwyn::test::source_dir();
  std::ostringstream found;
  for (const char* dir : {"src", "tests", "bench"}) {
    for (const auto& entry : fs::recursive_directory_iterator(root / dir)) {
      const auto ext = entry.path().extension();
      if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".hpp")) continue;
      if (entry.path().filename() == "coroutine_source_test.cpp") continue;  // its own table
      std::ifstream in(entry.path());
      std::stringstream text;
      text << in.rdbuf();
      for (int line : risky_co_awaits(text.str()))
        found << fs::relative(entry.path(), root).string() << ":" << line << "\n";
    }
  }
  EXPECT_EQ(found.str(), "") << "name the co_await's result first, then test it";
}

}  // namespace
