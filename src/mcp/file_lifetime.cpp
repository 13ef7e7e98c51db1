#include "mcp/file_lifetime.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <limits>
#include <system_error>

#include "json/json.hpp"
#include "lib/read_file.hpp"
#include "lib/unique_fd.hpp"
#include "mcp/config.hpp"
#include "runtime/socket_table.hpp"

namespace pallwyn::mcp {
namespace {

// Read by the signal handler: a fixed buffer and a lock-free flag.
char cleanup_path[4096];
std::atomic<bool> file_written{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void on_exit_signal(int signal_number) {
  if (file_written.load() && cleanup_path[0] != '\0') ::unlink(cleanup_path);
  // The disposition went back to the default on entry (SA_RESETHAND); the signal is blocked
  // until this handler returns, and then ends the process.
  ::raise(signal_number);
}

}  // namespace

void clear_stale_mcp_file(const std::filesystem::path& data_dir) {
  const auto file = data_dir / kMcpFile;
  auto text = read_store_file(file);
  if (!text || !*text) return;
  const Json parsed = Json::parse(**text, nullptr, false);
  if (parsed.is_object()) {
    const auto port = parsed.find("port");
    if (port != parsed.end() && port->is_number_unsigned() && port->get<std::uint64_t>() > 0 &&
        port->get<std::uint64_t>() <= std::numeric_limits<std::uint16_t>::max() &&
        runtime::loopback_listener_is_ours(
            static_cast<std::uint16_t>(port->get<std::uint64_t>()))) {
      return;
    }
  }
  // The note first: should the removal fail, the token is replaced all the same.
  const auto note = data_dir / kStaleNote;
  UniqueFd made(::open(note.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  std::error_code ec;
  std::filesystem::remove(file, ec);
}

bool token_was_exposed(const std::filesystem::path& data_dir) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(data_dir / kStaleNote, ec));
}

void forget_token_exposure(const std::filesystem::path& data_dir) {
  std::error_code ec;
  std::filesystem::remove(data_dir / kStaleNote, ec);
}

void install_mcp_file_cleanup(const std::filesystem::path& file) {
  const std::string path = file.string();
  if (path.size() >= sizeof cleanup_path) return;
  std::memcpy(cleanup_path, path.c_str(), path.size() + 1);
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    struct sigaction current {};
    if (::sigaction(signal_number, nullptr, &current) != 0) continue;
    // Ignored (nohup) or taken by someone else: left as it is.
    if ((current.sa_flags & SA_SIGINFO) || current.sa_handler != SIG_DFL) continue;
    struct sigaction action {};
    action.sa_handler = on_exit_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    ::sigaction(signal_number, &action, nullptr);
  }
}

void note_mcp_file_written(bool written) { file_written.store(written); }

}  // namespace pallwyn::mcp
