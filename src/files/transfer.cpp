#include "files/transfer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <array>
#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <vector>

#include "app/state.hpp"
#include "files/listing.hpp"
#include "files/session.hpp"
#include "ftp/session.hpp"
#include "i18n/translate.hpp"
#include "lib/ids.hpp"
#include "lib/part_file.hpp"
#include "lib/unique_fd.hpp"
#include "runtime/oneshot.hpp"
#include "runtime/runtime.hpp"
#include "sftp/client.hpp"
#include "text/text.hpp"

namespace pallwyn::files {
namespace {

constexpr auto kProgressInterval = std::chrono::milliseconds(200);
// A download asks the disk to start writing what it has written each time this much more is.
constexpr std::uint64_t kWritebackStep = 8u << 20;
// A download hands the disk this much at once (one write of several replies): fewer trips to
// the blocking pool and back per byte.
constexpr std::size_t kDownloadBatch = 1u << 20;
constexpr std::size_t kMaxBatchParts = 16;

// The cancel flags of running transfers by the page's transfer id.
using TransferRegistry = Registry<runtime::CancellationToken>;

TransferRegistry& registry() {
  static TransferRegistry* r = new TransferRegistry();  // lives as long as the process
  return *r;
}

class Progress {
 public:
  Progress(ChannelPtr channel, std::uint64_t total) : channel_(std::move(channel)), total_(total) {
    send_transfer_progress(channel_, 0, total_);
    last_ = std::chrono::steady_clock::now();
  }
  void add(std::uint64_t n) {
    done_ += n;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ >= kProgressInterval) {
      send_transfer_progress(channel_, done_, total_);
      last_ = now;
    }
  }
  void finish() { send_transfer_progress(channel_, done_, std::max(total_, done_)); }
  std::uint64_t done() const { return done_; }

 private:
  ChannelPtr channel_;
  std::uint64_t total_;
  std::uint64_t done_ = 0;
  std::chrono::steady_clock::time_point last_;
};

AppError io_error(int err, std::string_view what) {
  return AppError::io(std::error_code(err, std::generic_category()),
                      std::string(what) + ": " + std::generic_category().message(err));
}

// The result of one blocking system call: its value, or errno.
struct SysResult {
  long value = 0;
  int error = 0;
};

// All of `parts` written to `fd` in order: 0, or errno.
int write_parts(int fd, const std::vector<sftp::ReplyBytes>& parts) {
  std::array<iovec, kMaxBatchParts> iov{};
  std::size_t first = 0;  // the first part not fully written
  std::size_t skip = 0;   // what of it is
  while (first < parts.size()) {
    std::size_t n = 0;
    for (std::size_t i = first; i < parts.size() && n < iov.size(); ++i, ++n) {
      const std::size_t from = i == first ? skip : 0;
      iov[n].iov_base = const_cast<std::uint8_t*>(parts[i].data() + from);
      iov[n].iov_len = parts[i].size() - from;
    }
    auto w = ::writev(fd, iov.data(), static_cast<int>(n));
    if (w < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    auto left = static_cast<std::size_t>(w);
    while (first < parts.size() && left >= parts[first].size() - skip) {
      left -= parts[first].size() - skip;
      skip = 0;
      ++first;
    }
    skip += left;
  }
  return 0;
}

// The FTP client's progress calls as messages on the channel.
ftp::ProgressFn ftp_progress(ChannelPtr channel) {
  return [channel = std::move(channel)](std::uint64_t done, std::uint64_t total) {
    send_transfer_progress(channel, done, total);
  };
}

// The SFTP half of `sftp_download`, run on the session's strand.
asio::awaitable<Result<std::uint64_t>> download_over_sftp(AppHandle app, sftp::ClientPtr client,
                                                          std::string remote, std::string local,
                                                          ChannelPtr on_progress,
                                                          const TransferGuard& guard);

}  // namespace

TransferGuard::~TransferGuard() {
  if (!id_) return;
  registry().take(*id_);
}

std::unique_ptr<TransferGuard> register_transfer(std::optional<std::string> id) {
  runtime::CancellationToken flag;
  // A flag replaced under the same id is left to its own transfer (which still ends by itself);
  // only the latest holder of an id can be cancelled, and the first to end takes the entry.
  if (id) (void)registry().insert_or_replace(*id, flag);
  return std::make_unique<TransferGuard>(std::move(id), std::move(flag));
}

bool cancel_transfer(std::string_view id) {
  auto flag = registry().find(std::string(id));
  if (!flag) return false;
  flag->cancel();  // its callbacks run outside the registry's lock
  return true;
}

Result<std::string> local_file_name(std::string_view path) {
  // The last component that names something: "." components and trailing "/" do not.
  std::string_view name;
  std::size_t pos = 0;
  while (pos <= path.size()) {
    const std::size_t end = std::min(path.find('/', pos), path.size());
    const auto part = path.substr(pos, end - pos);
    if (!part.empty() && part != ".") name = part;
    pos = end + 1;
  }
  if (name.empty() || name == ".." || !is_valid_utf8(name)) {
    return fail(AppError::msg(tr("nome de arquivo local inválido")));
  }
  return std::string(name);
}

void send_transfer_progress(const ChannelPtr& channel, std::uint64_t done, std::uint64_t total) {
  if (!channel) return;
  Json message = Json::object();
  message["done"] = done;
  message["total"] = total;
  channel->send(std::move(message));
}

asio::awaitable<Result<std::string>> upload_file(AppHandle app, std::string session_id,
                                                 std::string local, std::string remote_dir,
                                                 ChannelPtr on_progress,
                                                 std::optional<std::string> transfer_id) {
  auto guard = register_transfer(std::move(transfer_id));
  auto session = co_await find_file_session(app, std::move(session_id));
  if (!session) co_return fail(session.error());
  auto name = local_file_name(local);
  if (!name) co_return fail(name.error());
  const std::string remote = join_remote_path(remote_dir, *name);
  if (const auto* f = session->ftp()) {
    auto progress = ftp_progress(on_progress);
    auto sent = co_await (*f)->upload(local, remote, std::move(progress), guard->token());
    if (!sent) co_return fail(sent.error());
    co_return remote;
  }
  const auto* sftp_session = session->sftp();
  if (!sftp_session) co_return fail(unsupported_session());
  auto client = *sftp_session;
  auto& rt = *app->runtime;

  auto size_of = [&local]() -> std::pair<std::uint64_t, int> {
    struct stat st {};
    if (::stat(local.c_str(), &st) != 0) return {0, errno};
    return {static_cast<std::uint64_t>(st.st_size), 0};
  };
  auto open_local = [&local]() -> SysResult {
    const int fd = ::open(local.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {-1, errno};
    return {fd, 0};
  };
  const auto sized = co_await rt.run_blocking(size_of);
  if (sized.second) co_return fail(io_error(sized.second, local));
  const std::uint64_t total = sized.first;
  const auto opened = co_await rt.run_blocking(open_local);
  if (opened.error) co_return fail(io_error(opened.error, local));
  UniqueFd fd(static_cast<int>(opened.value));

  // Written under a sibling name of its own and renamed over the target once complete, so a
  // failed, cancelled or killed upload leaves the previous version as it was. The new file
  // takes the old one's permission bits.
  const std::string tag = "." + *name + "." + random_uuid_v4().substr(0, 8);
  const std::string part = join_remote_path(remote_dir, tag + ".part");
  sftp::Attrs attrs;
  if (auto old = co_await client->stat(remote); old && old->permissions && !old->is_dir()) {
    attrs.permissions = *old->permissions & 07777;
  }
  auto handle = co_await client->open(
      part, sftp::kOpenWrite | sftp::kOpenCreate | sftp::kOpenExclusive, attrs);
  if (!handle) co_return fail(handle.error());

  sftp::FileWriter writer(client, *handle);
  Progress progress(on_progress, total);
  std::vector<std::uint8_t> buffer(kTransferBlock);
  std::optional<AppError> failure;
  bool cancelled = false;
  for (;;) {
    if (guard->cancelled()) {
      cancelled = true;
      break;
    }
    auto read_block = [&fd, &buffer]() -> SysResult {
      for (;;) {
        const auto n = ::read(fd.get(), buffer.data(), buffer.size());
        if (n >= 0) return {static_cast<long>(n), 0};
        if (errno != EINTR) return {0, errno};
      }
    };
    const auto got = co_await rt.run_blocking(read_block);
    if (got.error) {
      failure = io_error(got.error, local);
      break;
    }
    if (got.value == 0) break;
    const auto block =
        std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(got.value));
    if (auto w = co_await writer.write(block); !w) {
      failure = w.error();
      break;
    }
    progress.add(block.size());
  }
  if (!failure && !cancelled) {
    if (auto f = co_await writer.flush(); !f) {
      failure = f.error();
    } else if (auto synced = co_await client->fsync(**handle); !synced) {
      failure = synced.error();
    }
  }
  auto closed = co_await (*handle)->close();
  if (!closed && !failure && !cancelled) failure = sftp::stream_error(closed.error());
  if (!failure && !cancelled) {
    auto placed = co_await sftp::replace_file(*client, part, remote,
                                              join_remote_path(remote_dir, tag + ".old"),
                                              client->has_extension("posix-rename@openssh.com"));
    if (placed) {
      progress.finish();
      co_return remote;
    }
    failure = placed.error();
  }
  (void)co_await client->remove(part);
  if (cancelled) co_return fail(AppError::cancelled());
  co_return fail(std::move(*failure));
}

asio::awaitable<Result<std::uint64_t>> download_file(AppHandle app, std::string session_id,
                                                     std::string remote, std::string local,
                                                     ChannelPtr on_progress,
                                                     std::optional<std::string> transfer_id) {
  auto guard = register_transfer(std::move(transfer_id));
  auto session = co_await find_file_session(app, std::move(session_id));
  if (!session) co_return fail(session.error());
  if (const auto* f = session->ftp()) {
    // Put in place only after the server's completion reply; a failed or cancelled transfer
    // drops its control connection (the FTP session's rule).
    auto progress = ftp_progress(on_progress);
    co_return co_await (*f)->download(std::move(remote), std::move(local), std::move(progress),
                                      guard->token());
  }
  const auto* sftp_session = session->sftp();
  if (!sftp_session) co_return fail(unsupported_session());
  auto client = *sftp_session;
  // On the session's strand: each reply is taken where it arrives and each request goes out
  // in place, so only the writes to the file leave that thread.
  co_return co_await asio::co_spawn(
      client->executor(),
      download_over_sftp(app, client, std::move(remote), std::move(local), std::move(on_progress),
                         *guard),
      asio::use_awaitable);
}

namespace {

asio::awaitable<Result<std::uint64_t>> download_over_sftp(AppHandle app, sftp::ClientPtr client,
                                                          std::string remote, std::string local,
                                                          ChannelPtr on_progress,
                                                          const TransferGuard& guard) {
  auto& rt = *app->runtime;
  auto attrs = co_await client->stat(remote);
  if (!attrs) co_return fail(attrs.error());
  const std::uint64_t total = attrs->size.value_or(0);
  auto handle = co_await client->open(remote, sftp::kOpenRead);
  if (!handle) co_return fail(handle.error());

  auto created = co_await rt.run_blocking([&local] { return open_download_part(local); });
  if (!created) {
    (void)co_await (*handle)->close();
    co_return fail(created.error());
  }
  ReplacingFile part = std::move(*created);

  sftp::FileReader reader(client, *handle, attrs->size);
  Progress progress(on_progress, total);
  std::optional<AppError> failure;
  // One batch is written to the file while the next is fetched, so that requests keep going
  // out meanwhile; each batch is written from the replies that brought it.
  std::shared_ptr<runtime::OneShot<SysResult>> writing;
  std::size_t writing_bytes = 0;
  std::uint64_t writeback_from = 0;
  const auto settle = [&]() -> asio::awaitable<void> {
    const auto wrote = (co_await writing->wait()).value_or(SysResult{0, EIO});
    writing.reset();
    if (wrote.error) {
      if (!failure) failure = io_error(wrote.error, local);
      co_return;
    }
    progress.add(writing_bytes);
  };
  bool at_end = false;
  while (!at_end) {
    if (guard.cancelled()) {
      failure = AppError::cancelled();
      break;
    }
    std::vector<sftp::ReplyBytes> batch;
    std::size_t batch_bytes = 0;
    while (batch_bytes < kDownloadBatch && batch.size() < kMaxBatchParts) {
      auto block = co_await reader.next(kDownloadBatch - batch_bytes);
      if (!block) {
        failure = block.error();
        break;
      }
      const std::size_t got = block->size();
      if (got == 0) {
        at_end = true;
        break;
      }
      // A server that goes on past the size it announced is not sending that file.
      if (total > 0 && progress.done() + writing_bytes + batch_bytes + got > total) {
        failure = oversized_download_error(total);
        break;
      }
      batch_bytes += got;
      batch.push_back(std::move(*block));
    }
    if (failure || batch.empty()) break;
    if (writing) {
      co_await settle();
      if (failure) break;
    }
    writing = std::make_shared<runtime::OneShot<SysResult>>();
    writing_bytes = batch_bytes;
    // The disk starts on what is written while the rest arrives, so that the fsync at the end
    // finds little left to do.
    const std::uint64_t at = progress.done();
    std::uint64_t writeback_len = 0;
    if (at - writeback_from >= kWritebackStep) {
      writeback_len = at - writeback_from;
    }
    asio::post(rt.blocking_executor(),
               [fd = part.fd(), parts = std::move(batch), done = writing, size = batch_bytes,
                from = writeback_from, len = writeback_len] {
                 if (const int err = write_parts(fd, parts); err != 0) {
                   done->set({0, err});
                   return;
                 }
                 // Only a start: its outcome shows, if at all, in the fsync.
                 if (len > 0) {
                   (void)::sync_file_range(fd, static_cast<off_t>(from), static_cast<off_t>(len),
                                           SYNC_FILE_RANGE_WRITE);
                 }
                 done->set({static_cast<long>(size), 0});
               });
    writeback_from += writeback_len;
  }
  // The descriptor is the file's until its last write is done, whatever ended the loop.
  if (writing) co_await settle();
  if (!failure && total > 0 && progress.done() < total) {
    // The server ended the file early: what we have is not the file.
    failure = AppError::msg(
        tr("o download terminou antes do fim do arquivo ({} de {} bytes)", progress.done(), total));
  }
  (void)co_await (*handle)->close();
  if (failure) {
    co_await rt.run_blocking([&part] { part.discard(); });
    co_return fail(std::move(*failure));
  }
  // The copy keeps the remote file's permission bits, as far as the umask allows; only the
  // file this download wrote takes the name.
  const std::optional<unsigned> mode =
      attrs->permissions ? std::optional<unsigned>(download_mode(*attrs->permissions))
                         : std::nullopt;
  auto placed =
      co_await rt.run_blocking([&part, mode] { return finish_download_part(part, mode); });
  if (!placed) co_return fail(placed.error());
  progress.finish();
  co_return progress.done();
}

}  // namespace

}  // namespace pallwyn::files
