// split_sql_script on any bytes and any mix of the engines' rules: every input gives a list
// whose statements start on lines that never go back, each inside the input's lines, and none
// longer than the input.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "db/script_splitter.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pallwyn::db;
  if (size < 2) return 0;
  // The first two bytes choose the rules, the rest is the script.
  const unsigned bits = data[0] | (data[1] << 8);
  auto bit = [bits](int i) { return ((bits >> i) & 1) != 0; };
  const SplitRules rules{.delimiter_lines = bit(0),
                         .go_lines = bit(1),
                         .meta_command_lines = bit(2),
                         .hash_comments = bit(3),
                         .slash_comments = bit(4),
                         .backtick_names = bit(5),
                         .bracket_names = bit(6),
                         .dollar_quotes = bit(7),
                         .nested_comments = bit(8),
                         .backslash_quotes = bit(9),
                         .e_strings = bit(10),
                         .trigger_bodies = bit(11),
                         .copy_data_blocks = bit(12)};
  const std::string_view script(reinterpret_cast<const char*>(data) + 2, size - 2);
  std::size_t lines = 1;  // CR LF, CR and LF each end a line
  for (std::size_t i = 0; i < script.size(); ++i)
    lines += script[i] == '\n' ||
             (script[i] == '\r' && (i + 1 == script.size() || script[i + 1] != '\n'));
  const auto statements = split_sql_script(script, rules, SplitOptions{bit(13)});
  std::size_t previous = 1;
  for (const auto& s : statements) {
    if (s.line < previous || s.line > lines) __builtin_trap();
    if (s.text.size() > script.size()) __builtin_trap();
    previous = s.line;
    (void)statement_summary(s.text);
  }
  return 0;
}
