#include "commands/connections.hpp"

#include <array>
#include <exception>
#include <type_traits>

#include "pty/local_shells.hpp"
#include "runtime/runtime.hpp"
#include "serial/ports.hpp"

namespace pallwyn {
namespace {

// Runs a listing on the blocking pool. A listing that fails in any way gives an empty list:
// the editor shows "nothing found" either way, so the failure is not reported.
template <class List>
asio::awaitable<List> list_or_empty(const AppHandle& app, List (*listing)()) {
  try {
    co_return co_await app->runtime->run_blocking(listing);
  } catch (const std::exception&) {
    co_return List{};
  }
}

std::vector<serial::SerialPortInfo> serial_ports_or_empty() {
  auto ports = serial::list_serial_ports();
  return ports ? std::move(*ports) : std::vector<serial::SerialPortInfo>{};
}

std::vector<pty::LocalShellInfo> local_shells_here() { return pty::list_local_shells(); }

asio::awaitable<Result<Json>> serial_ports(AppHandle app, Args) {
  const auto ports = co_await list_or_empty(app, serial_ports_or_empty);
  co_return serial::serial_ports_to_json(ports);
}

asio::awaitable<Result<Json>> local_shells(AppHandle app, Args) {
  const auto shells = co_await list_or_empty(app, local_shells_here);
  co_return pty::local_shells_to_json(shells);
}

asio::awaitable<Result<Json>> wsl_list(AppHandle app, Args) {
  const auto distros = co_await list_or_empty(app, pty::list_wsl_distros);
  co_return pty::wsl_distros_to_json(distros);
}

}  // namespace

std::span<const Command> connection_commands() {
  static const std::array<Command, 3> commands = {{
      {"serial_ports", RunMode::Task, {}, serial_ports},
      {"local_shells", RunMode::Task, {}, local_shells},
      {"wsl_list", RunMode::Task, {}, wsl_list},
  }};
  return commands;
}

}  // namespace pallwyn
