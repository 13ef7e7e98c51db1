#include "files/ftp_transfer.hpp"

#include <atomic>
#include <memory>
#include <vector>

#include "ftp/errors.hpp"

namespace pallwyn::files {
namespace {

// The data connection of a RETR, read in blocks of the transfer's size.
class RetrSource : public DownloadSource {
 public:
  RetrSource(ftp::FtpConnection& control, ftp::DataChannel& data)
      : control_(control), data_(data) {}

  asio::awaitable<Result<ByteBlock>> next(std::size_t max) override {
    if (ended_) co_return ByteBlock{};
    const std::size_t size = std::min(max, kTransferBlock);
    std::shared_ptr<std::uint8_t[]> block = free_block();
    std::size_t filled = 0;
    while (filled < size) {
      auto got = co_await data_.read_some(std::span(block.get() + filled, size - filled));
      if (!got) co_return fail(got.error());
      if (*got == 0) {
        ended_ = true;
        break;
      }
      filled += *got;
    }
    const std::span<const std::uint8_t> bytes(block.get(), filled);
    co_return ByteBlock{std::move(block), bytes};
  }

  bool writes_from_reader() const override { return true; }

  asio::awaitable<VoidResult> complete(bool stopped_early) override {
    data_.close();
    auto done = co_await control_.finish_data();
    // Closing the data connection before the server's end makes it answer 426/451: the end
    // of our own stop, not a failed transfer.
    if (!done && stopped_early && ftp::reply_code(done.error())) co_return VoidResult{};
    co_return done;
  }

 private:
  // A block no batch holds any more, else a new one: the same few blocks go round, so the
  // download does not map and fault fresh memory for every 128 KiB.
  std::shared_ptr<std::uint8_t[]> free_block() {
    for (auto& b : blocks_) {
      if (b.use_count() == 1) {
        // Pairs with the release of the writer's last hold: its reads of the block are done.
        std::atomic_thread_fence(std::memory_order_acquire);
        return b;
      }
    }
    blocks_.emplace_back(new std::uint8_t[kTransferBlock]);
    return blocks_.back();
  }

  ftp::FtpConnection& control_;
  ftp::DataChannel& data_;
  std::vector<std::shared_ptr<std::uint8_t[]>> blocks_;
  bool ended_ = false;
};

class StorSink : public UploadSink {
 public:
  explicit StorSink(ftp::DataChannel& data) : data_(data) {}
  asio::awaitable<VoidResult> write(std::span<const std::uint8_t> bytes) override {
    co_return co_await data_.write_all(bytes);
  }

 private:
  ftp::DataChannel& data_;
};

}  // namespace

asio::awaitable<Result<Downloaded>> ftp_download(ftp::FtpSession& session, std::string remote,
                                                 std::string local, ProgressFn progress,
                                                 runtime::CancellationToken cancel) {
  const auto blocking = session.executors().blocking;
  auto op = [&](ftp::FtpConnection& c) -> asio::awaitable<Result<Downloaded>> {
    std::uint64_t total = 0;
    if (auto size = co_await c.size(remote)) total = *size;
    auto data = co_await c.open_data("RETR", remote);
    if (!data) co_return fail(data.error());
    auto hook = cancel.on_cancel([&c] { c.cancel(); });
    RetrSource source(c, **data);
    DownloadRequest request;
    request.local = local;
    request.total = total;
    auto got = co_await download_to_file(blocking, source, std::move(request), progress, cancel);
    (*data)->close();
    co_return got;
  };
  co_return co_await session.run<Downloaded>(op);
}

asio::awaitable<VoidResult> ftp_upload(ftp::FtpSession& session, std::string local,
                                       std::string remote, ProgressFn progress_fn,
                                       runtime::CancellationToken cancel) {
  const auto blocking = session.executors().blocking;
  // Stored under a hidden name of its own and renamed over `remote` once the server confirmed
  // it whole, so a failed, cancelled or killed upload leaves the previous version as it was.
  const ftp::StoreNames names = ftp::store_names(remote);
  bool part_stored = false;  // STOR was sent: the temporary may exist on the server
  auto op = [&](ftp::FtpConnection& c) -> asio::awaitable<VoidResult> {
    auto file = co_await open_local_file(blocking, local);
    if (!file) co_return fail(file.error());
    part_stored = true;
    auto data = co_await c.open_data("STOR", names.part);
    if (!data) co_return fail(data.error());
    Progress progress(progress_fn, file->size);
    std::optional<AppError> failure;
    {
      auto hook = cancel.on_cancel([&c] { c.cancel(); });
      StorSink sink(**data);
      if (auto sent = co_await upload_from_file(blocking, *file, local, sink, progress, cancel);
          !sent) {
        failure = sent.error();
        (*data)->close();
      } else {
        co_await (*data)->finish_upload();
        if (auto done = co_await c.finish_data(); !done) {
          failure = done.error();
        } else if (auto placed = co_await ftp::put_in_place(c, names.part, remote, names.aside);
                   !placed) {
          failure = placed.error();
        } else {
          part_stored = false;
        }
      }
    }
    if (failure) co_return fail(std::move(*failure));
    progress.finish();
    co_return VoidResult{};
  };
  auto result = co_await session.run<void>(op);
  if (!result && part_stored) {
    // A failed or cancelled transfer drops its connection; a new one removes the temporary.
    auto remove_part = [&names](ftp::FtpConnection& c) -> asio::awaitable<VoidResult> {
      co_return co_await c.dele(names.part);
    };
    (void)co_await session.run<void>(remove_part);
  }
  co_return result;
}

}  // namespace pallwyn::files
