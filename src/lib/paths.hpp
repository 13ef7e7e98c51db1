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

}  // namespace pallwyn
