#pragma once
// One non-interactive command on an authenticated SSH connection, on a channel of its own: its
// output captured up to a cap per stream, its exit status, and how the wait ended (the server
// closed, the timer ran out, the caller cancelled). The connection is only borrowed; several
// captures may share it.
#include <asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "json/json.hpp"
#include "lib/error.hpp"
#include "runtime/cancellation.hpp"
#include "ssh/connection.hpp"

namespace pallwyn::ssh {

// Bytes kept per stream, counted before decoding.
inline constexpr std::size_t kCaptureCap = 65536;

struct ExecOutput {
  std::string stdout_text;                 // UTF-8, invalid sequences replaced by U+FFFD
  std::string stderr_text;                 // extended data of every type code
  std::optional<std::uint32_t> exit_code;  // the last "exit-status" the server sent
  bool timed_out = false;
  bool cancelled = false;
  bool truncated = false;  // a byte of either stream was dropped at the cap
};

// {"stdout","stderr","exitCode" (null when absent),"timedOut","cancelled","truncated"}.
Json to_json(const ExecOutput& out);

// The timer's length: 1 s at least, 300 s at most.
std::chrono::milliseconds clamp_capture_timeout(std::uint64_t ms);

// Appends what room the cap leaves of `chunk` to `buf`; sets `truncated` when some is dropped.
void append_capped(std::string& buf, std::span<const std::uint8_t> chunk, bool& truncated);

// Opens a session channel, sends "exec" and waits for the first of: the server closing the
// channel (or the connection ending), the timer (started once the request is sent), the token.
// On a time-out or a cancel the command gets "signal" INT and the channel is closed. Fails
// (SSH kind) only when the channel cannot be opened or the request not sent.
asio::awaitable<Result<ExecOutput>> ssh_exec_capture(SshConnectionPtr connection,
                                                     std::string command, std::uint64_t timeout_ms,
                                                     runtime::CancellationToken token);

}  // namespace pallwyn::ssh
