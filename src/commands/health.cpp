#include "commands/health.hpp"

#include <array>

#include "app/state.hpp"
#include "health/sampler.hpp"
#include "records/connection.hpp"

namespace pallwyn {
namespace {

asio::awaitable<Result<Json>> health_sample(AppHandle app, Args args) {
  auto key = args.string("key");
  if (!key) co_return fail(key.error());
  auto connection = args.record("connection", records::read_connection_node);
  if (!connection) co_return fail(connection.error());
  auto secret = args.opt_record("secret", records::read_secret);
  if (!secret) co_return fail(secret.error());
  std::optional<records::Secret> passed;
  if (*secret && **secret) passed = std::move(***secret);
  auto sample = co_await health::health_sample(app, std::move(*key), std::move(*connection),
                                               std::move(passed));
  if (!sample) co_return fail(sample.error());
  co_return health::to_json(*sample);
}

asio::awaitable<Result<Json>> health_close(AppHandle app, Args args) {
  auto key = args.string("key");
  if (!key) co_return fail(key.error());
  health::health_close(*app->state, *key);
  co_return Json(nullptr);
}

}  // namespace

std::span<const Command> health_commands() {
  static const std::array<Command, 2> commands = {{
      {"health_sample", RunMode::Task, {}, health_sample, true},
      {"health_close", RunMode::Task, {}, health_close},
  }};
  return commands;
}

}  // namespace pallwyn
