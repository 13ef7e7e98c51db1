#pragma once
// Every store replaces its file through here.
#include <sys/types.h>

#include <filesystem>
#include <span>
#include <string_view>

#include "lib/error.hpp"

namespace pallwyn {

// Writes path + ".tmp", flushes it to disk, renames it over `path` and flushes the folder,
// so a crash or power cut leaves either the old or the new content, never a torn file.
// Blocks; callers that may save one target concurrently serialise their saves.
VoidResult write_file_atomic(const std::filesystem::path& path, std::span<const char> bytes,
                             mode_t mode = 0666);
inline VoidResult write_file_atomic(const std::filesystem::path& path, std::string_view text,
                                    mode_t mode = 0666) {
  return write_file_atomic(path, std::span<const char>(text.data(), text.size()), mode);
}

}  // namespace pallwyn
