#pragma once
// The program a driver started (WebDriver's or a bench's), found by the data folder it was given.
#include <sys/types.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace pallwyn::test {

inline pid_t find_program(const std::filesystem::path& data) {
  const std::string want = "XDG_DATA_HOME=" + data.string();
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    const auto name = e.path().filename().string();
    if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
    std::ifstream comm(e.path() / "comm");
    std::string c;
    std::getline(comm, c);
    if (c != "pallwyn") continue;
    std::ifstream env(e.path() / "environ");
    std::string all((std::istreambuf_iterator<char>(env)), {});
    for (std::size_t at = 0; at < all.size();) {
      const auto end = all.find('\0', at);
      if (all.compare(at, end - at, want) == 0) return std::stoi(name);
      if (end == std::string::npos) break;
      at = end + 1;
    }
  }
  return -1;
}

}  // namespace pallwyn::test
