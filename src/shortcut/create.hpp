#pragma once
// Writes a launcher for one connection into the user's desktop folder.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "lib/error.hpp"

namespace pallwyn::shortcut {

// APPIMAGE when it is set, not empty and valid UTF-8 (the self-contained image); else none.
std::optional<std::string> appimage_path();

// The first "<title> (n).<extension>" for n = first, first + 1, ... that does not exist.
std::filesystem::path unique_path(const std::filesystem::path& folder, std::string_view title,
                                  std::string_view extension, unsigned first);

struct ShortcutRequest {
  std::string connection_id;
  std::string name;
  std::optional<std::filesystem::path> desktop_dir;  // none: no desktop folder configured
  std::optional<std::string> program;                // none: the running executable
};

// "Pallwyn - <stem>.desktop", or the first free "Pallwyn - <stem> (n).desktop" from n = 2: the
// file is created exclusively, so launchers made at the same time never overwrite each other.
// Mode 0755. The path written.
Result<std::filesystem::path> create_desktop_shortcut(const ShortcutRequest& request);

}  // namespace pallwyn::shortcut
