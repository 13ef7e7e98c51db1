#pragma once
// The user's desktop folder as the XDG user directories name it in "user-dirs.dirs".
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pallwyn::shortcut {

struct UserDirsInputs {
  std::optional<std::string> xdg_config_home;  // XDG_CONFIG_HOME
  std::optional<std::string> home;             // HOME, else the user database's home
};
UserDirsInputs user_dirs_inputs_from_environment();

// The value of `XDG_<name>_DIR` in the file's text: a double-quoted "$HOME/..." or absolute
// path, backslash escapes undone. Lines of any other shape are skipped; the last line naming
// the entry wins. An entry that points at the home folder itself means "disabled": none.
std::optional<std::filesystem::path> parse_user_dir(std::string_view text, std::string_view name,
                                                    const std::optional<std::string>& home);

// "user-dirs.dirs" in XDG_CONFIG_HOME (when absolute) or "~/.config", entry DESKTOP.
std::optional<std::filesystem::path> user_desktop_dir(const UserDirsInputs& in);
std::optional<std::filesystem::path> user_desktop_dir();

}  // namespace pallwyn::shortcut
