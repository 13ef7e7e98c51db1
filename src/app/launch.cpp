#include "app/launch.hpp"

#include <atomic>
#include <string_view>

namespace pallwyn {
namespace {

constexpr std::string_view kOpen = "--open";
constexpr std::string_view kOpenEq = "--open=";

// Process-wide: the launch arguments belong to the process, and so does their one use.
std::atomic<bool> startup_open_taken{false};

}  // namespace

std::optional<std::string> parse_open_arg(std::span<const std::string> argv) {
  for (std::size_t i = 0; i < argv.size(); ++i) {
    const std::string_view arg = argv[i];
    if (arg == kOpen) {
      if (i + 1 < argv.size() && !argv[i + 1].empty()) return argv[i + 1];
      return std::nullopt;
    }
    if (arg.starts_with(kOpenEq)) {
      if (arg.size() > kOpenEq.size()) return std::string(arg.substr(kOpenEq.size()));
      return std::nullopt;
    }
  }
  return std::nullopt;
}

std::optional<std::string> take_startup_open(std::span<const std::string> argv) {
  if (startup_open_taken.exchange(true)) return std::nullopt;
  return parse_open_arg(argv);
}

}  // namespace pallwyn
