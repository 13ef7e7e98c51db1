#include "files/remote_text.hpp"

#include "files/session.hpp"
#include "sftp/client.hpp"

namespace pallwyn::files {
namespace {

asio::awaitable<Result<FileSession::Sftp>> sftp_session(AppHandle app, std::string session_id) {
  auto session = co_await find_file_session(std::move(app), std::move(session_id));
  if (!session) co_return fail(session.error());
  const auto* s = session->sftp();
  if (!s) co_return fail(unsupported_session());
  co_return *s;
}

}  // namespace

asio::awaitable<Result<textcodec::TextFile>> remote_text_read(AppHandle app, std::string session_id,
                                                              std::string path,
                                                              std::optional<std::string> encoding) {
  auto client = co_await sftp_session(std::move(app), std::move(session_id));
  if (!client) co_return fail(client.error());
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
  auto client = co_await sftp_session(std::move(app), std::move(session_id));
  if (!client) co_return fail(client.error());
  auto handle =
      co_await (*client)->open(path, sftp::kOpenWrite | sftp::kOpenCreate | sftp::kOpenTruncate);
  if (!handle) co_return fail(handle.error());
  sftp::FileWriter writer(*client, *handle);
  auto written = co_await writer.write(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
  if (written) written = co_await writer.flush();
  auto closed = co_await (*handle)->close();
  if (!written) co_return fail(written.error());
  if (!closed) co_return fail(sftp::stream_error(closed.error()));
  co_return co_await sftp::sftp_modified_time(*client, std::move(path));
}

asio::awaitable<Result<std::optional<std::uint32_t>>> remote_mtime(AppHandle app,
                                                                   std::string session_id,
                                                                   std::string path) {
  auto client = co_await sftp_session(std::move(app), std::move(session_id));
  if (!client) co_return fail(client.error());
  co_return co_await sftp::sftp_modified_time(*client, std::move(path));
}

}  // namespace pallwyn::files
