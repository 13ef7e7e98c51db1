#pragma once
// What the page cannot do by itself on this machine: expand chosen files and folders for an
// upload, create folders for a download, read a picture as a data URL, and write the files the
// page produces. Paths come from the user's own dialogs. Blocking: callers run these on the
// blocking pool.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.hpp"
#include "lib/error.hpp"

namespace pallwyn::files {

inline constexpr std::size_t kLocalWalkMaxItems = 20000;
inline constexpr std::size_t kLocalWalkMaxDepth = 32;
inline constexpr std::uint64_t kMaxImageBytes = 5 * 1024 * 1024;

struct LocalWalkItem {
  std::string path;
  std::string rel;
  bool is_dir = false;
};
Json to_json(const LocalWalkItem& item);

// Each chosen path and everything below it, folders listed in byte order of their names. `path`
// and `rel` are in the form of text/byte_names, so every name keeps its bytes on the way back.
// Links to folders and dangling links are left out; a path that cannot be read is skipped, a
// folder that cannot be listed fails the walk; at most 20,000 items and 32 levels.
Result<std::vector<LocalWalkItem>> local_walk(const std::vector<std::string>& paths);

// The folder and its missing parents; an existing folder is fine.
VoidResult local_mkdir(const std::filesystem::path& path);

// The MIME type of a picture's extension (lower-cased), none for any other.
std::optional<std::string_view> image_mime_type(const std::filesystem::path& path);
// "data:<type>;base64,<bytes>" of a picture of at most 5 MiB.
Result<std::string> read_image_file(const std::filesystem::path& path);

// Replace the file in one rename (never a torn file).
VoidResult save_binary_file(const std::filesystem::path& path, std::string_view base64);
VoidResult save_text_file(const std::filesystem::path& path, std::string_view content);
// The same, with the permission bits `mode_of` has now (less the umask: never wider), or
// owner-only when it does not exist: for files that may hold other programs' keys.
VoidResult save_text_file_keep_mode(const std::filesystem::path& path, std::string_view content,
                                    const std::filesystem::path& mode_of);
// Appends, creating the file and its missing folders.
VoidResult append_text_file(const std::filesystem::path& path, std::string_view content);

}  // namespace pallwyn::files
