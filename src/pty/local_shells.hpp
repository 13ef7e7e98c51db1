#pragma once
// The shells this machine offers for local terminals.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "json/json.hpp"

namespace pallwyn::pty {

struct LocalShellInfo {
  std::string id;       // the program's file name
  std::string name;     // shown to the user; the same file name
  std::string program;  // full path, or the value of SHELL as it is
  std::string args;     // one text, split by the local-shell opener
};

// Where the listing looks: the SHELL value and the root under which the well-known shell
// paths are probed (tests point it at a fake tree; the reported paths stay absolute).
struct ShellProbe {
  std::optional<std::string> shell_env;
  std::filesystem::path root = "/";
};

// SHELL first (not checked for existence), then the installed well-known shells whose file
// name is not listed yet. Blocks on the file system.
std::vector<LocalShellInfo> list_local_shells(const ShellProbe& probe);
// The same for this process: SHELL from the environment, probing the real root.
std::vector<LocalShellInfo> list_local_shells();

struct WslDistroInfo {
  std::string name;
  bool is_default = false;
  bool running = false;
  std::optional<std::uint64_t> version;
};

// There is no WSL on this platform: always empty.
std::vector<WslDistroInfo> list_wsl_distros();

Json local_shells_to_json(std::span<const LocalShellInfo> shells);
Json wsl_distros_to_json(std::span<const WslDistroInfo> distros);

}  // namespace pallwyn::pty
