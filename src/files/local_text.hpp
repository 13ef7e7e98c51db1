#pragma once
// Reading and writing the user's own text files for the editor. Blocking: callers run these
// on the blocking pool.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "lib/error.hpp"
#include "textcodec/codec.hpp"

namespace pallwyn::files {

// Modification time in whole Unix seconds, following symbolic links; null when the path
// cannot be read or the time lies before 1970.
std::optional<std::uint64_t> text_mtime(const std::filesystem::path& path);

// The file decoded for the editor; refused above textcodec::kMaxEditorBytes before any byte
// is read. `encoding` absent: detected.
Result<textcodec::TextFile> text_read(const std::filesystem::path& path,
                                      std::optional<std::string_view> encoding);

// Encodes first, so a text the encoding cannot hold leaves the file untouched; then replaces
// the file's content (through a symbolic link, into its target) and returns the new stamp.
// The new content replaces the old in one rename where the file's mode, owner and links can
// be kept that way; otherwise it is written in place.
Result<std::optional<std::uint64_t>> text_write(const std::filesystem::path& path,
                                                std::string_view text, std::string_view encoding,
                                                textcodec::Eol eol);

}  // namespace pallwyn::files
