#include "files/transfer_loop.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/uio.h>
#include <unistd.h>

#include <array>
#include <asio/post.hpp>
#include <cerrno>
#include <vector>

#include "i18n/translate.hpp"
#include "lib/part_file.hpp"
#include "runtime/oneshot.hpp"
#include "runtime/runtime.hpp"

namespace pallwyn::files {
namespace {

// A download asks the disk to start writing what it has written each time this much more is.
constexpr std::uint64_t kWritebackStep = 8u << 20;
// A download hands the disk this much at once (one write of several blocks): fewer trips to
// the blocking pool and back per byte.
constexpr std::size_t kDownloadBatch = 1u << 20;
constexpr std::size_t kMaxBatchParts = 16;

AppError local_error(int err, const std::string& path) {
  const std::error_code code(err, std::generic_category());
  return AppError::io(code, code.message() + ": " + path);
}

// The result of one blocking system call: its value, or errno.
struct SysResult {
  long long value = 0;
  int error = 0;
};

// What a write job reports when it did not write because the disk is nearly full.
constexpr int kKeepFreeReached = -1;

// Whether `size` more bytes leave at least `keep_free` free on the file system of `fd`.
bool leaves_free(int fd, std::size_t size, std::uint64_t keep_free) {
  struct statvfs fs {};
  if (::fstatvfs(fd, &fs) != 0) return true;  // the write itself will tell
  const auto available = static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
  return available >= keep_free && available - keep_free >= size;
}

// All of `parts` written to `fd` in order: 0, or errno.
int write_parts(int fd, const std::vector<ByteBlock>& parts) {
  std::array<iovec, kMaxBatchParts> iov{};
  std::size_t first = 0;  // the first part not fully written
  std::size_t skip = 0;   // what of it is
  while (first < parts.size()) {
    std::size_t n = 0;
    for (std::size_t i = first; i < parts.size() && n < iov.size(); ++i, ++n) {
      const std::size_t from = i == first ? skip : 0;
      iov[n].iov_base = const_cast<std::uint8_t*>(parts[i].bytes.data() + from);
      iov[n].iov_len = parts[i].bytes.size() - from;
    }
    auto w = ::writev(fd, iov.data(), static_cast<int>(n));
    if (w < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    auto left = static_cast<std::size_t>(w);
    while (first < parts.size() && left >= parts[first].bytes.size() - skip) {
      left -= parts[first].bytes.size() - skip;
      skip = 0;
      ++first;
    }
    skip += left;
  }
  return 0;
}

// One batch written (and the write-back of [from, from + len) started), unless the disk would
// keep less than `keep_free`. The blocks are let go before the answer.
SysResult write_batch(int fd, std::vector<ByteBlock>& parts, std::size_t size, std::uint64_t from,
                      std::uint64_t len, std::uint64_t keep_free) {
  if (keep_free > 0 && !leaves_free(fd, size, keep_free)) return {0, kKeepFreeReached};
  const int err = write_parts(fd, parts);
  parts.clear();
  if (err != 0) return {0, err};
  // Only a start: its outcome shows, if at all, in the fsync.
  if (len > 0) {
    (void)::sync_file_range(fd, static_cast<off_t>(from), static_cast<off_t>(len),
                            SYNC_FILE_RANGE_WRITE);
  }
  return {static_cast<long long>(size), 0};
}

}  // namespace

Progress::Progress(ProgressFn fn, std::uint64_t total) : fn_(std::move(fn)), total_(total) {
  send(0, total_);
  last_ = std::chrono::steady_clock::now();
}

void Progress::add(std::uint64_t n) {
  done_ += n;
  const auto now = std::chrono::steady_clock::now();
  if (now - last_ >= kProgressInterval) {
    send(done_, total_);
    last_ = now;
  }
}

void Progress::finish() { send(done_, std::max(total_, done_)); }

void Progress::send(std::uint64_t done, std::uint64_t total) const {
  if (fn_) fn_(done, total);
}

asio::awaitable<Result<Downloaded>> download_to_file(asio::any_io_executor blocking,
                                                     DownloadSource& source,
                                                     DownloadRequest request,
                                                     ProgressFn on_progress,
                                                     const runtime::CancellationToken& cancel) {
  const std::string& local = request.local;
  const std::uint64_t total = request.total;
  auto open_part = [&local] { return open_download_part(local); };
  auto created = co_await runtime::run_blocking(blocking, open_part);
  if (!created) co_return fail(created.error());
  ReplacingFile part = std::move(*created);

  Progress progress(std::move(on_progress), total);
  std::optional<AppError> failure;
  // One batch is written to the file while the next is fetched, so that requests keep going
  // out meanwhile; each batch is written from the blocks that brought it.
  std::shared_ptr<runtime::OneShot<SysResult>> writing;
  std::size_t writing_bytes = 0;
  std::uint64_t writeback_from = 0;
  const auto settle = [&]() -> asio::awaitable<void> {
    const auto wrote = (co_await writing->wait()).value_or(SysResult{0, EIO});
    writing.reset();
    if (wrote.error == kKeepFreeReached) {
      if (!failure)
        failure =
            AppError::msg(tr("o disco de destino ficaria com menos de {} MB livres: o download foi "
                             "interrompido após {} bytes e o arquivo parcial foi apagado",
                             request.keep_free >> 20, progress.done()));
      co_return;
    }
    if (wrote.error) {
      if (!failure) failure = local_error(wrote.error, local);
      co_return;
    }
    progress.add(writing_bytes);
  };
  bool at_end = false;
  bool grew = false;
  while (!at_end) {
    if (cancel.is_cancelled()) {
      failure = AppError::cancelled();
      break;
    }
    std::vector<ByteBlock> batch;
    std::size_t batch_bytes = 0;
    // A source written from its reader writes each block as it comes: held back for a batch,
    // the FTP data connection ran at a third of its speed.
    const std::size_t batch_limit = source.writes_from_reader() ? 1 : kMaxBatchParts;
    while (batch_bytes < kDownloadBatch && batch.size() < batch_limit) {
      auto block = co_await source.next(kDownloadBatch - batch_bytes);
      if (!block) {
        failure = block.error();
        break;
      }
      std::size_t got = block->bytes.size();
      if (got == 0) {
        at_end = true;
        break;
      }
      // Past the size announced at the start the file has grown (a live log) or the server
      // would send for ever: the copy is the file as it was, and reading stops there.
      const std::uint64_t before = progress.done() + writing_bytes + batch_bytes;
      if (total > 0 && before + got > total) {
        got = static_cast<std::size_t>(total - before);
        block->bytes = block->bytes.first(got);
        grew = true;
        at_end = true;
        if (got == 0) break;
      }
      batch_bytes += got;
      batch.push_back(std::move(*block));
    }
    // An interrupted read may look like the end.
    if (!failure && at_end && cancel.is_cancelled()) failure = AppError::cancelled();
    if (failure || batch.empty()) break;
    if (writing) {
      co_await settle();
      if (failure) break;
    }
    // The disk starts on what is written while the rest arrives, so that the fsync at the end
    // finds little left to do.
    const std::uint64_t at = progress.done();
    std::uint64_t writeback_len = 0;
    if (at - writeback_from >= kWritebackStep) writeback_len = at - writeback_from;
    // Only a download of unknown size can fill the disk unseen.
    const std::uint64_t keep_free = total == 0 ? request.keep_free : 0;
    writing = std::make_shared<runtime::OneShot<SysResult>>();
    writing_bytes = batch_bytes;
    auto job = [fd = part.fd(), parts = std::move(batch), done = writing, size = batch_bytes,
                from = writeback_from, len = writeback_len, keep_free]() mutable {
      done->set(write_batch(fd, parts, size, from, len, keep_free));
    };
    if (source.writes_from_reader()) {
      job();
    } else {
      asio::post(blocking, std::move(job));
    }
    writeback_from += writeback_len;
  }
  // The descriptor is the file's until its last write is done, whatever ended the loop.
  if (writing) co_await settle();
  // The copy replaces the destination only once the source has said the transfer is whole.
  if (!failure) {
    if (auto completed = co_await source.complete(grew); !completed) failure = completed.error();
  }
  if (!failure && total > 0 && progress.done() < total) {
    // The server ended the file early: what we have is not the file.
    failure = AppError::msg(
        tr("o download terminou antes do fim do arquivo ({} de {} bytes)", progress.done(), total));
  }
  if (failure) {
    auto discard = [&part] { part.discard(); };
    co_await runtime::run_blocking(blocking, discard);
    co_return fail(std::move(*failure));
  }
  // Only the file this download wrote takes the name.
  const auto mode = request.mode;
  auto finish = [&part, mode] { return finish_download_part(part, mode); };
  if (auto placed = co_await runtime::run_blocking(blocking, finish); !placed)
    co_return fail(placed.error());
  progress.finish();
  co_return Downloaded{progress.done(), grew};
}

asio::awaitable<Result<LocalFile>> open_local_file(asio::any_io_executor blocking,
                                                   const std::string& local) {
  auto open_local = [&local]() -> std::pair<SysResult, std::uint64_t> {
    const int fd = ::open(local.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {{-1, errno}, 0};
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      const int err = errno;
      ::close(fd);
      return {{-1, err}, 0};
    }
    return {{fd, 0}, static_cast<std::uint64_t>(st.st_size)};
  };
  const auto [opened, size] = co_await runtime::run_blocking(blocking, open_local);
  if (opened.error) co_return fail(local_error(opened.error, local));
  co_return LocalFile{UniqueFd(static_cast<int>(opened.value)), size};
}

asio::awaitable<VoidResult> upload_from_file(asio::any_io_executor blocking, const LocalFile& file,
                                             const std::string& local, UploadSink& sink,
                                             Progress& progress,
                                             const runtime::CancellationToken& cancel) {
  // Two blocks: the next one is read from disk while the last one goes out.
  std::array<std::vector<std::uint8_t>, 2> blocks{std::vector<std::uint8_t>(kTransferBlock),
                                                  std::vector<std::uint8_t>(kTransferBlock)};
  std::size_t current = 0;
  auto start_read = [&blocking, &blocks, in = file.fd.get()](std::size_t index) {
    auto shot = std::make_shared<runtime::OneShot<SysResult>>();
    asio::post(blocking, [shot, in, bytes = blocks[index].data(), size = blocks[index].size()] {
      std::size_t filled = 0;
      while (filled < size) {
        const auto n = ::read(in, bytes + filled, size - filled);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
          shot->set({0, errno});
          return;
        }
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
      }
      shot->set({static_cast<long long>(filled), 0});
    });
    return shot;
  };
  std::optional<AppError> failure;
  std::shared_ptr<runtime::OneShot<SysResult>> reading;
  if (cancel.is_cancelled()) {
    failure = AppError::cancelled();
  } else {
    reading = start_read(current);
  }
  while (reading) {
    const auto got = co_await reading->wait();
    reading.reset();
    if (!got || got->error) {
      failure = local_error(got ? got->error : EIO, local);
      break;
    }
    if (got->value == 0) break;
    const std::span<const std::uint8_t> block(blocks[current].data(),
                                              static_cast<std::size_t>(got->value));
    current ^= 1;
    if (cancel.is_cancelled()) {
      failure = AppError::cancelled();
      break;
    }
    reading = start_read(current);
    if (auto w = co_await sink.write(block); !w) {
      failure = w.error();
      break;
    }
    progress.add(block.size());
  }
  // Never leave a read running into these blocks.
  if (reading) (void)co_await reading->wait();
  if (failure) co_return fail(std::move(*failure));
  co_return VoidResult{};
}

}  // namespace pallwyn::files
