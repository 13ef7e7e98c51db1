#pragma once
// The one copy loop of every download and upload, SFTP and FTP alike: the protocol hands in a
// stream (what a download reads, what an upload writes) and keeps only what is its own (the
// SFTP handle, the FTP data connection and its completion reply).
#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "lib/error.hpp"
#include "lib/unique_fd.hpp"
#include "runtime/cancellation.hpp"

namespace pallwyn::files {

inline constexpr std::size_t kTransferBlock = 128 * 1024;
inline constexpr std::chrono::milliseconds kProgressInterval{200};

// Progress of one transfer: first (0, total) before the first block, then after a block at
// most every 200 ms, and last (done, max(total, done)) once the transfer is complete.
using ProgressFn = std::function<void(std::uint64_t done, std::uint64_t total)>;

class Progress {
 public:
  Progress(ProgressFn fn, std::uint64_t total);  // sends (0, total)
  void add(std::uint64_t n);
  void finish();
  std::uint64_t done() const { return done_; }

 private:
  void send(std::uint64_t done, std::uint64_t total) const;

  ProgressFn fn_;
  std::uint64_t total_;
  std::uint64_t done_ = 0;
  std::chrono::steady_clock::time_point last_;
};

// Bytes where the stream received them, kept alive by `owner`.
struct ByteBlock {
  std::shared_ptr<const std::uint8_t[]> owner;
  std::span<const std::uint8_t> bytes;
};

// What a download reads: the remote file's bytes, an empty block at its end.
class DownloadSource {
 public:
  virtual ~DownloadSource() = default;
  virtual asio::awaitable<Result<ByteBlock>> next(std::size_t max) = 0;
  // After the last byte, before the copy takes the destination's name (FTP: the completion
  // reply). `stopped_early`: the copy stopped at the announced size with more still coming.
  virtual asio::awaitable<VoidResult> complete(bool stopped_early) = 0;
  // Whether each block is written from the reading task as it arrives: a write to the page
  // cache takes a fraction of a data connection's block time, less than a trip to the blocking
  // pool and back (FTP). Otherwise up to 1 MiB of blocks go to the blocking pool in one write,
  // one write while the next batch is fetched (SFTP, whose replies keep coming meanwhile).
  virtual bool writes_from_reader() const { return false; }
};

// Where an upload writes.
class UploadSink {
 public:
  virtual ~UploadSink() = default;
  virtual asio::awaitable<VoidResult> write(std::span<const std::uint8_t> bytes) = 0;
};

// What a download of unknown size leaves free on the destination's file system.
inline constexpr std::uint64_t kDownloadKeepFree = 256u << 20;

struct DownloadRequest {
  std::string local;
  std::uint64_t total = 0;  // announced; 0 when unknown
  std::optional<unsigned> mode;
  std::uint64_t keep_free = kDownloadKeepFree;
};

struct Downloaded {
  std::uint64_t bytes = 0;
  // The file grew while it was copied: the copy is the file as announced at the start.
  bool grew = false;
};

// Copies the source into a part file beside `local` (lib/part_file), which takes the name only
// when whole. A file announced with a size is copied up to that size (a file that grows while it
// is copied ends there, `grew` set); one without stops with an error before the destination's
// file system has less than `keep_free` left. `blocking` runs the file calls.
asio::awaitable<Result<Downloaded>> download_to_file(asio::any_io_executor blocking,
                                                     DownloadSource& source,
                                                     DownloadRequest request, ProgressFn progress,
                                                     const runtime::CancellationToken& cancel);

struct LocalFile {
  UniqueFd fd;
  std::uint64_t size = 0;
};
asio::awaitable<Result<LocalFile>> open_local_file(asio::any_io_executor blocking,
                                                   const std::string& local);

// Sends the file from where it is to its end, reading the next block while the last one goes
// out. The caller sends the last progress once the remote side has the file.
asio::awaitable<VoidResult> upload_from_file(asio::any_io_executor blocking, const LocalFile& file,
                                             const std::string& local, UploadSink& sink,
                                             Progress& progress,
                                             const runtime::CancellationToken& cancel);

}  // namespace pallwyn::files
