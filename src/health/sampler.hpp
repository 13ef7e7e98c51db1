#pragma once
// Server health over SSH: one kept connection per pane key (AppState::health_sessions), the
// operating system decided once per connection with "uname -s", then one script run per
// sample. An SSH failure on a kept connection reconnects once within the same call.
#include <asio/awaitable.hpp>
#include <chrono>
#include <optional>
#include <string>

#include "app/app.hpp"
#include "health/sample.hpp"
#include "lib/error.hpp"
#include "records/connection.hpp"
#include "ssh/exec_capture.hpp"

namespace pallwyn::health {

inline constexpr std::uint64_t kHealthCommandTimeoutMs = 25000;

// The operating system from the answer to "uname -s": false Linux, true Windows, or the
// unsupported-system error.
Result<bool> decide_windows(const ssh::ExecOutput& uname);

// The sample from a script run, or the error with the first line of its standard error.
Result<HealthSample> read_sample_output(bool windows, const ssh::ExecOutput& run);

asio::awaitable<Result<HealthSample>> health_sample(AppHandle app, std::string key,
                                                    records::ConnectionNode connection,
                                                    std::optional<records::Secret> secret);

// Drops the key's connection (disconnected in the background); nothing when there is none.
void health_close(AppState& state, const std::string& key);

}  // namespace pallwyn::health
