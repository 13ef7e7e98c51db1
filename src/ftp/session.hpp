#pragma once
// One FTP file session: its settings and secret, its control connection (opened on demand),
// the start folder and the MLSD flag, and the operations the file browser needs, each run
// under the reconnect rule.
//
// Reconnect rule: an operation holds the session's lock from its first command to its result,
// so the operations of one session run strictly one after another. When the session has no
// control connection, one is opened. When the operation fails with a transport failure, an
// unparsable reply or a 421 reply on its first attempt, the connection is dropped (no QUIT)
// and the whole operation runs once more on a new one. Whatever the outcome, a connection
// that is no longer in step with its replies (a transfer ended early, a time-out, a
// cancellation) is dropped too, so no later command reads a stale reply.
#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ftp/connection.hpp"
#include "ftp/errors.hpp"
#include "ftp/listing.hpp"
#include "lib/error.hpp"
#include "lib/wiping.hpp"
#include "runtime/async_mutex.hpp"
#include "runtime/cancellation.hpp"

namespace pallwyn::ftp {

struct Executors {
  asio::any_io_executor io;        // the runtime
  asio::any_io_executor blocking;  // name look-ups and local file calls
};

struct FtpListing {
  std::string path;               // the folder as PWD names it after CWD
  std::vector<FtpEntry> entries;  // in the server's order, without "." and ".."
};

struct FileRead {
  std::string bytes;
  // Set when the file is larger than the limit: the size SIZE reported (nothing read), or the
  // number of bytes read (the limit plus one) when the server gave no size.
  std::optional<std::uint64_t> too_large;
};

class FtpSession {
 public:
  FtpSession(Executors executors, FtpSettings settings, SecretText password, FtpTrust trust,
             Timeouts timeouts = {});
  FtpSession(const FtpSession&) = delete;
  FtpSession& operator=(const FtpSession&) = delete;

  const FtpSettings& settings() const { return settings_; }
  const Executors& executors() const { return executors_; }

  // Connects now (the files tab's first connect) and keeps the connection.
  asio::awaitable<VoidResult> open();
  // QUIT on the connection when there is one, then drops it. Never fails.
  asio::awaitable<void> close();

  // Runs `op` (FtpConnection& -> asio::awaitable<Result<T>>) under the reconnect rule. `op`
  // may run twice and must start over each time.
  template <class T, class Op>
  asio::awaitable<Result<T>> run(Op op);

  std::optional<std::string> home() const;
  bool mlsd() const;
  // Control connections opened so far.
  std::uint64_t connects() const { return connects_.load(); }

  // The start folder when known, else PWD.
  asio::awaitable<Result<std::string>> current_dir();
  // CWD to the folder ("", blanks or "." for the current one), PWD, then MLSD (falling back
  // to LIST for good when the server refuses it) or LIST.
  asio::awaitable<Result<FtpListing>> list(std::string path);
  asio::awaitable<VoidResult> mkdir(std::string path);
  asio::awaitable<VoidResult> rename(std::string from, std::string to);
  asio::awaitable<VoidResult> chmod(std::string path, std::uint32_t mode);
  // Removes a file, a link, or a folder with everything inside it. The caller refuses the root.
  asio::awaitable<VoidResult> remove(std::string path);

  // A whole remote file, at most `limit` bytes (see FileRead).
  asio::awaitable<Result<FileRead>> read_file(std::string path, std::uint64_t limit);
  // What LIST of its folder says of `path` (mode, links, owner, group, a link's target); none
  // when the folder does not list it.
  asio::awaitable<Result<std::optional<ListedItem>>> file_facts(std::string path);

  // Why a replacing store did not put the new content in place.
  struct NotPlaced {
    enum class Why {
      Identity,  // the new file would have another owner, group or mode: nothing changed
      Refused,   // the server would not rename: `path` is as it was
      Moved,     // the old version was stepped aside and could not be put back
    } why = Why::Refused;
    AppError error;
    std::string aside;  // Moved: where the old version is
  };
  // Stores `bytes` under a hidden temporary beside `path` and renames it over `path` once the
  // server confirmed it whole; any failure removes the temporary. With `keep` (the file's facts),
  // the temporary must show its owner and group, and is given its mode (SITE CHMOD), before it
  // takes the name. The error: `path` is as it was.
  asio::awaitable<Result<std::optional<NotPlaced>>> write_file(
      std::string path, std::string bytes, std::optional<ListedItem> keep = std::nullopt);

  // STOR of `bytes` to `path` itself: the file stays the same file (owner, group, mode, links).
  struct NotStored {
    AppError error;
    bool touched = false;  // false: the server refused before any byte, `path` is as it was
  };
  asio::awaitable<std::optional<NotStored>> overwrite_file(std::string path, std::string bytes);

 private:
  asio::awaitable<VoidResult> connect_locked();
  void set_mlsd(bool on);

  Executors executors_;
  FtpSettings settings_;
  SecretText password_;
  FtpTrust trust_;
  Timeouts timeouts_;
  runtime::AsyncMutex lock_;
  std::unique_ptr<FtpConnection> connection_;  // under lock_
  mutable std::mutex state_mutex_;
  std::optional<std::string> home_;
  bool mlsd_ = false;
  std::atomic<std::uint64_t> connects_{0};
};

// The hidden names a store of `remote` writes beside it: the new content, and the old version
// while it is stepped aside.
struct StoreNames {
  std::string part;
  std::string aside;
};
StoreNames store_names(std::string_view remote);

// Moves the stored `part` over `remote`. A server that will not rename over an existing file
// gets the old version stepped aside to `aside` first, and put back should the second rename
// fail; when it refuses that too, the refusal is the answer and `remote` is untouched.
// `left_aside`, when given, is set when the old version stays at `aside`.
asio::awaitable<VoidResult> put_in_place(FtpConnection& c, const std::string& part,
                                         const std::string& remote, const std::string& aside,
                                         bool* left_aside = nullptr);

template <class T, class Op>
asio::awaitable<Result<T>> FtpSession::run(Op op) {
  auto guard = co_await lock_.lock();
  bool retried = false;
  for (;;) {
    if (!connection_) {
      auto opened = co_await connect_locked();
      if (!opened) co_return fail(opened.error());
    }
    Result<T> result = co_await op(*connection_);
    const bool retry = !result && !retried && is_retryable(result.error());
    if (retry || !connection_->usable()) connection_.reset();
    if (!retry) co_return result;
    retried = true;
  }
}

}  // namespace pallwyn::ftp
