#include "shortcut/desktop_entry.hpp"

#include <array>
#include <cstdint>

#include "text/text.hpp"

namespace pallwyn::shortcut {
namespace {

constexpr std::string_view kUnsafe = "<>:\"/\\|?*";

// The code point of the UTF-8 sequence at `i` and its length; invalid bytes count as one.
std::pair<char32_t, std::size_t> decode(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return {b0, 1};
  std::size_t len = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 1;
  if (len == 1 || i + len > s.size()) return {0xFFFD, 1};
  char32_t cp = b0 & (0x7F >> len);
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return {0xFFFD, 1};
    cp = (cp << 6) | (b & 0x3F);
  }
  return {cp, len};
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

std::string sanitize_file_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) {
    const auto [cp, len] = decode(name, i);
    const bool control = cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F);
    const bool unsafe = cp < 0x80 && kUnsafe.find(static_cast<char>(cp)) != std::string_view::npos;
    if (control || unsafe) {
      out += '_';
    } else {
      out.append(name.substr(i, len));
    }
    i += len;
  }
  return out;
}

std::string shortcut_stem(std::string_view name) {
  const std::string safe = sanitize_file_name(name);
  std::string_view s = safe;
  // Leading white space.
  while (!s.empty()) {
    const auto [cp, len] = decode(s, 0);
    if (!is_white_space(cp)) break;
    s.remove_prefix(len);
  }
  // Trailing white space: find the end of the last character that is not white space.
  std::size_t end = 0;
  for (std::size_t i = 0; i < s.size();) {
    const auto [cp, len] = decode(s, i);
    i += len;
    if (!is_white_space(cp)) end = i;
  }
  s = s.substr(0, end);
  while (!s.empty() && s.back() == '.') s.remove_suffix(1);
  return s.empty() ? std::string("conexao") : std::string(s);
}

std::string exec_argument(std::string_view arg) {
  std::string out = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '%') {
      out += "%%";
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

std::string escape_value(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string desktop_entry_text(std::string_view title, std::string_view program,
                               std::string_view connection_id) {
  const std::string exec =
      exec_argument(utf8_lossy(program)) + " --open " + exec_argument(utf8_lossy(connection_id));
  std::string out;
  out += "[Desktop Entry]\n";
  out += "Type=Application\n";
  out += "Name=" + escape_value(title) + "\n";
  out += "Comment=Abrir a conexão no Pallwyn\n";
  out += "Exec=" + escape_value(exec) + "\n";
  out += "Icon=vardane\n";
  out += "Terminal=false\n";
  out += "Categories=Network;\n";
  return out;
}

}  // namespace pallwyn::shortcut
