#include "pty/local_shells.hpp"

#include <array>
#include <cstdlib>
#include <string_view>
#include <system_error>

#include "text/text.hpp"

namespace pallwyn::pty {
namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 4> kKnownShells = {"/bin/bash", "/usr/bin/zsh", "/bin/zsh",
                                                          "/usr/bin/fish"};
constexpr std::string_view kLoginArgs = "-l";

// The last component of a path, ignoring trailing "/" and "." parts; the whole text when
// there is none ("/", "..", "").
std::string last_component(std::string_view path) {
  std::string_view rest = path;
  while (!rest.empty()) {
    while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    const auto slash = rest.rfind('/');
    const std::string_view part = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
    if (part == ".") {
      rest.remove_suffix(1);
      continue;
    }
    if (part.empty() || part == "..") break;
    return std::string(part);
  }
  return std::string(path);
}

bool regular_file_exists(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);  // follows symbolic links
}

}  // namespace

std::vector<LocalShellInfo> list_local_shells(const ShellProbe& probe) {
  std::vector<LocalShellInfo> shells;
  auto listed = [&shells](std::string_view id) {
    for (const auto& s : shells)
      if (s.id == id) return true;
    return false;
  };
  if (probe.shell_env && !probe.shell_env->empty() && is_valid_utf8(*probe.shell_env)) {
    const auto id = last_component(*probe.shell_env);
    shells.push_back({id, id, *probe.shell_env, std::string(kLoginArgs)});
  }
  for (const auto path : kKnownShells) {
    const auto id = last_component(path);
    if (listed(id)) continue;
    if (!regular_file_exists(probe.root / fs::path(path).relative_path())) continue;
    shells.push_back({id, id, std::string(path), std::string(kLoginArgs)});
  }
  return shells;
}

std::vector<LocalShellInfo> list_local_shells() {
  ShellProbe probe;
  if (const char* shell = std::getenv("SHELL")) probe.shell_env = shell;
  return list_local_shells(probe);
}

std::vector<WslDistroInfo> list_wsl_distros() { return {}; }

Json local_shells_to_json(std::span<const LocalShellInfo> shells) {
  Json out = Json::array();
  for (const auto& s : shells)
    out.push_back({{"id", s.id}, {"name", s.name}, {"program", s.program}, {"args", s.args}});
  return out;
}

Json wsl_distros_to_json(std::span<const WslDistroInfo> distros) {
  Json out = Json::array();
  for (const auto& d : distros) {
    Json version = d.version ? Json(*d.version) : Json(nullptr);
    out.push_back({{"name", d.name},
                   {"isDefault", d.is_default},
                   {"running", d.running},
                   {"version", std::move(version)}});
  }
  return out;
}

}  // namespace pallwyn::pty
