#pragma once
// Uploads and downloads of single files with progress and cancellation.
//
// The transfer registry is process-wide (one per process, never dropped): `sftp_cancel` runs
// inline in the dispatcher and must reach transfers of every session without a lookup.
#include <asio/awaitable.hpp>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "app/channel.hpp"
#include "files/transfer_loop.hpp"
#include "lib/error.hpp"
#include "runtime/cancellation.hpp"

namespace pallwyn::files {

// A running transfer's hold on its registry entry; dropping it unregisters the identifier.
class TransferGuard {
 public:
  TransferGuard(std::optional<std::string> id, runtime::CancellationToken flag)
      : id_(std::move(id)), flag_(std::move(flag)) {}
  ~TransferGuard();
  TransferGuard(const TransferGuard&) = delete;
  TransferGuard& operator=(const TransferGuard&) = delete;
  bool cancelled() const { return flag_.is_cancelled(); }
  // The flag as a token, for transfers that also end their waits when it is raised.
  const runtime::CancellationToken& token() const { return flag_; }

 private:
  std::optional<std::string> id_;
  runtime::CancellationToken flag_;
};

// A fresh flag, stored under `id` when there is one (replacing an older flag there).
std::unique_ptr<TransferGuard> register_transfer(std::optional<std::string> id);
// Raises the flag under `id`; false when no transfer is registered under it.
bool cancel_transfer(std::string_view id);

// The last component of a local path; "nome de arquivo local inválido" when there is none or
// it is not UTF-8.
Result<std::string> local_file_name(std::string_view path);

// {"done", "total"} on the channel; a page that went away is ignored.
void send_transfer_progress(const ChannelPtr& channel, std::uint64_t done, std::uint64_t total);

// The remote path written: remote_dir joined with the local file's name.
asio::awaitable<Result<std::string>> upload_file(AppHandle app, std::string session_id,
                                                 std::string local, std::string remote_dir,
                                                 ChannelPtr on_progress,
                                                 std::optional<std::string> transfer_id);

// The bytes written. The destination is replaced only by a complete copy. A file that grew while
// it was copied ends at its announced size, `grew` set and a last progress message
// {"done", "total", "grown": true}.
asio::awaitable<Result<Downloaded>> download_file(AppHandle app, std::string session_id,
                                                  std::string remote, std::string local,
                                                  ChannelPtr on_progress,
                                                  std::optional<std::string> transfer_id);

}  // namespace pallwyn::files
