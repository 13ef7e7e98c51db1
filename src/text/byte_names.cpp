#include "text/byte_names.hpp"

#include "text/utf8.hpp"

namespace pallwyn {
namespace {

constexpr char32_t kFirst = 0x10FF00;

bool reserved(char32_t cp) { return cp >= kFirst && cp <= 0x10FFFF; }

void append_escaped(std::string& out, std::string_view bytes) {
  for (const char c : bytes) append_utf8(out, kFirst + static_cast<unsigned char>(c));
}

}  // namespace

bool is_plain_byte_name(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const auto c = decode_utf8_at(bytes, i);
    if (!c.valid || reserved(c.code_point)) return false;
    i += c.length;
  }
  return true;
}

std::string byte_name_text(std::string_view bytes) {
  if (is_plain_byte_name(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::size_t i = 0; i < bytes.size();) {
    const auto c = decode_utf8_at(bytes, i);
    const auto piece = bytes.substr(i, c.length);
    if (c.valid && !reserved(c.code_point)) {
      out += piece;
    } else {
      append_escaped(out, piece);
    }
    i += c.length;
  }
  return out;
}

std::string byte_name_bytes(std::string_view text) {
  // Every such code point starts with F4 8F BC..BF.
  if (text.find("\xF4\x8F") == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto c = decode_utf8_at(text, i);
    if (c.valid && reserved(c.code_point)) {
      out += static_cast<char>(c.code_point - kFirst);
    } else {
      out += text.substr(i, c.length);
    }
    i += c.length;
  }
  return out;
}

}  // namespace pallwyn
