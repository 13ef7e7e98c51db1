#pragma once
// When a tunnel with a connection of its own loses it: the delays between reconnection
// attempts, the texts announcing them, and which failures end the attempts.
#include <array>
#include <asio/awaitable.hpp>
#include <chrono>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "lib/error.hpp"

namespace pallwyn::tunnels {

using Duration = std::chrono::steady_clock::duration;

inline constexpr std::array<Duration, 6> kReconnectDelays = {
    std::chrono::seconds(2),  std::chrono::seconds(5),  std::chrono::seconds(10),
    std::chrono::seconds(20), std::chrono::seconds(30), std::chrono::seconds(60)};

// The wait before attempt `attempt` (1, 2, ...): the table's entry min(attempt - 1, last).
Duration reconnect_delay(std::span<const Duration> delays, unsigned attempt);

// "conexão SSH caiu; reconectando…" for the first attempt; later ones name their number and
// the previous attempt's error.
std::string reconnect_progress(unsigned attempt, std::string_view previous_error);

// Authentication refused, host key rejected or no password: trying again cannot help.
bool is_final_reconnect_failure(const AppError& error);

template <class C>
struct ReconnectSteps {
  std::function<void(const std::string& progress)> announce;
  // Waits; false when the tunnel was stopped meanwhile.
  std::function<asio::awaitable<bool>(Duration)> sleep;
  // One attempt; none when the tunnel was stopped meanwhile.
  std::function<asio::awaitable<std::optional<Result<C>>>()> dial;
};

template <class C>
struct ReconnectOutcome {
  std::optional<C> connection;       // reconnected
  std::optional<std::string> final;  // gave up: the failure's text
  // Neither: stopped.
};

// Attempts until one succeeds, one fails for good, or the tunnel stops; never by count.
template <class C>
asio::awaitable<ReconnectOutcome<C>> reconnect_with_backoff(ReconnectSteps<C> steps,
                                                            std::span<const Duration> delays) {
  std::string previous;
  for (unsigned attempt = 1;; ++attempt) {
    steps.announce(reconnect_progress(attempt, previous));
    if (!co_await steps.sleep(reconnect_delay(delays, attempt))) co_return ReconnectOutcome<C>{};
    auto got = co_await steps.dial();
    if (!got) co_return ReconnectOutcome<C>{};
    if (*got) co_return ReconnectOutcome<C>{std::move(**got), std::nullopt};
    previous = display_app_error(got->error());
    if (is_final_reconnect_failure(got->error())) {
      co_return ReconnectOutcome<C>{std::nullopt, std::move(previous)};
    }
  }
}

}  // namespace pallwyn::tunnels
