#include "commands/tunnels.hpp"

#include <array>

#include "app/state.hpp"
#include "commands/target.hpp"
#include "records/open_args.hpp"
#include "tunnels/tunnels.hpp"

namespace pallwyn {
namespace {

asio::awaitable<Result<Json>> tunnel_start(AppHandle app, Args args) {
  auto tunnel = args.record("tunnel", records::read_tunnel);
  if (!tunnel) co_return fail(tunnel.error());
  auto target = read_target(args);
  if (!target) co_return fail(target.error());
  auto r = co_await tunnels::tunnel_start(app, std::move(*tunnel), std::move(target->connection),
                                          std::move(target->secret));
  if (!r) co_return fail(r.error());
  co_return Json(nullptr);
}

asio::awaitable<Result<Json>> tunnel_stop(AppHandle app, Args args) {
  auto id = args.string("tunnelId");
  if (!id) co_return fail(id.error());
  co_return Json(tunnels::stop_tunnel(app, *id));
}

Result<Json> tunnel_list_active(const AppHandle& app, Args&) {
  return tunnels::list_active_tunnels(*app->state);
}

}  // namespace

std::span<const Command> tunnel_commands() {
  static const std::array<Command, 3> commands = {{
      {"tunnel_start", RunMode::Task, {}, tunnel_start, true},
      {"tunnel_stop", RunMode::Task, {}, tunnel_stop},
      {"tunnel_list_active", RunMode::Inline, tunnel_list_active, {}},
  }};
  return commands;
}

}  // namespace pallwyn
