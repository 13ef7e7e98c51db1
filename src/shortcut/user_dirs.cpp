#include "shortcut/user_dirs.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace pallwyn::shortcut {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

std::optional<std::string> passwd_home() {
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) != 0 || !found ||
      !found->pw_dir || !*found->pw_dir) {
    return std::nullopt;
  }
  return std::string(found->pw_dir);
}

void skip_blanks(std::string_view& s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
}

bool take(std::string_view& s, std::string_view prefix) {
  if (!s.starts_with(prefix)) return false;
  s.remove_prefix(prefix.size());
  return true;
}

// One line `XDG_NAME_DIR="value"`; the path when it has that shape and names `key`.
std::optional<fs::path> parse_line(std::string_view line, std::string_view key,
                                   const std::optional<std::string>& home, bool& disabled) {
  skip_blanks(line);
  if (!take(line, "XDG_") || !take(line, key) || !take(line, "_DIR")) return std::nullopt;
  skip_blanks(line);
  if (!take(line, "=")) return std::nullopt;
  skip_blanks(line);
  if (!take(line, "\"")) return std::nullopt;
  const bool relative = take(line, "$HOME");
  if (relative) {
    if (!line.starts_with('/') && !line.starts_with('"')) return std::nullopt;
  } else if (!line.starts_with('/')) {
    return std::nullopt;
  }
  std::string value;
  bool closed = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '"') {
      closed = true;
      break;
    }
    if (c == '\\' && i + 1 < line.size()) {
      value += line[++i];
      continue;
    }
    value += c;
  }
  if (!closed) return std::nullopt;
  while (value.size() > 1 && value.back() == '/') value.pop_back();
  if (relative) {
    if (!home) return std::nullopt;
    if (value.empty() || value == "/") {
      disabled = true;  // pointing at the home folder switches the entry off
      return std::nullopt;
    }
    return fs::path(*home) / value.substr(1);
  }
  if (home && fs::path(value).lexically_normal() == fs::path(*home).lexically_normal()) {
    disabled = true;
    return std::nullopt;
  }
  return fs::path(value);
}

}  // namespace

UserDirsInputs user_dirs_inputs_from_environment() {
  UserDirsInputs in;
  in.xdg_config_home = env("XDG_CONFIG_HOME");
  in.home = env("HOME");
  if (!in.home || in.home->empty()) in.home = passwd_home();
  return in;
}

std::optional<fs::path> parse_user_dir(std::string_view text, std::string_view name,
                                       const std::optional<std::string>& home) {
  std::optional<fs::path> found;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    bool disabled = false;
    if (auto dir = parse_line(line, name, home, disabled)) {
      found = std::move(dir);
    } else if (disabled) {
      found.reset();
    }
  }
  return found;
}

std::optional<fs::path> user_desktop_dir(const UserDirsInputs& in) {
  fs::path config;
  if (in.xdg_config_home && fs::path(*in.xdg_config_home).is_absolute()) {
    config = *in.xdg_config_home;
  } else if (in.home && !in.home->empty()) {
    config = fs::path(*in.home) / ".config";
  } else {
    return std::nullopt;
  }
  std::ifstream file(config / "user-dirs.dirs", std::ios::binary);
  if (!file) return std::nullopt;
  std::ostringstream text;
  text << file.rdbuf();
  return parse_user_dir(text.str(), "DESKTOP", in.home);
}

std::optional<fs::path> user_desktop_dir() {
  return user_desktop_dir(user_dirs_inputs_from_environment());
}

}  // namespace pallwyn::shortcut
