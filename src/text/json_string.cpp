#include "text/json_string.hpp"

#include <cstdint>
#include <cstring>

#include "text/utf8.hpp"

namespace pallwyn {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Where the next byte that JSON escapes (a control character, '"' or '\\') is, from `i`: runs
// without one are passed eight bytes at a time.
std::size_t next_escaped(std::string_view text, std::size_t i) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  const auto has_zero = [](std::uint64_t w) { return (w - kOnes) & ~w & kHigh; };
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, text.data() + i, sizeof w);
    // A byte below 0x20 borrows into its top bit; bytes from 0x80 up keep theirs out of it.
    const std::uint64_t control = (w - 0x20 * kOnes) & ~w & kHigh;
    if (control | has_zero(w ^ ('"' * kOnes)) | has_zero(w ^ ('\\' * kOnes))) break;
  }
  for (; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == '"' || c == '\\') return i;
  }
  return i;
}

// The two-character form where JSON has one, else empty.
std::string_view short_escape(unsigned char c) {
  switch (c) {
    case '"':
      return "\\\"";
    case '\\':
      return "\\\\";
    case '\b':
      return "\\b";
    case '\f':
      return "\\f";
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    case '\t':
      return "\\t";
    default:
      return {};
  }
}

void append_escape(std::string& out, unsigned char c) {
  if (const auto two = short_escape(c); !two.empty()) {
    out.append(two);
    return;
  }
  const char escaped[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
  out.append(escaped, sizeof escaped);
}

}  // namespace

void append_valid_json_string(std::string& out, std::string_view utf8) {
  out += '"';
  std::size_t run = 0;  // where the bytes not yet written begin
  for (std::size_t i = next_escaped(utf8, 0); i < utf8.size(); i = next_escaped(utf8, run)) {
    out.append(utf8.substr(run, i - run));
    run = i + 1;
    append_escape(out, static_cast<unsigned char>(utf8[i]));
  }
  out.append(utf8.substr(run));
  out += '"';
}

std::size_t json_string_size(std::string_view utf8) {
  std::size_t n = 2 + utf8.size();
  for (std::size_t i = next_escaped(utf8, 0); i < utf8.size(); i = next_escaped(utf8, i + 1))
    n += short_escape(static_cast<unsigned char>(utf8[i])).empty() ? 5 : 1;  // \u00XX or \n
  return n;
}

void append_json_string(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size() + 2);
  if (is_valid_utf8(text)) {
    append_valid_json_string(out, text);
    return;
  }
  out += '"';
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      i += append_char_lossy(out, text, i);
      continue;
    }
    ++i;
    if (c < 0x20 || c == '"' || c == '\\') {
      append_escape(out, c);
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
}

}  // namespace pallwyn
