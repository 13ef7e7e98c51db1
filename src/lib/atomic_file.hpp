#pragma once
// Every store replaces its file through here.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "lib/error.hpp"

namespace pallwyn {

// The same, for content written in pieces: put in place by commit(); dropped before, its
// sibling is removed.
class AtomicFileWriter {
 public:
  static Result<AtomicFileWriter> open(const std::filesystem::path& path, mode_t mode = 0666);
  AtomicFileWriter(AtomicFileWriter&& other) noexcept;
  AtomicFileWriter& operator=(AtomicFileWriter&&) = delete;
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;
  ~AtomicFileWriter();

  VoidResult write(std::span<const char> bytes);
  VoidResult write(std::string_view text) {
    return write(std::span<const char>(text.data(), text.size()));
  }
  // Sets the mode, flushes, renames over the target and flushes the folder; once.
  VoidResult commit();

 private:
  AtomicFileWriter(std::filesystem::path path, std::filesystem::path tmp, int fd, mode_t mode)
      : path_(std::move(path)), tmp_(std::move(tmp)), fd_(fd), mode_(mode) {}
  void discard();
  VoidResult abandon(AppError err);

  std::filesystem::path path_, tmp_;
  int fd_ = -1;  // -1 once committed or abandoned
  mode_t mode_ = 0;
};

// Writes a new sibling named path + ".tmp." + a unique suffix (created exclusively, never
// through a link, `mode` less the umask set on it), flushes it to disk, renames it over `path`
// and flushes the folder, so a crash or power cut leaves either the old or the new content,
// never a torn file. A failed save removes its sibling. Blocks; concurrent saves of one target
// do not collide, the last rename wins.
VoidResult write_file_atomic(const std::filesystem::path& path, std::span<const char> bytes,
                             mode_t mode = 0666);
inline VoidResult write_file_atomic(const std::filesystem::path& path, std::string_view text,
                                    mode_t mode = 0666) {
  return write_file_atomic(path, std::span<const char>(text.data(), text.size()), mode);
}

// The writer's pid when `name` is one of those siblings.
std::optional<int> atomic_sibling_writer(std::string_view name);

// Removes from `dir` the siblings that runs killed mid-save left (their writer gone): a
// vault's among them holds a whole encrypted copy. Only regular files of this account. Returns
// how many went.
std::size_t remove_stale_atomic_siblings(const std::filesystem::path& dir);

}  // namespace pallwyn
