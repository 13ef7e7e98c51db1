#include "vnc/latin1.hpp"

#include "text/utf8.hpp"

namespace pallwyn::vnc {

std::string latin1_to_utf8(std::span<const std::uint8_t> latin1) {
  std::string out;
  out.reserve(latin1.size());
  for (const std::uint8_t c : latin1) append_utf8(out, c);
  return out;
}

std::string utf8_to_latin1(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  // One '?' per broken sequence: the lead byte and the continuation bytes it took.
  for (const Utf8Char c : Utf8View(utf8, Utf8Cut::whole_sequence)) {
    out += c.code_point <= 0xFF ? static_cast<char>(c.code_point) : '?';
  }
  return out;
}

}  // namespace pallwyn::vnc
