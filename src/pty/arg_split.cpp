#include "pty/arg_split.hpp"

#include "text/unicode.hpp"

namespace pallwyn::pty {

std::vector<std::string> split_args(std::string_view text) {
  std::vector<std::string> out;
  std::string current;
  bool quoted = false;
  bool started = false;
  while (!text.empty()) {
    // A malformed sequence is an ordinary character: its bytes are kept as they are.
    const Utf8Char c = decode_utf8_at(text, 0);
    const std::string_view piece = text.substr(0, c.length);
    text.remove_prefix(c.length);
    if (c.code_point == '"') {
      quoted = !quoted;
      started = true;
    } else if (!quoted && c.valid && is_white_space(c.code_point)) {
      if (started) {
        out.push_back(std::move(current));
        current.clear();
        started = false;
      }
    } else {
      current.append(piece);
      started = true;
    }
  }
  if (started) out.push_back(std::move(current));
  return out;
}

std::string_view trim_space(std::string_view text) { return trim_white_space(text); }

}  // namespace pallwyn::pty
