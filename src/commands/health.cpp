#include "commands/health.hpp"

#include <array>

#include "app/state.hpp"
#include "commands/target.hpp"
#include "health/sampler.hpp"
#include "records/connection.hpp"

namespace pallwyn {
namespace {

asio::awaitable<Result<Json>> health_sample(AppHandle app, Args args) {
  auto key = args.string("key");
  if (!key) co_return fail(key.error());
  auto target = read_target(args);
  if (!target) co_return fail(target.error());
  auto sample = co_await health::health_sample(app, std::move(*key), std::move(target->connection),
                                               std::move(target->secret));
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
