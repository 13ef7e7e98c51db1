#include "runtime/timeout.hpp"

namespace pallwyn::runtime {

asio::awaitable<bool> with_timeout(asio::awaitable<void> op,
                                   std::chrono::steady_clock::duration limit) {
  auto race = co_await detail::race_timer<void>(std::move(op), limit);
  if (race->value) co_return true;
  if (race->error && !race->timed_out) std::rethrow_exception(race->error);
  co_return false;
}

}  // namespace pallwyn::runtime
