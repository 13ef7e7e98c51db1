#pragma once
// The editor's remote files: read whole into a TextFile, written back in an encoding, and
// their modification stamps.
#include <asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>

#include "app/app.hpp"
#include "lib/error.hpp"
#include "textcodec/codec.hpp"

namespace pallwyn::files {

// The file decoded (detected when `encoding` is none); a file above the editor's limit is
// refused, over SFTP before it is opened when its size is known.
asio::awaitable<Result<textcodec::TextFile>> remote_text_read(AppHandle app, std::string session_id,
                                                              std::string path,
                                                              std::optional<std::string> encoding);

// Encodes first (nothing is sent when that fails), then saves so that the file stays what it
// was: by temporary and rename where that keeps its mode, owner, group and links, else in place
// after its old content was kept in `save_backup_folder()` (named in the error should the write
// stop part of the way). A link is saved through to its file. The new modification stamp.
asio::awaitable<Result<std::optional<std::uint32_t>>> remote_text_write(
    AppHandle app, std::string session_id, std::string path, std::string text, std::string encoding,
    textcodec::Eol eol);

// The modification stamp of a STAT; none when the server sends no times.
asio::awaitable<Result<std::optional<std::uint32_t>>> remote_mtime(AppHandle app,
                                                                   std::string session_id,
                                                                   std::string path);

}  // namespace pallwyn::files
