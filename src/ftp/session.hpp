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

// Progress of one transfer: first (0, total) before the first block, then after a block at
// most every 200 ms, and last (done, max(total, done)) once the server confirmed the transfer.
using ProgressFn = std::function<void(std::uint64_t done, std::uint64_t total)>;

inline constexpr std::size_t kTransferBlock = 128 * 1024;
inline constexpr std::chrono::milliseconds kProgressInterval{200};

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

  // RETR into a part file beside `local` (lib/part_file), put in place only after the server's
  // completion reply; more bytes than SIZE announced stop it. Missing parent folders of `local`
  // are created. Returns the bytes written.
  asio::awaitable<Result<std::uint64_t>> download(std::string remote, std::string local,
                                                  ProgressFn progress,
                                                  runtime::CancellationToken cancel);
  // STOR of a local file to a hidden temporary beside `remote`, renamed over it after the
  // server's completion reply (stepping the old version aside where the server will not
  // rename over a file). A failed or cancelled upload removes the temporary and leaves
  // `remote` as it was; a refused rename is the upload's error.
  asio::awaitable<VoidResult> upload(std::string local, std::string remote, ProgressFn progress,
                                     runtime::CancellationToken cancel);

  // A whole remote file, at most `limit` bytes (see FileRead).
  asio::awaitable<Result<FileRead>> read_file(std::string path, std::uint64_t limit);
  // Stores `bytes` under a hidden temporary beside `path` and renames it over `path` once the
  // server confirmed it whole; any failure removes the temporary. The error: `path` is as it
  // was. An error inside the result: the server would not rename, and where the old version was
  // stepped aside `path` may be missing or old.
  asio::awaitable<Result<std::optional<AppError>>> write_file(std::string path, std::string bytes);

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
