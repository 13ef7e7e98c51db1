#pragma once
// SSH terminals: a shell on a session channel, run as a terminal session by one task.
#include <asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "app/channel.hpp"
#include "lib/error.hpp"
#include "records/connection.hpp"
#include "records/open_args.hpp"
#include "terminal/output_batch.hpp"

namespace pallwyn::terminal {

// Output after a quiet spell goes to the page at once; while it floods, this long after the
// first byte of a batch, or at once when a batch reaches kSshBatchBytes; no message is larger
// than that (terminal/output_batch).
inline constexpr std::chrono::milliseconds kSshFlushDelay = kFlushDelay;
inline constexpr std::size_t kSshBatchBytes = kBatchBytes;

// Connects the chain, opens a session channel with a pseudo-terminal and a shell, registers
// the session and starts its task. A server that refuses the terminal or the shell does not
// fail the open: it closes the channel, which ends the session.
asio::awaitable<VoidResult> open_ssh_terminal(AppHandle app, std::string session_id,
                                              records::ConnectionNode connection,
                                              std::optional<records::Secret> secret,
                                              std::uint32_t cols, std::uint32_t rows,
                                              ChannelPtr on_event,
                                              std::vector<records::Tunnel> tunnels = {});

}  // namespace pallwyn::terminal
