#pragma once
// Pseudo-terminals and the child processes that run on them.
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "lib/error.hpp"
#include "lib/unique_fd.hpp"

namespace pallwyn::pty {

// A terminal dimension as the kernel stores it: 0 becomes 1, anything above 65,535 becomes 65,535.
std::uint16_t clamp_dimension(std::uint32_t value);

struct PtyPair {
  UniqueFd primary;    // our side: read output, write input, resize
  UniqueFd secondary;  // the child's terminal
};

// Both descriptors are close-on-exec from the start, so a child spawned by another thread in
// the meantime cannot inherit the terminal and keep it open after our child has gone.
Result<PtyPair> open_pty(std::uint32_t rows, std::uint32_t cols);

// Sets the window size (pixel size 0 by 0), each dimension clamped.
VoidResult resize_pty(int primary, std::uint32_t rows, std::uint32_t cols);

struct CommandSpec {
  std::string program{};  // searched in PATH when it holds no "/"
  std::vector<std::string> args{};
  std::vector<std::pair<std::string, std::string>> env{};  // over this process's environment
  std::optional<std::string> cwd{};
};

void set_pty_env(CommandSpec& cmd, std::string_view name, std::string_view value);
void set_pty_cwd(CommandSpec& cmd, std::string_view dir);

// Sends a signal through a process descriptor: once the child has been reaped this is a no-op,
// so a recycled process id is never hit.
class ChildKiller {
 public:
  explicit ChildKiller(UniqueFd pidfd) : pidfd_(std::move(pidfd)) {}
  VoidResult kill() const;

 private:
  UniqueFd pidfd_;
};

// A started child. Not waited for when dropped.
class ChildProcess {
 public:
  ChildProcess(pid_t pid, UniqueFd pidfd) : pid_(pid), pidfd_(std::move(pidfd)) {}
  pid_t pid() const { return pid_; }
  Result<ChildKiller> killer() const;
  // Blocks until the child ends. The exit status, or 128 + the signal number for a child ended
  // by a signal; the error when waiting is not possible.
  Result<std::uint32_t> wait();

 private:
  pid_t pid_;
  UniqueFd pidfd_;
};

// Starts the command as a session leader with `secondary` as its controlling terminal and
// standard streams. A program that cannot be executed is an error here, not a child exit.
Result<ChildProcess> spawn_on_pty(const CommandSpec& cmd, int secondary);

}  // namespace pallwyn::pty
