#include "files/remote_text.hpp"

#include "files/save_backup.hpp"
#include "files/session.hpp"
#include "ftp/errors.hpp"
#include "i18n/translate.hpp"
#include "lib/ids.hpp"
#include "runtime/runtime.hpp"
#include "sftp/client.hpp"
#include "text/byte_names.hpp"

namespace pallwyn::files {
namespace {

// How many links a save follows to the file they lead to.
constexpr int kMaxLinkHops = 8;

// The folder part of a remote path ("" for a bare name) and its last component.
std::pair<std::string, std::string> split_remote(std::string_view path) {
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return {std::string(), std::string(path)};
  return {std::string(path.substr(0, slash + 1)), std::string(path.substr(slash + 1))};
}

std::string shown_name(std::string_view path) { return byte_name_text(split_remote(path).second); }

// The server refused the save before anything of the file changed.
AppError refused_untouched(std::string_view path, const AppError& cause) {
  return AppError::msg(
      tr("o servidor recusou a gravação de {}; o arquivo no servidor ficou como "
         "estava ({})",
         shown_name(path), error_text(cause)));
}

// An overwrite in place stopped part of the way: the old text is on this machine.
AppError interrupted_in_place(std::string_view path, const std::string& backup,
                              const AppError& cause) {
  return AppError::msg(
      tr("a gravação de {} no servidor foi interrompida e o arquivo pode ter ficado incompleto; o "
         "conteúdo anterior foi guardado em {} ({})",
         shown_name(path), backup, error_text(cause)));
}

// The server stepped the old version aside and would neither put the new one in its place nor
// the old one back.
AppError left_aside(std::string_view path, std::string_view aside, const AppError& cause) {
  return AppError::msg(
      tr("o servidor não pôs o arquivo novo no lugar de {}; o arquivo anterior "
         "ficou no servidor como {} ({})",
         shown_name(path), byte_name_text(aside), error_text(cause)));
}

// The old content, then the new one written over the file itself, so that it stays the same
// file: owner, group, mode and links. `store` writes (a VoidResult-like outcome with `touched`).
template <class Store>
asio::awaitable<VoidResult> write_in_place(AppHandle app, std::string path, std::string old,
                                           Store store) {
  const std::string name = split_remote(path).second;
  auto keep = [&name, &old] { return SaveBackup::keep(name, old); };
  auto backup = co_await app->runtime->run_blocking(keep);
  if (!backup) co_return fail(backup.error());
  auto stored = co_await store();
  if (!stored.failure) {
    auto drop = [&backup] { backup->drop(); };
    co_await app->runtime->run_blocking(drop);
    co_return VoidResult{};
  }
  if (!stored.touched) {
    auto drop = [&backup] { backup->drop(); };
    co_await app->runtime->run_blocking(drop);
    co_return fail(refused_untouched(path, *stored.failure));
  }
  co_return fail(interrupted_in_place(path, backup->path(), *stored.failure));
}

struct StoreOutcome {
  std::optional<AppError> failure;
  bool touched = false;
};

asio::awaitable<Result<textcodec::TextFile>> ftp_text_read(const FileSession::Ftp& session,
                                                           std::string path,
                                                           std::optional<std::string> encoding) {
  auto read = co_await session->read_file(std::move(path), textcodec::kMaxEditorBytes);
  if (!read) co_return fail(read.error());
  if (read->too_large) co_return fail(textcodec::file_too_large_error(*read->too_large));
  std::optional<std::string_view> label;
  if (encoding) label = *encoding;
  // FTP gives no modification stamp, so the editor never asks about changes on the server.
  co_return textcodec::decode_text_file(read->bytes, std::nullopt, label);
}

asio::awaitable<VoidResult> ftp_write_in_place(AppHandle app, ftp::FtpSession& session,
                                               std::string path, std::string bytes) {
  // What fails here changed nothing on the server.
  auto old = co_await session.read_file(path, textcodec::kMaxEditorBytes);
  if (!old) co_return fail(old.error());
  if (old->too_large) co_return fail(textcodec::file_too_large_error(*old->too_large));
  auto store = [&]() -> asio::awaitable<StoreOutcome> {
    auto failed = co_await session.overwrite_file(path, bytes);
    if (!failed) co_return StoreOutcome{};
    co_return StoreOutcome{std::move(failed->error), failed->touched};
  };
  co_return co_await write_in_place(std::move(app), path, std::move(old->bytes), store);
}

// Saved by temporary and rename where that keeps what the file is; in place (after keeping the
// old content) where it would change its owner, group, mode or links, or the server refuses it.
// A link is saved through to the file it leads to.
asio::awaitable<VoidResult> ftp_save(AppHandle app, ftp::FtpSession& session, std::string path,
                                     std::string bytes) {
  auto facts = co_await session.file_facts(path);
  std::optional<ftp::ListedItem> known = facts ? std::move(*facts) : std::nullopt;
  for (int hop = 0; hop < kMaxLinkHops && known && known->type == ftp::EntryType::Symlink &&
                    known->link_target && !known->link_target->empty();
       ++hop) {
    const std::string& to = *known->link_target;
    path = to.starts_with('/') ? to : split_remote(path).first + to;
    auto next = co_await session.file_facts(path);
    known = next ? std::move(*next) : std::nullopt;
  }
  // A link whose target the listing does not name: a store to its name writes through it.
  const bool in_place =
      known && (known->type == ftp::EntryType::Symlink || known->links.value_or(1) > 1);
  if (!in_place) {
    auto written = co_await session.write_file(path, bytes, known);
    if (written && !*written) co_return VoidResult{};
    if (!written) {
      // Nothing changed. A refused temporary (a folder we may not write) still leaves the file
      // itself to be written.
      if (!known || !ftp::reply_code(written.error())) {
        if (ftp::reply_code(written.error()))
          co_return fail(refused_untouched(path, written.error()));
        co_return fail(written.error());
      }
    } else if ((*written)->why == ftp::FtpSession::NotPlaced::Why::Moved) {
      co_return fail(left_aside(path, (*written)->aside, (*written)->error));
    } else if (!known) {
      co_return fail(refused_untouched(path, (*written)->error));
    }
  }
  co_return co_await ftp_write_in_place(std::move(app), session, std::move(path), std::move(bytes));
}

// The whole file, at most the editor's limit (one byte past it tells a file that grew).
asio::awaitable<Result<std::string>> sftp_read_whole(const sftp::ClientPtr& client,
                                                     const std::string& path,
                                                     std::optional<std::uint64_t> size_hint) {
  const std::uint64_t size = size_hint.value_or(0);
  if (size > textcodec::kMaxEditorBytes) co_return fail(textcodec::file_too_large_error(size));
  auto handle = co_await client->open(path, sftp::kOpenRead);
  if (!handle) co_return fail(handle.error());
  const std::size_t cap = textcodec::kMaxEditorBytes + 1;
  std::string bytes(static_cast<std::size_t>(std::min<std::uint64_t>(size, cap)), '\0');
  sftp::FileReader reader(client, *handle, size_hint);
  std::size_t got = 0;
  std::optional<AppError> failure;
  for (;;) {
    if (got == bytes.size()) {
      if (bytes.size() >= cap) break;
      bytes.resize(std::min(cap, std::max<std::size_t>(bytes.size() * 2, 64 * 1024)));
    }
    auto n = co_await reader.read(
        std::span(reinterpret_cast<std::uint8_t*>(bytes.data()) + got, bytes.size() - got));
    if (!n) {
      failure = n.error();
      break;
    }
    if (*n == 0) break;
    got += *n;
  }
  (void)co_await (*handle)->close();
  if (failure) co_return fail(std::move(*failure));
  bytes.resize(got);
  if (got > textcodec::kMaxEditorBytes) co_return fail(textcodec::file_too_large_error(got));
  co_return bytes;
}

// All of `bytes` through an open handle, flushed and closed.
asio::awaitable<VoidResult> sftp_write_all(const sftp::ClientPtr& client, sftp::HandlePtr handle,
                                           std::string_view bytes) {
  sftp::FileWriter writer(client, handle);
  auto written = co_await writer.write(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  if (written) written = co_await writer.flush();
  auto closed = co_await handle->close();
  if (written && !closed) written = fail(sftp::stream_error(closed.error()));
  co_return written;
}

// The link count of `path` as its folder's listing gives it; none when unknown.
asio::awaitable<std::optional<std::uint32_t>> sftp_links(const sftp::ClientPtr& client,
                                                         const std::string& path) {
  const auto [folder, name] = split_remote(path);
  // Named first: GCC 12 destroys a temporary of a conditional inside co_await twice.
  std::string listed = folder.empty() ? std::string(".") : folder;
  auto entries = co_await client->read_dir(std::move(listed));
  if (!entries) co_return std::nullopt;
  for (const auto& e : *entries) {
    if (e.name == name) co_return e.links;
  }
  co_return std::nullopt;
}

asio::awaitable<VoidResult> sftp_write_in_place(AppHandle app, const sftp::ClientPtr& client,
                                                std::string path, std::string_view bytes,
                                                const sftp::Attrs& old_attrs) {
  // What fails here changed nothing on the server.
  auto old = co_await sftp_read_whole(client, path, old_attrs.size);
  if (!old) co_return fail(old.error());
  auto store = [&]() -> asio::awaitable<StoreOutcome> {
    auto handle = co_await client->open(path, sftp::kOpenWrite | sftp::kOpenTruncate);
    if (!handle) co_return StoreOutcome{handle.error(), false};
    auto written = co_await sftp_write_all(client, *handle, bytes);
    if (!written) co_return StoreOutcome{written.error(), true};
    co_return StoreOutcome{};
  };
  co_return co_await write_in_place(std::move(app), path, std::move(*old), store);
}

// Written under a sibling name of its own and renamed over the file once complete, as an
// upload is: a save cut short leaves the file on the server as it was. Where the new file would
// not be what the old one was (another owner or group, links that would split) or the folder
// will not take it, the file is written in place instead. A link is saved through: the file it
// leads to is the one written.
asio::awaitable<VoidResult> sftp_save(AppHandle app, const sftp::ClientPtr& client,
                                      std::string path, std::string_view bytes) {
  if (auto link = co_await client->lstat(path); link && link->type() == sftp::kTypeLink) {
    if (auto real = co_await client->realpath(path)) path = std::move(*real);
  }
  std::optional<sftp::Attrs> old;
  if (auto found = co_await client->stat(path); found && !found->is_dir()) old = std::move(*found);
  if (old) {
    const auto links = co_await sftp_links(client, path);
    if (links.value_or(1) > 1)
      co_return co_await sftp_write_in_place(std::move(app), client, std::move(path), bytes, *old);
  }

  const auto [folder, name] = split_remote(path);
  const std::string tag = folder + "." + name + "." + random_uuid_v4().substr(0, 8);
  const std::string part = tag + ".part";
  sftp::Attrs attrs;
  if (old && old->permissions) attrs.permissions = *old->permissions & 07777;
  auto handle = co_await client->open(
      part, sftp::kOpenWrite | sftp::kOpenCreate | sftp::kOpenExclusive, attrs);
  if (!handle) {
    // A folder we may not write can still hold a file we may.
    if (old)
      co_return co_await sftp_write_in_place(std::move(app), client, std::move(path), bytes, *old);
    co_return fail(refused_untouched(path, handle.error()));
  }
  // Before anything is sent: the new file must have the old one's owner and group.
  if (old && old->uid && old->gid) {
    auto made = co_await client->stat(part);
    if (made && (made->uid != old->uid || made->gid != old->gid)) {
      sftp::Attrs owner;
      owner.uid = old->uid;
      owner.gid = old->gid;
      (void)co_await client->setstat(part, owner);
      made = co_await client->stat(part);
    }
    if (!made || made->uid != old->uid || made->gid != old->gid) {
      (void)co_await (*handle)->close();
      (void)co_await client->remove(part);
      co_return co_await sftp_write_in_place(std::move(app), client, std::move(path), bytes, *old);
    }
  }
  if (auto written = co_await sftp_write_all(client, *handle, bytes); !written) {
    (void)co_await client->remove(part);
    co_return written;
  }
  // The server's umask took bits off at the open; the saved file keeps the old one's.
  if (attrs.permissions) (void)co_await client->setstat(part, attrs);
  auto placed = co_await sftp::replace_file(*client, part, path, tag + ".old",
                                            client->has_extension("posix-rename@openssh.com"));
  if (placed) co_return placed;
  (void)co_await client->remove(part);
  if (!old) co_return fail(refused_untouched(path, placed.error()));
  // Refused (a sticky folder, another account's file): the file is still there as it was.
  if (auto still = co_await client->stat(path);
      still && still->size == old->size && still->mtime == old->mtime)
    co_return co_await sftp_write_in_place(std::move(app), client, std::move(path), bytes, *old);
  co_return fail(left_aside(path, tag + ".old", placed.error()));
}

}  // namespace

asio::awaitable<Result<textcodec::TextFile>> remote_text_read(AppHandle app, std::string session_id,
                                                              std::string path,
                                                              std::optional<std::string> encoding) {
  auto session = co_await find_file_session(std::move(app), std::move(session_id));
  if (!session) co_return fail(session.error());
  if (const auto* f = session->ftp()) {
    co_return co_await ftp_text_read(*f, std::move(path), std::move(encoding));
  }
  const auto* client = session->sftp();
  auto attrs = co_await (*client)->stat(path);
  if (!attrs) co_return fail(attrs.error());
  auto bytes = co_await sftp_read_whole(*client, path, attrs->size);
  if (!bytes) co_return fail(bytes.error());
  std::optional<std::uint64_t> mtime;
  if (attrs->mtime) mtime = *attrs->mtime;
  std::optional<std::string_view> label;
  if (encoding) label = *encoding;
  co_return textcodec::decode_text_file(*bytes, mtime, label);
}

asio::awaitable<Result<std::optional<std::uint32_t>>> remote_text_write(
    AppHandle app, std::string session_id, std::string path, std::string text, std::string encoding,
    textcodec::Eol eol) {
  auto bytes = textcodec::encode_text_file(text, encoding, eol);
  if (!bytes) co_return fail(bytes.error());
  auto session = co_await find_file_session(app, std::move(session_id));
  if (!session) co_return fail(session.error());
  if (const auto* f = session->ftp()) {
    if (auto saved = co_await ftp_save(app, **f, std::move(path), std::move(*bytes)); !saved)
      co_return fail(saved.error());
    co_return std::optional<std::uint32_t>();
  }
  const auto* client = session->sftp();
  if (auto saved = co_await sftp_save(app, *client, path, *bytes); !saved)
    co_return fail(saved.error());
  co_return co_await sftp::sftp_modified_time(*client, std::move(path));
}

asio::awaitable<Result<std::optional<std::uint32_t>>> remote_mtime(AppHandle app,
                                                                   std::string session_id,
                                                                   std::string path) {
  auto session = co_await find_file_session(std::move(app), std::move(session_id));
  if (!session) co_return fail(session.error());
  // FTP: no stamp, and no need to take the control connection for it.
  if (session->ftp()) co_return std::optional<std::uint32_t>();
  co_return co_await sftp::sftp_modified_time(*session->sftp(), std::move(path));
}

}  // namespace pallwyn::files
