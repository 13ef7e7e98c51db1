#include "files/transfer.hpp"

#include <asio/co_spawn.hpp>
#include <asio/use_awaitable.hpp>

#include "app/state.hpp"
#include "files/ftp_transfer.hpp"
#include "files/listing.hpp"
#include "files/session.hpp"
#include "files/transfer_loop.hpp"
#include "i18n/translate.hpp"
#include "lib/ids.hpp"
#include "lib/part_file.hpp"
#include "runtime/runtime.hpp"
#include "sftp/client.hpp"
#include "text/byte_names.hpp"
#include "text/text.hpp"

namespace pallwyn::files {
namespace {

// The cancel flags of running transfers by the page's transfer id.
using TransferRegistry = Registry<runtime::CancellationToken>;

TransferRegistry& registry() {
  static TransferRegistry* r = new TransferRegistry();  // lives as long as the process
  return *r;
}

// Progress as messages on the channel.
ProgressFn channel_progress(ChannelPtr channel) {
  return [channel = std::move(channel)](std::uint64_t done, std::uint64_t total) {
    send_transfer_progress(channel, done, total);
  };
}

// After the last progress of a file that grew while it was copied: the same figures, marked.
void send_grown_mark(const ChannelPtr& channel, std::uint64_t bytes) {
  if (!channel) return;
  Json message = Json::object();
  message["done"] = bytes;
  message["total"] = bytes;
  message["grown"] = true;
  channel->send(std::move(message));
}

// An open remote file, read where each reply arrived.
class SftpSource : public DownloadSource {
 public:
  explicit SftpSource(sftp::FileReader& reader) : reader_(reader) {}
  asio::awaitable<Result<ByteBlock>> next(std::size_t max) override {
    auto got = co_await reader_.next(max);
    if (!got) co_return fail(got.error());
    co_return ByteBlock{got->block(), *got};
  }
  asio::awaitable<VoidResult> complete(bool) override { co_return VoidResult{}; }

 private:
  sftp::FileReader& reader_;
};

class SftpSink : public UploadSink {
 public:
  explicit SftpSink(sftp::FileWriter& writer) : writer_(writer) {}
  asio::awaitable<VoidResult> write(std::span<const std::uint8_t> bytes) override {
    co_return co_await writer_.write(bytes);
  }

 private:
  sftp::FileWriter& writer_;
};

// The SFTP half of `sftp_download`, run on the session's strand.
asio::awaitable<Result<Downloaded>> download_over_sftp(AppHandle app, sftp::ClientPtr client,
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
  // The name is checked in its text form (text/byte_names) and sent as its bytes, so a local
  // "caf\xE9.txt" is uploaded under its own name.
  auto name_text = local_file_name(byte_name_text(local));
  if (!name_text) co_return fail(name_text.error());
  const std::string name = byte_name_bytes(*name_text);
  const std::string remote = join_remote_path(remote_dir, name);
  if (const auto* f = session->ftp()) {
    auto sent =
        co_await ftp_upload(**f, local, remote, channel_progress(on_progress), guard->token());
    if (!sent) co_return fail(sent.error());
    co_return remote;
  }
  const auto* sftp_session = session->sftp();
  if (!sftp_session) co_return fail(unsupported_session());
  auto client = *sftp_session;
  const asio::any_io_executor blocking = app->runtime->blocking_executor();
  auto file = co_await open_local_file(blocking, local);
  if (!file) co_return fail(file.error());

  // Written under a sibling name of its own and renamed over the target once complete, so a
  // failed, cancelled or killed upload leaves the previous version as it was. The new file
  // takes the old one's permission bits.
  const std::string tag = "." + name + "." + random_uuid_v4().substr(0, 8);
  const std::string part = join_remote_path(remote_dir, tag + ".part");
  sftp::Attrs attrs;
  if (auto old = co_await client->stat(remote); old && old->permissions && !old->is_dir()) {
    attrs.permissions = *old->permissions & 07777;
  }
  auto handle = co_await client->open(
      part, sftp::kOpenWrite | sftp::kOpenCreate | sftp::kOpenExclusive, attrs);
  if (!handle) co_return fail(handle.error());

  sftp::FileWriter writer(client, *handle);
  SftpSink sink(writer);
  Progress progress(channel_progress(on_progress), file->size);
  std::optional<AppError> failure;
  if (auto sent = co_await upload_from_file(blocking, *file, local, sink, progress, guard->token());
      !sent) {
    failure = sent.error();
  } else if (auto f = co_await writer.flush(); !f) {
    failure = f.error();
  } else if (auto synced = co_await client->fsync(**handle); !synced) {
    failure = synced.error();
  }
  auto closed = co_await (*handle)->close();
  if (!closed && !failure) failure = sftp::stream_error(closed.error());
  if (!failure) {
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
  co_return fail(std::move(*failure));
}

asio::awaitable<Result<Downloaded>> download_file(AppHandle app, std::string session_id,
                                                  std::string remote, std::string local,
                                                  ChannelPtr on_progress,
                                                  std::optional<std::string> transfer_id) {
  auto guard = register_transfer(std::move(transfer_id));
  auto session = co_await find_file_session(app, std::move(session_id));
  if (!session) co_return fail(session.error());
  if (const auto* f = session->ftp()) {
    auto got = co_await ftp_download(**f, std::move(remote), std::move(local),
                                     channel_progress(on_progress), guard->token());
    if (got && got->grew) send_grown_mark(on_progress, got->bytes);
    co_return got;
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

asio::awaitable<Result<Downloaded>> download_over_sftp(AppHandle app, sftp::ClientPtr client,
                                                       std::string remote, std::string local,
                                                       ChannelPtr on_progress,
                                                       const TransferGuard& guard) {
  auto attrs = co_await client->stat(remote);
  if (!attrs) co_return fail(attrs.error());
  auto handle = co_await client->open(remote, sftp::kOpenRead);
  if (!handle) co_return fail(handle.error());
  sftp::FileReader reader(client, *handle, attrs->size);
  SftpSource source(reader);
  // The copy keeps the remote file's permission bits, as far as the umask allows.
  DownloadRequest request;
  request.local = std::move(local);
  request.total = attrs->size.value_or(0);
  if (attrs->permissions) request.mode = download_mode(*attrs->permissions);
  auto got =
      co_await download_to_file(app->runtime->blocking_executor(), source, std::move(request),
                                channel_progress(on_progress), guard.token());
  (void)co_await (*handle)->close();
  if (got && got->grew) send_grown_mark(on_progress, got->bytes);
  co_return got;
}

}  // namespace

}  // namespace pallwyn::files
