#include "shortcut/desktop_entry.hpp"

#include <array>
#include <cstdint>

#include "text/text.hpp"
#include "text/unicode.hpp"

namespace pallwyn::shortcut {
namespace {

constexpr std::string_view kUnsafe = "<>:\"/\\|?*";

}  // namespace

std::string sanitize_file_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) {
    const Utf8Char c = decode_utf8_at(name, i);
    const char32_t cp = c.code_point;
    const bool control = cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F);
    const bool unsafe = cp < 0x80 && kUnsafe.find(static_cast<char>(cp)) != std::string_view::npos;
    if (control || unsafe) {
      out += '_';
    } else {
      out.append(name.substr(i, c.length));
    }
    i += c.length;
  }
  return out;
}

std::string shortcut_stem(std::string_view name) {
  const std::string safe = sanitize_file_name(name);
  std::string_view s = trim_white_space(safe);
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
