#pragma once
// Where the program keeps its own files.
#include <filesystem>
#include <optional>
#include <string>

#include "lib/error.hpp"

namespace pallwyn {

inline constexpr const char* kAppId = "com.pallwyn.app";

struct DataDirInputs {
  std::optional<std::string> xdg_data_home;  // XDG_DATA_HOME
  std::optional<std::string> home;           // HOME
  std::optional<std::string> passwd_home;    // the user database's home directory
};

// XDG_DATA_HOME when absolute, else ~/.local/share; then the application id.
Result<std::filesystem::path> resolve_data_dir(const DataDirInputs& in);
// The same, reading the environment and the user database.
Result<std::filesystem::path> resolve_data_dir();

// The data folder and its missing parents. The folder itself is made 0700, and an existing one
// of ours loses its group and other bits: it holds session cookies and trusted host keys.
// A link to a folder is followed (a moved data folder stays usable).
VoidResult create_data_dir(const std::filesystem::path& dir);

}  // namespace pallwyn
