#pragma once
// Our SFTP version 3 client. Requests carry ids and are matched to replies by one reader
// task, so any number of coroutines may use one client at the same time; file reads and
// writes keep several requests in flight.
//
// Failures of requests are AppError::Sftp with the server's message (or the status name).
// The client ends when its byte stream ends: every waiting and later request then fails.
#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/error.hpp"
#include "sftp/wire.hpp"

namespace pallwyn::sftp {

// The byte stream a client talks over (an SSH channel in the program, anything in tests).
class Stream {
 public:
  virtual ~Stream() = default;
  // Some bytes; 0 at the end of the stream.
  virtual asio::awaitable<Result<std::size_t>> read_some(std::span<std::uint8_t> buf) = 0;
  virtual asio::awaitable<VoidResult> write_all(std::span<const std::uint8_t> data) = 0;
  virtual asio::awaitable<void> close() = 0;
};

struct ClientOptions {
  // With requests outstanding and no reply for this long, the client gives up.
  std::chrono::milliseconds request_timeout{std::chrono::seconds(120)};
  // Bytes kept in flight by one file reader or writer.
  std::size_t pipeline_bytes = 2 * 1024 * 1024;
};

struct DirEntry {
  std::string name;
  Attrs attrs;
  // The link count from the long name ("-rw-r--r--  2 ..."), which the attributes lack.
  std::optional<std::uint32_t> links;
};

// The bytes of one reply where the reader received them: a part of a block shared with the
// other replies cut from it, so that no reply is copied on its way to the caller.
class ReplyBytes {
 public:
  ReplyBytes() = default;
  ReplyBytes(std::shared_ptr<const std::uint8_t[]> block, std::span<const std::uint8_t> bytes)
      : block_(std::move(block)), bytes_(bytes) {}
  const std::uint8_t* data() const { return bytes_.data(); }
  std::size_t size() const { return bytes_.size(); }
  operator std::span<const std::uint8_t>() const { return bytes_; }
  const std::shared_ptr<const std::uint8_t[]>& block() const { return block_; }
  // `n` bytes from `offset`, keeping the same block.
  ReplyBytes part(std::size_t offset, std::size_t n) const {
    return ReplyBytes(block_, bytes_.subspan(offset, n));
  }

 private:
  std::shared_ptr<const std::uint8_t[]> block_;
  std::span<const std::uint8_t> bytes_;
};

struct Reply {
  std::uint8_t type = 0;
  ReplyBytes body;  // after the type and the id
};

namespace detail {
struct ClientCore;
struct PendingRequest;
}  // namespace detail

class SftpClient;
using ClientPtr = std::shared_ptr<SftpClient>;

// An open remote file or folder. Closing is explicit (`close`); a handle dropped unclosed is
// closed in the background.
class RemoteHandle {
 public:
  RemoteHandle(std::shared_ptr<detail::ClientCore> core, std::string handle);
  ~RemoteHandle();
  RemoteHandle(const RemoteHandle&) = delete;
  RemoteHandle& operator=(const RemoteHandle&) = delete;

  const std::string& id() const { return handle_; }
  asio::awaitable<VoidResult> close();

 private:
  std::shared_ptr<detail::ClientCore> core_;
  std::string handle_;
  bool closed_ = false;
};
using HandlePtr = std::shared_ptr<RemoteHandle>;

class SftpClient {
 public:
  ~SftpClient();
  SftpClient(const SftpClient&) = delete;
  SftpClient& operator=(const SftpClient&) = delete;

  // INIT and VERSION, then the reader task; asks for the server's limits when it offers them.
  // Error: the text of what went wrong (the stream's error, or the version exchange's).
  static asio::awaitable<Result<ClientPtr>> start(asio::any_io_executor executor,
                                                  std::shared_ptr<Stream> stream,
                                                  ClientOptions options = {});

  asio::awaitable<Result<std::string>> realpath(std::string path);
  asio::awaitable<Result<Attrs>> stat(std::string path);
  asio::awaitable<Result<Attrs>> lstat(std::string path);
  asio::awaitable<VoidResult> setstat(std::string path, Attrs attrs);
  asio::awaitable<VoidResult> mkdir(std::string path);
  asio::awaitable<VoidResult> rmdir(std::string path);
  asio::awaitable<VoidResult> remove(std::string path);
  asio::awaitable<VoidResult> rename(std::string from, std::string to);
  // The OpenSSH posix-rename extension: `to` is replaced in one step, as rename(2) does.
  // Refused when the server does not offer it.
  asio::awaitable<VoidResult> posix_rename(std::string from, std::string to);

  // The whole folder (open, READDIR to the end, close) in the server's order, without "." and
  // "..". A name that could step out of the folder (empty, holding "/" or NUL) fails the read.
  // A server that never ends a folder is stopped here rather than by the memory it fills.
  static constexpr std::size_t kMaxDirEntries = 500'000;
  asio::awaitable<Result<std::vector<DirEntry>>> read_dir(std::string path);

  asio::awaitable<Result<HandlePtr>> open(std::string path, std::uint32_t flags, Attrs attrs = {});
  // One READ: the bytes (fewer than asked near the end), or none at the end of the file.
  asio::awaitable<Result<std::optional<std::vector<std::uint8_t>>>> read(const RemoteHandle& h,
                                                                         std::uint64_t offset,
                                                                         std::uint32_t length);
  asio::awaitable<VoidResult> write(const RemoteHandle& h, std::uint64_t offset,
                                    std::span<const std::uint8_t> data);
  // The OpenSSH fsync extension when the server offers it; nothing otherwise.
  asio::awaitable<VoidResult> fsync(const RemoteHandle& h);

  // Ends the stream; requests in flight fail. Never fails.
  asio::awaitable<void> close();
  bool closed() const;

  // Where the reply reader runs (the SSH session's strand): code that reads or writes much
  // through the client runs there too, so that no request or reply waits for another thread.
  asio::any_io_executor executor() const;
  std::uint32_t server_version() const;
  bool has_extension(std::string_view name) const;
  std::uint32_t max_read() const;
  std::uint32_t max_write() const;
  std::size_t pipeline_depth(std::uint32_t chunk) const;

  // Low level, for the readers and writers below.
  asio::awaitable<Result<std::shared_ptr<detail::PendingRequest>>> send(PacketWriter packet);
  asio::awaitable<Result<Reply>> wait(std::shared_ptr<detail::PendingRequest> request);
  asio::awaitable<Result<Reply>> call(PacketWriter packet);

 private:
  explicit SftpClient(std::shared_ptr<detail::ClientCore> core) : core_(std::move(core)) {}
  asio::awaitable<Result<Attrs>> stat_like(std::uint8_t type, std::string path);
  asio::awaitable<VoidResult> simple(PacketWriter packet);
  asio::awaitable<Result<HandlePtr>> open_handle(PacketWriter packet);

  std::shared_ptr<detail::ClientCore> core_;
};

// Puts the file `from` in the place of `to`. With `posix_rename` (the server offers the
// extension) in one step. Without it a plain RENAME refuses a `to` that exists, so the old
// version first steps aside to `aside`, then `from` takes its name and `aside` is removed; if
// `from` cannot take the name, the old version is put back. In that case `to` is missing for
// the moment between the two renames, but never lost.
asio::awaitable<VoidResult> replace_file(SftpClient& client, std::string from, std::string to,
                                         std::string aside, bool posix_rename);

// Reads a remote file from its start, several READ requests ahead of the consumer.
class FileReader {
 public:
  // `size_hint`: the expected size, which bounds the read-ahead of small files.
  FileReader(ClientPtr client, HandlePtr handle, std::optional<std::uint64_t> size_hint = {});
  // Fills `out` from the file; 0 at its end. Errors are the stream's (AppError::Io).
  asio::awaitable<Result<std::size_t>> read(std::span<std::uint8_t> out);
  // The next bytes of the file where they were received, at most `max` (none at its end),
  // without copying them.
  asio::awaitable<Result<ReplyBytes>> next(std::size_t max);

 private:
  struct InFlight {
    std::uint64_t offset;
    std::uint32_t length;
    std::shared_ptr<detail::PendingRequest> request;
  };
  asio::awaitable<VoidResult> fill();
  // A reply's bytes ready to be taken, or the end of the file.
  asio::awaitable<VoidResult> refill();

  ClientPtr client_;
  HandlePtr handle_;
  std::optional<std::uint64_t> size_hint_;
  std::uint32_t chunk_;
  std::size_t depth_;
  std::uint64_t next_offset_ = 0;
  std::deque<InFlight> in_flight_;
  ReplyBytes ready_;  // the body of the last DATA reply
  std::size_t ready_pos_ = 0;
  std::size_t ready_end_ = 0;
  bool eof_ = false;
};

// Writes a remote file sequentially from offset 0, acknowledgements awaited lazily.
class FileWriter {
 public:
  FileWriter(ClientPtr client, HandlePtr handle);
  // Errors are the stream's (AppError::Io); an earlier failed write shows at the next call.
  asio::awaitable<VoidResult> write(std::span<const std::uint8_t> data);
  // Every write acknowledged, then the fsync extension when offered.
  asio::awaitable<VoidResult> flush();
  std::uint64_t written() const { return offset_; }

 private:
  asio::awaitable<VoidResult> settle(std::size_t keep);

  ClientPtr client_;
  HandlePtr handle_;
  std::uint32_t chunk_;
  std::size_t depth_;
  std::uint64_t offset_ = 0;
  std::deque<std::shared_ptr<detail::PendingRequest>> in_flight_;
};

// The stream error of an open file: AppError::Io with the client's text.
AppError stream_error(const AppError& e);

}  // namespace pallwyn::sftp
