#include "sftp/client.hpp"

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <system_error>
#include <unordered_map>

#include "runtime/async_mutex.hpp"
#include "runtime/oneshot.hpp"

namespace pallwyn::sftp {

namespace detail {

struct PendingRequest {
  runtime::OneShot<Result<Reply>> done;
};

struct ClientCore {
  asio::any_io_executor executor;
  std::shared_ptr<Stream> stream;
  ClientOptions options;
  runtime::AsyncMutex write_lock;
  runtime::OneShot<std::vector<std::uint8_t>> version_reply;

  std::mutex mutex;  // guards everything below
  std::unordered_map<std::uint32_t, std::shared_ptr<PendingRequest>> pending;
  std::uint32_t next_id = 1;
  bool ended = false;
  std::string end_reason;
  std::chrono::steady_clock::time_point last_activity = std::chrono::steady_clock::now();

  // Written once during start, read-only afterwards.
  std::uint32_t version = 0;
  std::map<std::string, std::string, std::less<>> extensions;
  std::uint32_t max_read = 32768;
  std::uint32_t max_write = 32768;
  std::uint64_t max_handles = 0;
  std::atomic<std::uint64_t> open_handles{0};
  std::atomic<bool> ended_flag{false};

  void end(std::string reason) {
    std::unordered_map<std::uint32_t, std::shared_ptr<PendingRequest>> waiting;
    {
      std::lock_guard lock(mutex);
      if (ended) return;
      ended = true;
      end_reason = std::move(reason);
      waiting.swap(pending);
    }
    ended_flag = true;
    version_reply.close();
    const std::string text = reason_text();
    for (auto& [id, request] : waiting) request->done.set(fail(AppError::sftp(text)));
  }

  std::string reason_text() {
    std::lock_guard lock(mutex);
    return end_reason.empty() ? std::string("SFTP session closed") : end_reason;
  }

  // `packet` lies in `block`, which the reply keeps.
  void deliver(const std::shared_ptr<const std::uint8_t[]>& block,
               std::span<const std::uint8_t> packet) {
    const std::uint8_t type = packet[0];
    if (type == kVersion) {
      version_reply.set(std::vector<std::uint8_t>(packet.begin() + 1, packet.end()));
      return;
    }
    if (packet.size() < 5) return;
    const std::uint32_t id = (std::uint32_t{packet[1]} << 24) | (std::uint32_t{packet[2]} << 16) |
                             (std::uint32_t{packet[3]} << 8) | packet[4];
    std::shared_ptr<PendingRequest> request;
    {
      std::lock_guard lock(mutex);
      last_activity = std::chrono::steady_clock::now();
      auto it = pending.find(id);
      if (it == pending.end()) return;  // nobody asked, or the asker gave up
      request = std::move(it->second);
      pending.erase(it);
    }
    request->done.set(Reply{type, ReplyBytes(block, packet.subspan(5))});
  }
};

}  // namespace detail

namespace {

// The second field of an "ls -l" style long name, when it is a number.
std::optional<std::uint32_t> links_of_long_name(std::span<const std::uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::size_t at = text.find(' ');
  if (at == std::string_view::npos) return std::nullopt;
  while (at < text.size() && text[at] == ' ') ++at;
  std::uint64_t links = 0;
  std::size_t digits = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 10; ++at, ++digits)
    links = links * 10 + static_cast<std::uint64_t>(text[at] - '0');
  if (digits == 0 || (at < text.size() && text[at] != ' ') || links > UINT32_MAX)
    return std::nullopt;
  return static_cast<std::uint32_t>(links);
}

// Larger than any reply to a request of ours; a bigger length is a broken or hostile peer.
constexpr std::uint32_t kMaxPacket = 4 * 1024 * 1024;
constexpr std::uint32_t kMaxChunk = 255 * 1024;
constexpr std::size_t kBlockBytes = 2 * 1024 * 1024;
constexpr std::size_t kSpareBlocks = 4;

using detail::ClientCore;
using Block = std::shared_ptr<std::uint8_t[]>;

// The blocks the reader receives into. Replies keep the block they were cut from, so a block
// is written again only once no reply holds it.
class Blocks {
 public:
  Block take(std::size_t size) {
    if (size == kBlockBytes) {
      for (auto it = spare_.begin(); it != spare_.end(); ++it) {
        if (free(*it)) {
          Block b = std::move(*it);
          spare_.erase(it);
          return b;
        }
      }
    }
    return std::make_shared_for_overwrite<std::uint8_t[]>(size);
  }
  void give_back(Block b, std::size_t size) {
    if (size != kBlockBytes) return;
    if (spare_.size() == kSpareBlocks) spare_.erase(spare_.begin());
    spare_.push_back(std::move(b));
  }
  // No reply holds the block any more: its readers are done with it (the fence pairs with the
  // release of their last reference).
  static bool free(const Block& b) {
    if (b.use_count() != 1) return false;
    std::atomic_thread_fence(std::memory_order_acquire);
    return true;
  }

 private:
  std::vector<Block> spare_;
};

std::uint32_t packet_length(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         p[3];
}

asio::awaitable<void> reader_loop(std::shared_ptr<ClientCore> core) {
  // Replies are handed out where they were read; only a partial one at the end of a full block
  // is copied, to the start of the next.
  Blocks blocks;
  std::size_t size = kBlockBytes;
  Block block = blocks.take(size);
  std::size_t start = 0;
  std::size_t end = 0;
  std::string reason = "the server closed the SFTP channel";
  for (;;) {
    if (start == end && start > 0 && Blocks::free(block)) start = end = 0;
    if (end == size) {
      const std::size_t tail = end - start;
      // A reply larger than a block (at most kMaxPacket) gets one of its own.
      const std::size_t need =
          tail >= 4 ? std::max<std::size_t>(kBlockBytes, 4 + packet_length(block.get() + start))
                    : kBlockBytes;
      Block next = blocks.take(need);
      std::memcpy(next.get(), block.get() + start, tail);
      blocks.give_back(std::move(block), size);
      block = std::move(next);
      size = need;
      start = 0;
      end = tail;
    }
    auto n = co_await core->stream->read_some(std::span(block.get() + end, size - end));
    if (!n) {
      reason = display_app_error(n.error());
      break;
    }
    if (*n == 0) break;
    end += *n;
    bool broken = false;
    while (end - start >= 4) {
      const std::uint8_t* p = block.get() + start;
      const std::uint32_t len = packet_length(p);
      if (len == 0 || len > kMaxPacket) {
        broken = true;
        break;
      }
      if (end - start - 4 < len) break;
      core->deliver(block, std::span(p + 4, len));
      start += 4 + len;
    }
    if (broken) {
      reason = "malformed SFTP packet from the server";
      break;
    }
  }
  core->end(std::move(reason));
  co_await core->stream->close();
}

asio::awaitable<void> watchdog_loop(std::shared_ptr<ClientCore> core) {
  asio::steady_timer timer(core->executor);
  const auto tick = std::min<std::chrono::steady_clock::duration>(std::chrono::seconds(1),
                                                                  core->options.request_timeout);
  while (!core->ended_flag) {
    timer.expires_after(tick);
    std::error_code ec;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    bool stalled = false;
    {
      std::lock_guard lock(core->mutex);
      if (core->ended) break;
      stalled = !core->pending.empty() && std::chrono::steady_clock::now() - core->last_activity >
                                              core->options.request_timeout;
    }
    if (stalled) {
      core->end("SFTP request timed out");
      co_await core->stream->close();
      break;
    }
  }
}

PacketWriter request(std::uint8_t type) {
  PacketWriter p(type);
  p.u32(0);  // the id, filled in by send
  return p;
}

struct StatusReply {
  std::uint32_t code = kFailure;
  std::string message;
};

StatusReply parse_status(const Reply& reply) {
  PacketReader r(reply.body);
  StatusReply s;
  s.code = r.u32();
  if (r.failed()) return {kBadMessage, {}};
  s.message = r.str();  // absent in some servers' replies: stays empty
  return s;
}

std::string status_text(const StatusReply& s) {
  if (!s.message.empty()) return s.message;
  return std::string(status_name(s.code));
}

AppError unexpected(const Reply& reply) {
  return AppError::sftp("unexpected SFTP reply type " + std::to_string(reply.type));
}

VoidResult expect_ok(const Reply& reply) {
  if (reply.type != kStatus) return fail(unexpected(reply));
  const auto s = parse_status(reply);
  if (s.code != kOk) return fail(AppError::sftp(status_text(s)));
  return {};
}

bool bad_name(std::string_view name) {
  return name.empty() || name.find('/') != std::string_view::npos ||
         name.find('\0') != std::string_view::npos;
}

asio::awaitable<Result<std::shared_ptr<detail::PendingRequest>>> core_send(
    std::shared_ptr<ClientCore> core, PacketWriter packet) {
  auto req = std::make_shared<detail::PendingRequest>();
  std::uint32_t id = 0;
  {
    std::lock_guard lock(core->mutex);
    if (core->ended) co_return fail(AppError::sftp(core->end_reason));
    id = core->next_id++;
    if (core->pending.empty()) core->last_activity = std::chrono::steady_clock::now();
    core->pending.emplace(id, req);
  }
  packet.put_u32_at(5, id);
  const auto bytes = std::move(packet).finish();
  auto guard = co_await core->write_lock.lock();
  auto w = co_await core->stream->write_all(bytes);
  guard.unlock();
  if (!w) {
    core->end(display_app_error(w.error()));
    co_return fail(AppError::sftp(core->reason_text()));
  }
  co_return req;
}

asio::awaitable<Result<Reply>> core_wait(std::shared_ptr<ClientCore> core,
                                         std::shared_ptr<detail::PendingRequest> request) {
  auto reply = co_await request->done.wait();
  if (!reply) co_return fail(AppError::sftp(core->reason_text()));
  co_return std::move(*reply);
}

asio::awaitable<Result<Reply>> core_call(std::shared_ptr<ClientCore> core, PacketWriter packet) {
  auto req = co_await core_send(core, std::move(packet));
  if (!req) co_return fail(req.error());
  co_return co_await core_wait(core, std::move(*req));
}

}  // namespace

// ---- RemoteHandle ----

RemoteHandle::RemoteHandle(std::shared_ptr<detail::ClientCore> core, std::string handle)
    : core_(std::move(core)), handle_(std::move(handle)) {}

RemoteHandle::~RemoteHandle() {
  if (closed_) return;
  core_->open_handles.fetch_sub(1);
  if (core_->ended_flag) return;
  // Nobody waits for this reply: the id is never registered, so the reader drops it.
  auto packet = request(kClose);
  packet.str(handle_);
  auto bytes = std::make_shared<std::vector<std::uint8_t>>(std::move(packet).finish());
  auto core = core_;
  auto job = [core, bytes]() -> asio::awaitable<void> {
    auto guard = co_await core->write_lock.lock();
    (void)co_await core->stream->write_all(*bytes);
  };
  asio::co_spawn(core_->executor, std::move(job), asio::detached);
}

asio::awaitable<VoidResult> RemoteHandle::close() {
  if (closed_) co_return VoidResult{};
  closed_ = true;
  core_->open_handles.fetch_sub(1);
  auto packet = request(kClose);
  packet.str(handle_);
  auto reply = co_await core_call(core_, std::move(packet));
  if (!reply) co_return fail(reply.error());
  co_return expect_ok(*reply);
}

// ---- SftpClient ----

SftpClient::~SftpClient() {
  if (core_->ended_flag) return;
  auto core = core_;
  auto job = [core]() -> asio::awaitable<void> {
    core->end("SFTP session closed");
    co_await core->stream->close();
  };
  asio::co_spawn(core_->executor, std::move(job), asio::detached);
}

asio::awaitable<Result<ClientPtr>> SftpClient::start(asio::any_io_executor executor,
                                                     std::shared_ptr<Stream> stream,
                                                     ClientOptions options) {
  auto core = std::make_shared<ClientCore>();
  core->executor = executor;
  core->stream = stream;
  core->options = options;
  auto init = PacketWriter(kInit);
  init.u32(kProtocolVersion);
  const auto hello = std::move(init).finish();
  if (auto w = co_await stream->write_all(hello); !w) {
    co_await stream->close();
    co_return fail(w.error());
  }
  asio::co_spawn(executor, reader_loop(core), asio::detached);
  auto version = co_await core->version_reply.wait(options.request_timeout);
  if (!version) {
    core->end("no SFTP version reply from the server");
    co_await stream->close();
    co_return fail(AppError::sftp(core->reason_text()));
  }
  PacketReader r(*version);
  core->version = r.u32();
  if (r.failed() || core->version < kProtocolVersion) {
    core->end("unsupported SFTP version");
    co_await stream->close();
    co_return fail(AppError::sftp(core->reason_text()));
  }
  while (!r.at_end()) {
    std::string name = r.str();
    std::string data = r.str();
    if (r.failed()) break;
    core->extensions.emplace(std::move(name), std::move(data));
  }
  asio::co_spawn(executor, watchdog_loop(core), asio::detached);
  ClientPtr client(new SftpClient(core));

  if (client->has_extension("limits@openssh.com")) {
    auto packet = request(kExtended);
    packet.str("limits@openssh.com");
    auto reply = co_await client->call(std::move(packet));
    if (reply && reply->type == kExtendedReply) {
      PacketReader lr(reply->body);
      lr.u64();  // packet length
      const auto read_len = lr.u64();
      const auto write_len = lr.u64();
      const auto handles = lr.u64();
      if (!lr.failed()) {
        if (read_len)
          core->max_read = static_cast<std::uint32_t>(std::min<std::uint64_t>(read_len, kMaxChunk));
        if (write_len)
          core->max_write =
              static_cast<std::uint32_t>(std::min<std::uint64_t>(write_len, kMaxChunk));
        core->max_handles = handles;
      }
    } else if (!reply) {
      co_return fail(reply.error());
    }
  }
  co_return client;
}

bool SftpClient::closed() const { return core_->ended_flag; }
asio::any_io_executor SftpClient::executor() const { return core_->executor; }
std::uint32_t SftpClient::server_version() const { return core_->version; }
bool SftpClient::has_extension(std::string_view name) const {
  return core_->extensions.find(name) != core_->extensions.end();
}
std::uint32_t SftpClient::max_read() const { return core_->max_read; }
std::uint32_t SftpClient::max_write() const { return core_->max_write; }
std::size_t SftpClient::pipeline_depth(std::uint32_t chunk) const {
  return std::max<std::size_t>(2,
                               core_->options.pipeline_bytes / std::max<std::uint32_t>(chunk, 1));
}

asio::awaitable<void> SftpClient::close() {
  core_->end("SFTP session closed");
  co_await core_->stream->close();
}

asio::awaitable<Result<std::shared_ptr<detail::PendingRequest>>> SftpClient::send(
    PacketWriter packet) {
  return core_send(core_, std::move(packet));
}

asio::awaitable<Result<Reply>> SftpClient::wait(std::shared_ptr<detail::PendingRequest> request) {
  return core_wait(core_, std::move(request));
}

asio::awaitable<Result<Reply>> SftpClient::call(PacketWriter packet) {
  return core_call(core_, std::move(packet));
}

asio::awaitable<VoidResult> SftpClient::simple(PacketWriter packet) {
  auto reply = co_await call(std::move(packet));
  if (!reply) co_return fail(reply.error());
  co_return expect_ok(*reply);
}

asio::awaitable<Result<std::string>> SftpClient::realpath(std::string path) {
  auto packet = request(kRealpath);
  packet.str(path);
  auto reply = co_await call(std::move(packet));
  if (!reply) co_return fail(reply.error());
  if (reply->type == kStatus) co_return fail(AppError::sftp(status_text(parse_status(*reply))));
  if (reply->type != kName) co_return fail(unexpected(*reply));
  PacketReader r(reply->body);
  const auto count = r.u32();
  if (count == 0) co_return fail(AppError::sftp("the server named no path"));
  std::string name = r.str();
  if (r.failed()) co_return fail(AppError::sftp("malformed SFTP reply"));
  co_return name;
}

asio::awaitable<Result<Attrs>> SftpClient::stat_like(std::uint8_t type, std::string path) {
  auto packet = request(type);
  packet.str(path);
  auto reply = co_await call(std::move(packet));
  if (!reply) co_return fail(reply.error());
  if (reply->type == kStatus) co_return fail(AppError::sftp(status_text(parse_status(*reply))));
  if (reply->type != kAttrs) co_return fail(unexpected(*reply));
  PacketReader r(reply->body);
  Attrs a = r.attrs();
  if (r.failed()) co_return fail(AppError::sftp("malformed SFTP reply"));
  co_return a;
}

asio::awaitable<Result<Attrs>> SftpClient::stat(std::string path) {
  return stat_like(kStat, std::move(path));
}
asio::awaitable<Result<Attrs>> SftpClient::lstat(std::string path) {
  return stat_like(kLstat, std::move(path));
}

asio::awaitable<VoidResult> SftpClient::setstat(std::string path, Attrs attrs) {
  auto packet = request(kSetstat);
  packet.str(path).attrs(attrs);
  return simple(std::move(packet));
}

asio::awaitable<VoidResult> SftpClient::mkdir(std::string path) {
  auto packet = request(kMkdir);
  packet.str(path).attrs({});
  return simple(std::move(packet));
}

asio::awaitable<VoidResult> SftpClient::rmdir(std::string path) {
  auto packet = request(kRmdir);
  packet.str(path);
  return simple(std::move(packet));
}

asio::awaitable<VoidResult> SftpClient::remove(std::string path) {
  auto packet = request(kRemove);
  packet.str(path);
  return simple(std::move(packet));
}

asio::awaitable<VoidResult> SftpClient::rename(std::string from, std::string to) {
  auto packet = request(kRename);
  packet.str(from).str(to);
  return simple(std::move(packet));
}

asio::awaitable<VoidResult> SftpClient::posix_rename(std::string from, std::string to) {
  if (!has_extension("posix-rename@openssh.com"))
    co_return fail(AppError::sftp("the server does not offer posix-rename@openssh.com"));
  auto packet = request(kExtended);
  packet.str("posix-rename@openssh.com").str(from).str(to);
  co_return co_await simple(std::move(packet));
}

asio::awaitable<VoidResult> replace_file(SftpClient& client, std::string from, std::string to,
                                         std::string aside, bool posix_rename) {
  if (posix_rename) co_return co_await client.posix_rename(std::move(from), std::move(to));
  auto there = co_await client.lstat(to);
  if (!there) co_return co_await client.rename(std::move(from), std::move(to));
  if (auto stepped = co_await client.rename(to, aside); !stepped) co_return stepped;
  if (auto placed = co_await client.rename(from, to); !placed) {
    (void)co_await client.rename(aside, to);
    co_return placed;
  }
  (void)co_await client.remove(aside);
  co_return VoidResult{};
}

asio::awaitable<Result<HandlePtr>> SftpClient::open_handle(PacketWriter packet) {
  if (core_->max_handles && core_->open_handles.load() >= core_->max_handles) {
    co_return fail(AppError::sftp("too many open SFTP handles"));
  }
  auto reply = co_await call(std::move(packet));
  if (!reply) co_return fail(reply.error());
  if (reply->type == kStatus) co_return fail(AppError::sftp(status_text(parse_status(*reply))));
  if (reply->type != kHandle) co_return fail(unexpected(*reply));
  PacketReader r(reply->body);
  std::string handle = r.str();
  if (r.failed()) co_return fail(AppError::sftp("malformed SFTP reply"));
  core_->open_handles.fetch_add(1);
  co_return std::make_shared<RemoteHandle>(core_, std::move(handle));
}

asio::awaitable<Result<HandlePtr>> SftpClient::open(std::string path, std::uint32_t flags,
                                                    Attrs attrs) {
  auto packet = request(kOpen);
  packet.str(path).u32(flags).attrs(attrs);
  return open_handle(std::move(packet));
}

asio::awaitable<Result<std::vector<DirEntry>>> SftpClient::read_dir(std::string path) {
  auto packet = request(kOpendir);
  packet.str(path);
  auto handle = co_await open_handle(std::move(packet));
  if (!handle) co_return fail(handle.error());
  std::vector<DirEntry> entries;
  std::optional<AppError> failure;
  for (;;) {
    auto next = request(kReaddir);
    next.str((*handle)->id());
    auto reply = co_await call(std::move(next));
    if (!reply) {
      failure = reply.error();
      break;
    }
    if (reply->type == kStatus) {
      const auto s = parse_status(*reply);
      if (s.code != kEof) failure = AppError::sftp(status_text(s));
      break;
    }
    if (reply->type != kName) {
      failure = unexpected(*reply);
      break;
    }
    PacketReader r(reply->body);
    const auto count = r.u32();
    for (std::uint32_t i = 0; i < count && !r.failed(); ++i) {
      DirEntry e;
      e.name = r.str();
      e.links = links_of_long_name(r.bytes_view());
      e.attrs = r.attrs();
      if (r.failed()) break;
      if (e.name == "." || e.name == "..") continue;
      if (bad_name(e.name)) {
        failure = AppError::sftp("the server sent an invalid file name in " + path);
        break;
      }
      if (entries.size() >= kMaxDirEntries) {
        failure =
            AppError::sftp("more than " + std::to_string(kMaxDirEntries) + " entries in " + path);
        break;
      }
      entries.push_back(std::move(e));
    }
    if (failure) break;
    if (r.failed()) {
      failure = AppError::sftp("malformed SFTP reply");
      break;
    }
  }
  auto closed = co_await (*handle)->close();
  if (failure) co_return fail(std::move(*failure));
  if (!closed) co_return fail(closed.error());
  co_return entries;
}

asio::awaitable<Result<std::optional<std::vector<std::uint8_t>>>> SftpClient::read(
    const RemoteHandle& h, std::uint64_t offset, std::uint32_t length) {
  auto packet = request(kRead);
  packet.str(h.id()).u64(offset).u32(length);
  auto reply = co_await call(std::move(packet));
  if (!reply) co_return fail(reply.error());
  if (reply->type == kStatus) {
    const auto s = parse_status(*reply);
    if (s.code == kEof) co_return std::optional<std::vector<std::uint8_t>>{};
    co_return fail(AppError::sftp(status_text(s)));
  }
  if (reply->type != kData) co_return fail(unexpected(*reply));
  PacketReader r(reply->body);
  auto data = r.bytes_view();
  if (r.failed() || data.size() > length) co_return fail(AppError::sftp("malformed SFTP reply"));
  co_return std::optional<std::vector<std::uint8_t>>(std::in_place, data.begin(), data.end());
}

asio::awaitable<VoidResult> SftpClient::write(const RemoteHandle& h, std::uint64_t offset,
                                              std::span<const std::uint8_t> data) {
  auto packet = request(kWrite);
  packet.str(h.id()).u64(offset).bytes(data);
  return simple(std::move(packet));
}

asio::awaitable<VoidResult> SftpClient::fsync(const RemoteHandle& h) {
  if (!has_extension("fsync@openssh.com")) co_return VoidResult{};
  auto packet = request(kExtended);
  packet.str("fsync@openssh.com").str(h.id());
  co_return co_await simple(std::move(packet));
}

// ---- FileReader ----

FileReader::FileReader(ClientPtr client, HandlePtr handle, std::optional<std::uint64_t> size_hint)
    : client_(std::move(client)), handle_(std::move(handle)), size_hint_(size_hint) {
  chunk_ = client_->max_read();
  depth_ = client_->pipeline_depth(chunk_);
}

asio::awaitable<VoidResult> FileReader::fill() {
  while (!eof_ && in_flight_.size() < depth_) {
    // Past the expected end one request suffices to learn where the file really ends.
    if (size_hint_ && next_offset_ > *size_hint_ && !in_flight_.empty()) break;
    auto packet = PacketWriter(kRead);
    packet.u32(0).str(handle_->id()).u64(next_offset_).u32(chunk_);
    auto req = co_await client_->send(std::move(packet));
    if (!req) co_return fail(stream_error(req.error()));
    in_flight_.push_back({next_offset_, chunk_, std::move(*req)});
    next_offset_ += chunk_;
  }
  co_return VoidResult{};
}

asio::awaitable<VoidResult> FileReader::refill() {
  while (ready_pos_ >= ready_end_ && !eof_) {
    if (auto f = co_await fill(); !f) co_return fail(f.error());
    if (in_flight_.empty()) {
      eof_ = true;
      break;
    }
    InFlight front = std::move(in_flight_.front());
    in_flight_.pop_front();
    auto reply = co_await client_->wait(front.request);
    if (!reply) co_return fail(stream_error(reply.error()));
    if (reply->type == kStatus) {
      const auto s = parse_status(*reply);
      if (s.code != kEof) co_return fail(stream_error(AppError::sftp(status_text(s))));
      eof_ = true;
      in_flight_.clear();
      break;
    }
    if (reply->type != kData) co_return fail(stream_error(unexpected(*reply)));
    PacketReader r(reply->body);
    auto data = r.bytes_view();
    if (r.failed() || data.size() > front.length) {
      co_return fail(stream_error(AppError::sftp("malformed SFTP reply")));
    }
    // The reply's own block holds the bytes until they are taken.
    ready_pos_ = static_cast<std::size_t>(data.data() - reply->body.data());
    ready_end_ = ready_pos_ + data.size();
    ready_ = std::move(reply->body);
    if (data.empty()) {
      eof_ = true;
      in_flight_.clear();
    } else if (data.size() < front.length) {
      // A short answer: what was asked beyond it must be asked again, in order.
      in_flight_.clear();
      next_offset_ = front.offset + data.size();
    }
  }
  co_return VoidResult{};
}

asio::awaitable<Result<std::size_t>> FileReader::read(std::span<std::uint8_t> out) {
  std::size_t got = 0;
  while (got < out.size()) {
    if (ready_pos_ < ready_end_) {
      const auto n = std::min(out.size() - got, ready_end_ - ready_pos_);
      std::memcpy(out.data() + got, ready_.data() + ready_pos_, n);
      ready_pos_ += n;
      got += n;
      continue;
    }
    if (eof_) break;
    if (auto r = co_await refill(); !r) co_return fail(r.error());
  }
  co_return got;
}

asio::awaitable<Result<ReplyBytes>> FileReader::next(std::size_t max) {
  if (auto r = co_await refill(); !r) co_return fail(r.error());
  const auto n = std::min(max, ready_end_ - ready_pos_);
  auto part = ready_.part(ready_pos_, n);
  ready_pos_ += n;
  co_return part;
}

// ---- FileWriter ----

FileWriter::FileWriter(ClientPtr client, HandlePtr handle)
    : client_(std::move(client)), handle_(std::move(handle)) {
  chunk_ = client_->max_write();
  depth_ = client_->pipeline_depth(chunk_);
}

asio::awaitable<VoidResult> FileWriter::settle(std::size_t keep) {
  while (in_flight_.size() > keep) {
    auto front = std::move(in_flight_.front());
    in_flight_.pop_front();
    auto reply = co_await client_->wait(std::move(front));
    if (!reply) co_return fail(stream_error(reply.error()));
    if (auto ok = expect_ok(*reply); !ok) co_return fail(stream_error(ok.error()));
  }
  co_return VoidResult{};
}

asio::awaitable<VoidResult> FileWriter::write(std::span<const std::uint8_t> data) {
  while (!data.empty()) {
    if (auto s = co_await settle(depth_ - 1); !s) co_return fail(s.error());
    const auto piece = data.first(std::min<std::size_t>(data.size(), chunk_));
    auto packet = PacketWriter(kWrite);
    packet.u32(0).str(handle_->id()).u64(offset_).bytes(piece);
    auto req = co_await client_->send(std::move(packet));
    if (!req) co_return fail(stream_error(req.error()));
    in_flight_.push_back(std::move(*req));
    offset_ += piece.size();
    data = data.subspan(piece.size());
  }
  co_return VoidResult{};
}

asio::awaitable<VoidResult> FileWriter::flush() {
  if (auto s = co_await settle(0); !s) co_return fail(s.error());
  auto synced = co_await client_->fsync(*handle_);
  if (!synced) co_return fail(stream_error(synced.error()));
  co_return VoidResult{};
}

AppError stream_error(const AppError& e) {
  if (e.is<AppError::Io>()) return e;
  const auto* s = e.get<AppError::Sftp>();
  return AppError::io(std::make_error_code(std::errc::io_error),
                      s ? s->text : display_app_error(e));
}

}  // namespace pallwyn::sftp
