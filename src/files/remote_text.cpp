#include "files/remote_text.hpp"

#include "files/session.hpp"
#include "i18n/translate.hpp"
#include "lib/ids.hpp"
#include "sftp/client.hpp"

namespace pallwyn::files {
namespace {

// The new text was written but could not take the file's name: where the server steps the
// old version aside first, the file may be missing or old.
AppError not_put_in_place(const AppError& cause) {
  return AppError::msg(
      tr("o servidor não renomeou o arquivo temporário sobre o original; o "
         "arquivo no servidor pode estar danificado ({})",
         error_text(cause)));
}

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

// The folder part of a remote path ("" for a bare name) and its last component.
std::pair<std::string, std::string> split_remote(std::string_view path) {
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return {std::string(), std::string(path)};
  return {std::string(path.substr(0, slash + 1)), std::string(path.substr(slash + 1))};
}

// Written under a sibling name of its own and renamed over the file once complete, as an
// upload is: a save cut short leaves the file on the server as it was. A link is saved through:
// the file it leads to is the one replaced.
asio::awaitable<VoidResult> sftp_save_replacing(const sftp::ClientPtr& client, std::string path,
                                                std::string_view bytes) {
  if (auto link = co_await client->lstat(path); link && link->type() == sftp::kTypeLink) {
    if (auto real = co_await client->realpath(path)) path = std::move(*real);
  }
  const auto [folder, name] = split_remote(path);
  const std::string tag = folder + "." + name + "." + random_uuid_v4().substr(0, 8);
  const std::string part = tag + ".part";
  sftp::Attrs attrs;
  if (auto old = co_await client->stat(path); old && old->permissions && !old->is_dir()) {
    attrs.permissions = *old->permissions & 07777;
  }
  auto handle = co_await client->open(
      part, sftp::kOpenWrite | sftp::kOpenCreate | sftp::kOpenExclusive, attrs);
  if (!handle) co_return fail(handle.error());
  sftp::FileWriter writer(client, *handle);
  auto written = co_await writer.write(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  if (written) written = co_await writer.flush();
  auto closed = co_await (*handle)->close();
  if (written && !closed) written = fail(sftp::stream_error(closed.error()));
  if (!written) {
    (void)co_await client->remove(part);
    co_return written;
  }
  // The server's umask took bits off at the open; the saved file keeps the old one's.
  if (attrs.permissions) (void)co_await client->setstat(part, attrs);
  auto placed = co_await sftp::replace_file(*client, part, path, tag + ".old",
                                            client->has_extension("posix-rename@openssh.com"));
  if (placed) co_return placed;
  (void)co_await client->remove(part);
  co_return fail(not_put_in_place(placed.error()));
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
  const std::uint64_t size = attrs->size.value_or(0);
  if (size > textcodec::kMaxEditorBytes) co_return fail(textcodec::file_too_large_error(size));
  auto handle = co_await (*client)->open(path, sftp::kOpenRead);
  if (!handle) co_return fail(handle.error());

  // One byte past the limit tells a file that grew (or had no size) from one that fits.
  const std::size_t cap = textcodec::kMaxEditorBytes + 1;
  std::string bytes(static_cast<std::size_t>(std::min<std::uint64_t>(size, cap)), '\0');
  sftp::FileReader reader(*client, *handle, attrs->size);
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
  std::optional<std::uint64_t> mtime;
  if (attrs->mtime) mtime = *attrs->mtime;
  std::optional<std::string_view> label;
  if (encoding) label = *encoding;
  co_return textcodec::decode_text_file(bytes, mtime, label);
}

asio::awaitable<Result<std::optional<std::uint32_t>>> remote_text_write(
    AppHandle app, std::string session_id, std::string path, std::string text, std::string encoding,
    textcodec::Eol eol) {
  auto bytes = textcodec::encode_text_file(text, encoding, eol);
  if (!bytes) co_return fail(bytes.error());
  auto session = co_await find_file_session(std::move(app), std::move(session_id));
  if (!session) co_return fail(session.error());
  if (const auto* f = session->ftp()) {
    auto written = co_await (*f)->write_file(std::move(path), std::move(*bytes));
    if (!written) co_return fail(written.error());
    if (*written) co_return fail(not_put_in_place(**written));
    co_return std::optional<std::uint32_t>();
  }
  const auto* client = session->sftp();
  if (auto saved = co_await sftp_save_replacing(*client, path, *bytes); !saved)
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
