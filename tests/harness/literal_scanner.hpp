#pragma once
// Finds the string literals that source files hand to named calls: tr("…") in C++ and
// translateUi('…') in TypeScript. Comments, other strings, character literals, regular
// expressions and template substitutions are walked over, so a quote inside one of them does
// not put the scan out of step. Literals come back decoded (escapes read, adjacent C++
// literals joined).
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace pallwyn::test {

struct FoundLiteral {
  std::string text;
  int line = 0;  // of the call's name, from 1
  bool operator==(const FoundLiteral&) const = default;
};

// Calls of one of `names` whose whole first argument is a literal (C++).
std::vector<FoundLiteral> scan_cpp_calls(std::string_view source,
                                         const std::set<std::string_view>& names);
// The same for TypeScript and TSX.
std::vector<FoundLiteral> scan_ts_calls(std::string_view source,
                                        const std::set<std::string_view>& names);

// Letters, digits, '_', '$' and every non-ASCII byte (JavaScript allows Unicode letters).
bool is_identifier_char(char c);

}  // namespace pallwyn::test
