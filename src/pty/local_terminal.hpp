#pragma once
// Local shells: a program of this machine on a pseudo-terminal, run as a terminal session
// by three threads (output reader, input writer, exit waiter).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/channel.hpp"
#include "lib/error.hpp"

namespace pallwyn {
struct AppState;
}

namespace pallwyn::pty {

// The `shell` part of a connection record.
struct LocalShellSpec {
  std::string program{};
  std::optional<std::string> args{};       // one line, split by split_args
  std::optional<std::string> start_dir{};  // the user's home folder when empty
};

// The working directory the shell should start in: the trimmed start folder when given, else
// HOME when set, valid UTF-8 and not empty. Applied only when it names an existing folder.
std::optional<std::string> local_start_dir(const std::optional<std::string>& start_dir);

// Starts the program, registers the session under `session_id` and starts its threads; the
// output and the end of the session go to `on_event`. Returns once all of that is done.
VoidResult open_local_shell(std::shared_ptr<AppState> state, const std::string& session_id,
                            const LocalShellSpec& spec, std::uint32_t cols, std::uint32_t rows,
                            ChannelPtr on_event);

}  // namespace pallwyn::pty
