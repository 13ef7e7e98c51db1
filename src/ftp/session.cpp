#include "ftp/session.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <asio/post.hpp>
#include <cerrno>
#include <filesystem>
#include <utility>

#include "i18n/translate.hpp"
#include "lib/ids.hpp"
#include "lib/part_file.hpp"
#include "lib/unique_fd.hpp"
#include "runtime/oneshot.hpp"
#include "runtime/runtime.hpp"

namespace pallwyn::ftp {
namespace {

using Clock = std::chrono::steady_clock;

// What a blocking call hands back: a value, or the errno of its failure.
struct SysResult {
  long long value = 0;
  int error = 0;
};

AppError local_error(int err, const std::string& path) {
  const std::error_code code(err, std::generic_category());
  return AppError::io(code, code.message() + ": " + path);
}

// Writes one downloaded block at `offset` (all of it, or the errno of the failure) and starts
// writing back each completed 8 MiB, so the final fsync has little left to do.
int write_block(int fd, std::span<const std::uint8_t> bytes, std::uint64_t offset) {
  std::size_t off = 0;
  while (off < bytes.size()) {
    const auto w = ::write(fd, bytes.data() + off, bytes.size() - off);
    if (w < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    off += static_cast<std::size_t>(w);
  }
  constexpr std::uint64_t kWriteBack = 8 * 1024 * 1024;
  const std::uint64_t end_at = offset + bytes.size();
  if (end_at / kWriteBack != offset / kWriteBack) {
    const auto from = static_cast<off64_t>((end_at / kWriteBack - 1) * kWriteBack);
    ::sync_file_range(fd, from, static_cast<off64_t>(kWriteBack), SYNC_FILE_RANGE_WRITE);
  }
  return 0;
}

class Progress {
 public:
  Progress(const ProgressFn& fn, std::uint64_t total) : fn_(fn), total_(total) {}
  void start() {
    done_ = 0;
    last_ = Clock::now();
    send(0, total_);
  }
  void add(std::uint64_t n) {
    done_ += n;
    const auto now = Clock::now();
    if (now - last_ >= kProgressInterval) {
      send(done_, total_);
      last_ = now;
    }
  }
  void finish() { send(done_, std::max(total_, done_)); }
  std::uint64_t done() const { return done_; }

 private:
  void send(std::uint64_t done, std::uint64_t total) {
    if (fn_) fn_(done, total);
  }
  const ProgressFn& fn_;
  std::uint64_t total_;
  std::uint64_t done_ = 0;
  Clock::time_point last_;
};

bool blank(std::string_view s) {
  for (char c : s) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') return false;
  }
  return true;
}

std::pair<std::string, std::string> split_parent(std::string_view path) {
  std::string_view p = path;
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  const auto slash = p.rfind('/');
  if (slash == std::string_view::npos) return {".", std::string(p)};
  const std::string parent = slash == 0 ? "/" : std::string(p.substr(0, slash));
  return {parent, std::string(p.substr(slash + 1))};
}

// `name` beside the last component of `path`, in the same folder.
std::string sibling_path(std::string_view path, std::string_view name) {
  const auto [parent, own] = split_parent(path);
  if (parent == ".") return std::string(name);
  return parent + (parent.ends_with('/') ? "" : "/") + std::string(name);
}

// Moves the uploaded `part` over `remote`. A server that will not rename over an existing
// file gets the old version stepped aside to `aside` first, and put back should the second
// rename fail; when it refuses that too, the refusal is the answer and `remote` is untouched.
asio::awaitable<VoidResult> put_in_place(FtpConnection& c, const std::string& part,
                                         const std::string& remote, const std::string& aside) {
  auto placed = co_await c.rename(part, remote);
  if (placed || !reply_code(placed.error()) || !c.usable()) co_return placed;
  if (auto stepped = co_await c.rename(remote, aside); !stepped) co_return placed;
  auto second = co_await c.rename(part, remote);
  if (!second) {
    (void)co_await c.rename(aside, remote);
    co_return second;
  }
  (void)co_await c.dele(aside);
  co_return VoidResult{};
}

}  // namespace

FtpSession::FtpSession(Executors executors, FtpSettings settings, SecretText password,
                       FtpTrust trust, Timeouts timeouts)
    : executors_(std::move(executors)),
      settings_(std::move(settings)),
      password_(std::move(password)),
      trust_(std::move(trust)),
      timeouts_(timeouts) {}

std::optional<std::string> FtpSession::home() const {
  std::lock_guard lock(state_mutex_);
  return home_;
}

bool FtpSession::mlsd() const {
  std::lock_guard lock(state_mutex_);
  return mlsd_;
}

void FtpSession::set_mlsd(bool on) {
  std::lock_guard lock(state_mutex_);
  mlsd_ = on;
}

asio::awaitable<VoidResult> FtpSession::connect_locked() {
  auto outcome = co_await connect_ftp(executors_.io, executors_.blocking, settings_, password_,
                                      trust_, !home().has_value(), timeouts_);
  if (!outcome) co_return fail(outcome.error());
  {
    std::lock_guard lock(state_mutex_);
    mlsd_ = outcome->mlsd;
    if (!home_ && outcome->home) home_ = std::move(outcome->home);
  }
  connection_ = std::move(outcome->connection);
  ++connects_;
  co_return VoidResult{};
}

asio::awaitable<VoidResult> FtpSession::open() {
  auto guard = co_await lock_.lock();
  connection_.reset();
  co_return co_await connect_locked();
}

asio::awaitable<void> FtpSession::close() {
  auto guard = co_await lock_.lock();
  if (connection_) {
    co_await connection_->quit();
    connection_.reset();
  }
}

asio::awaitable<Result<std::string>> FtpSession::current_dir() {
  if (auto h = home()) co_return std::move(*h);
  auto op = [](FtpConnection& c) -> asio::awaitable<Result<std::string>> {
    co_return co_await c.pwd();
  };
  co_return co_await run<std::string>(op);
}

asio::awaitable<Result<FtpListing>> FtpSession::list(std::string path) {
  std::string folder = path;
  if (blank(path) || path == ".") {
    auto current = co_await current_dir();
    if (!current) co_return fail(current.error());
    folder = std::move(*current);
  }
  const bool use_mlsd = mlsd();
  bool fell_back = false;
  auto op = [&folder, use_mlsd,
             &fell_back](FtpConnection& c) -> asio::awaitable<Result<FtpListing>> {
    if (auto moved = co_await c.cwd(folder); !moved) co_return fail(moved.error());
    auto where = co_await c.pwd();
    if (!where) co_return fail(where.error());
    bool from_mlsd = use_mlsd;
    Result<std::string> bytes;
    if (use_mlsd) bytes = co_await c.read_listing("MLSD");
    if (use_mlsd && !bytes) {
      // A refusal of MLSD itself (not a lost connection or a 421) falls back to LIST.
      const auto code = reply_code(bytes.error());
      if (!code || *code == 421 || !c.usable()) co_return fail(bytes.error());
      from_mlsd = false;
      fell_back = true;
    }
    if (!from_mlsd) bytes = co_await c.read_listing("LIST");
    if (!bytes) co_return fail(bytes.error());
    FtpListing listing;
    listing.path = std::move(*where);
    const auto now = std::chrono::system_clock::now();
    for_each_line(*bytes, [&](std::string_view line) {
      if (auto entry = ftp_entry_from_line(line, from_mlsd, listing.path, now)) {
        listing.entries.push_back(std::move(*entry));
      }
    });
    co_return listing;
  };
  auto result = co_await run<FtpListing>(op);
  if (fell_back) set_mlsd(false);
  co_return result;
}

asio::awaitable<VoidResult> FtpSession::mkdir(std::string path) {
  auto op = [&path](FtpConnection& c) -> asio::awaitable<VoidResult> {
    co_return co_await c.mkd(path);
  };
  co_return co_await run<void>(op);
}

asio::awaitable<VoidResult> FtpSession::rename(std::string from, std::string to) {
  auto op = [&from, &to](FtpConnection& c) -> asio::awaitable<VoidResult> {
    co_return co_await c.rename(from, to);
  };
  co_return co_await run<void>(op);
}

asio::awaitable<VoidResult> FtpSession::chmod(std::string path, std::uint32_t mode) {
  auto op = [&path, mode](FtpConnection& c) -> asio::awaitable<VoidResult> {
    co_return co_await c.site_chmod(mode, path);
  };
  co_return co_await run<void>(op);
}

asio::awaitable<VoidResult> FtpSession::remove(std::string path) {
  auto op = [&path](FtpConnection& c) -> asio::awaitable<VoidResult> {
    // A link to a folder would be entered by CWD like the folder itself; its parent's listing
    // tells a link apart, and a link is removed as a link.
    {
      const auto [parent, name] = split_parent(path);
      bool link = false;
      if (!name.empty() && name != "." && name != "..") {
        auto entered = co_await c.cwd(parent);
        if (!entered && !c.usable()) co_return fail(entered.error());
        if (entered) {
          auto bytes = co_await c.read_listing("LIST");
          if (!bytes && !c.usable()) co_return fail(bytes.error());
          if (bytes) {
            for_each_line(*bytes, [&](std::string_view line) {
              auto entry = ftp_entry_from_line(line, false, parent);
              if (entry && entry->name == name && entry->type == EntryType::Symlink) link = true;
            });
          }
        }
      }
      if (link) co_return co_await c.dele(path);
    }
    struct Item {
      std::string path;
      bool contents_done = false;
    };
    std::vector<Item> stack{{path, false}};
    while (!stack.empty()) {
      Item item = std::move(stack.back());
      stack.pop_back();
      if (item.contents_done) {
        if (auto r = co_await c.rmd(item.path); !r) co_return fail(r.error());
        continue;
      }
      auto entered = co_await c.cwd(item.path);
      if (!entered) {
        if (!c.usable()) co_return fail(entered.error());
        if (auto r = co_await c.dele(item.path); !r) co_return fail(r.error());
        continue;
      }
      stack.push_back({item.path, true});
      auto bytes = co_await c.read_listing("LIST");
      if (!bytes) co_return fail(bytes.error());
      std::vector<std::string> files;
      for_each_line(*bytes, [&](std::string_view line) {
        auto entry = ftp_entry_from_line(line, false, item.path);
        if (!entry) return;
        if (entry->type == EntryType::Dir) {
          stack.push_back({entry->path, false});
        } else {
          files.push_back(entry->path);
        }
      });
      for (const auto& file : files) {
        if (auto r = co_await c.dele(file); !r) co_return fail(r.error());
      }
    }
    co_return VoidResult{};
  };
  co_return co_await run<void>(op);
}

asio::awaitable<Result<std::uint64_t>> FtpSession::download(std::string remote, std::string local,
                                                            ProgressFn progress_fn,
                                                            runtime::CancellationToken cancel) {
  const auto blocking = executors_.blocking;
  auto op = [&](FtpConnection& c) -> asio::awaitable<Result<std::uint64_t>> {
    std::uint64_t total = 0;
    if (auto size = co_await c.size(remote)) total = *size;
    auto data = co_await c.open_data("RETR", remote);
    if (!data) co_return fail(data.error());

    auto open_part = [&local] { return open_download_part(local); };
    auto created = co_await runtime::run_blocking(blocking, open_part);
    if (!created) {
      (*data)->close();
      co_return fail(created.error());
    }
    ReplacingFile part = std::move(*created);

    Progress progress(progress_fn, total);
    progress.start();
    // Each block is written to the page cache by this task as soon as it is read: a write
    // there takes a fraction of the block's network time, far less than a hand-off to the
    // blocking pool and back, which had made the download CPU-bound on this thread.
    std::vector<std::uint8_t> block(kTransferBlock);
    std::uint64_t written = 0;
    std::optional<AppError> failure;
    {
      auto hook = cancel.on_cancel([&c] { c.cancel(); });
      for (;;) {
        if (cancel.is_cancelled()) {
          failure = AppError::cancelled();
          break;
        }
        std::size_t filled = 0;
        bool end = false;
        while (filled < block.size()) {
          auto got =
              co_await (*data)->read_some(std::span(block.data() + filled, block.size() - filled));
          if (!got) {
            failure = got.error();
            break;
          }
          if (*got == 0) {
            end = true;
            break;
          }
          filled += *got;
        }
        if (failure) break;
        // An interrupted read may look like the end.
        if (end && cancel.is_cancelled()) {
          failure = AppError::cancelled();
          break;
        }
        // A server that goes on past the size it announced is not sending that file.
        if (total > 0 && written + filled > total) {
          failure = oversized_download_error(total);
          break;
        }
        if (filled > 0) {
          if (const int err = write_block(part.fd(), std::span(block.data(), filled), written)) {
            failure = local_error(err, local);
            break;
          }
          written += filled;
          progress.add(filled);
        }
        if (end) break;
      }
      (*data)->close();
      // The copy replaces the destination only once the server has said the transfer is whole.
      if (!failure) {
        if (auto done = co_await c.finish_data(); !done) failure = done.error();
      }
      // A completion reply after fewer bytes than announced still leaves a cut file.
      if (!failure && total > 0 && written < total) {
        failure = AppError::msg(
            tr("o download terminou antes do fim do arquivo ({} de {} bytes)", written, total));
      }
    }
    if (failure) {
      auto discard = [&part] { part.discard(); };
      co_await runtime::run_blocking(blocking, discard);
      co_return fail(std::move(*failure));
    }
    // Only the file this download wrote takes the name.
    auto finish = [&part] { return finish_download_part(part, std::nullopt); };
    if (auto placed = co_await runtime::run_blocking(blocking, finish); !placed)
      co_return fail(placed.error());
    progress.finish();
    co_return progress.done();
  };
  co_return co_await run<std::uint64_t>(op);
}

asio::awaitable<VoidResult> FtpSession::upload(std::string local, std::string remote,
                                               ProgressFn progress_fn,
                                               runtime::CancellationToken cancel) {
  const auto blocking = executors_.blocking;
  // Stored under a hidden name of its own and renamed over `remote` once the server confirmed
  // it whole, so a failed, cancelled or killed upload leaves the previous version as it was.
  const std::string tag = "." + split_parent(remote).second + "." + random_uuid_v4().substr(0, 8);
  const std::string part = sibling_path(remote, tag + ".part");
  const std::string aside = sibling_path(remote, tag + ".old");
  bool part_stored = false;  // STOR was sent: the temporary may exist on the server
  auto op = [&](FtpConnection& c) -> asio::awaitable<VoidResult> {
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
    const auto [opened, total] = co_await runtime::run_blocking(blocking, open_local);
    if (opened.error) co_return fail(local_error(opened.error, local));
    UniqueFd fd(static_cast<int>(opened.value));

    part_stored = true;
    auto data = co_await c.open_data("STOR", part);
    if (!data) co_return fail(data.error());
    Progress progress(progress_fn, total);
    progress.start();
    // Two blocks: the next one is read from disk while the last one goes out.
    std::array<std::vector<std::uint8_t>, 2> blocks{std::vector<std::uint8_t>(kTransferBlock),
                                                    std::vector<std::uint8_t>(kTransferBlock)};
    std::size_t current = 0;
    auto start_read = [&blocking, &blocks, in = fd.get()](std::size_t index) {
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
    {
      auto hook = cancel.on_cancel([&c] { c.cancel(); });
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
        if (auto w = co_await (*data)->write_all(block); !w) {
          failure = w.error();
          break;
        }
        progress.add(block.size());
      }
      // Never leave a read running into these blocks.
      if (reading) (void)co_await reading->wait();
      if (!failure) {
        co_await (*data)->finish_upload();
        if (auto done = co_await c.finish_data(); !done) {
          failure = done.error();
        } else if (auto placed = co_await put_in_place(c, part, remote, aside); !placed) {
          failure = placed.error();
        } else {
          part_stored = false;
        }
      } else {
        (*data)->close();
      }
    }
    if (failure) co_return fail(std::move(*failure));
    progress.finish();
    co_return VoidResult{};
  };
  auto result = co_await run<void>(op);
  if (!result && part_stored) {
    // A failed or cancelled transfer drops its connection; a new one removes the temporary.
    auto remove_part = [&part](FtpConnection& c) -> asio::awaitable<VoidResult> {
      co_return co_await c.dele(part);
    };
    (void)co_await run<void>(remove_part);
  }
  co_return result;
}

asio::awaitable<Result<FileRead>> FtpSession::read_file(std::string path, std::uint64_t limit) {
  auto op = [&path, limit](FtpConnection& c) -> asio::awaitable<Result<FileRead>> {
    FileRead out;
    if (auto size = co_await c.size(path); size && *size > limit) {
      out.too_large = *size;
      co_return out;
    }
    auto data = co_await c.open_data("RETR", path);
    if (!data) co_return fail(data.error());
    std::vector<std::uint8_t> buffer(64 * 1024);
    while (out.bytes.size() <= limit) {
      const auto room = static_cast<std::size_t>(
          std::min<std::uint64_t>(buffer.size(), limit + 1 - out.bytes.size()));
      auto got = co_await (*data)->read_some(std::span(buffer.data(), room));
      if (!got) co_return fail(got.error());
      if (*got == 0) break;
      out.bytes.append(reinterpret_cast<const char*>(buffer.data()), *got);
    }
    (*data)->close();
    const bool cut_short = out.bytes.size() > limit;
    if (auto done = co_await c.finish_data(); !done) {
      // Closing the data connection early makes the server answer 426/451 when the rest was
      // still unsent; that reply is the end of our own abort, not a failed read.
      if (!cut_short || !reply_code(done.error())) co_return fail(done.error());
    }
    if (cut_short) {
      out.too_large = out.bytes.size();
      out.bytes.clear();
    }
    co_return out;
  };
  co_return co_await run<FileRead>(op);
}

asio::awaitable<Result<std::optional<AppError>>> FtpSession::write_file(std::string path,
                                                                        std::string bytes) {
  // Stored as an upload is: under a hidden name, renamed over the file once the server
  // confirmed it whole.
  const std::string tag = "." + split_parent(path).second + "." + random_uuid_v4().substr(0, 8);
  const std::string part = sibling_path(path, tag + ".part");
  const std::string aside = sibling_path(path, tag + ".old");
  std::optional<AppError> not_placed;
  auto op = [&](FtpConnection& c) -> asio::awaitable<VoidResult> {
    not_placed.reset();
    auto data = co_await c.open_data("STOR", part);
    if (!data) co_return fail(data.error());
    const std::span<const std::uint8_t> all(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                            bytes.size());
    if (auto w = co_await (*data)->write_all(all); !w) {
      (*data)->close();
      co_return fail(w.error());
    }
    co_await (*data)->finish_upload();
    if (auto done = co_await c.finish_data(); !done) co_return fail(done.error());
    if (auto placed = co_await put_in_place(c, part, path, aside); !placed) {
      not_placed = placed.error();
      co_return fail(placed.error());
    }
    co_return VoidResult{};
  };
  auto result = co_await run<void>(op);
  if (result) co_return std::optional<AppError>();
  // Whatever failed, the temporary goes, over a new connection when this one was dropped.
  auto remove_part = [&part](FtpConnection& c) -> asio::awaitable<VoidResult> {
    co_return co_await c.dele(part);
  };
  (void)co_await run<void>(remove_part);
  if (not_placed) co_return std::move(not_placed);
  co_return fail(result.error());
}

}  // namespace pallwyn::ftp
