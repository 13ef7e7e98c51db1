#include "files/local_text.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string>

#include "lib/unique_fd.hpp"

namespace pallwyn::files {
namespace {

namespace fs = std::filesystem;

AppError io_error(int err, const fs::path& path) {
  return AppError::io(std::error_code(err, std::generic_category()),
                      std::string(std::strerror(err)) + ": " + path.string());
}

std::optional<std::uint64_t> stamp_of(const struct stat& st) {
  if (st.st_mtim.tv_sec < 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_mtim.tv_sec);
}

VoidResult write_all(int fd, std::string_view bytes, const fs::path& path) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(io_error(errno, path));
    }
    if (n == 0) return fail(io_error(EIO, path));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// The file a write lands in: symbolic links followed to their final target, so the link
// itself is kept. A dangling link names the file it would create.
Result<fs::path> final_target(fs::path path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::error_code ec;
    fs::path next = fs::read_symlink(path, ec);
    if (ec) return fail(io_error(ec.value(), path));
    path = next.is_absolute() ? next : path.parent_path() / next;
  }
  return fail(io_error(ELOOP, path));
}

VoidResult write_in_place(const fs::path& path, std::string_view bytes) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd) return fail(io_error(errno, path));
  if (auto r = write_all(fd.get(), bytes, path); !r) return r;
  if (::close(fd.release()) != 0) return fail(io_error(errno, path));
  return {};
}

// A fresh name beside the target that no existing file has (O_EXCL makes sure).
UniqueFd create_temp(const fs::path& target, mode_t mode, fs::path& temp) {
  std::random_device rd;
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string suffix;
    for (int i = 0; i < 8; ++i) suffix += kDigits[rd() % 36];
    temp = target.parent_path() / ("." + target.filename().string() + "." + suffix + ".tmp");
    UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (fd || errno != EEXIST) return fd;
  }
  return UniqueFd();
}

enum class Replaced { Done, NotPossible };

// Writes a new file beside the target with the old one's mode and owner, flushes it and
// renames it over the target, so a failure at any point leaves the old content whole.
Result<Replaced> replace_whole(const fs::path& target, std::string_view bytes,
                               const struct stat* old) {
  // A file with other names, or one whose owner we could not give back, is written in place
  // so it stays the same file.
  if (old && (!S_ISREG(old->st_mode) || old->st_nlink > 1)) return Replaced::NotPossible;
  fs::path temp;
  UniqueFd fd = create_temp(target, old ? 0600 : 0666, temp);
  if (!fd) {
    const int err = errno;
    if (old && (err == EACCES || err == EPERM)) return Replaced::NotPossible;
    return fail(io_error(err, target));
  }
  auto discard = [&](AppError e) -> Result<Replaced> {
    ::unlink(temp.c_str());
    return fail(std::move(e));
  };
  if (old) {
    if (::fchown(fd.get(), old->st_uid, old->st_gid) != 0 ||
        ::fchmod(fd.get(), old->st_mode & 07777) != 0) {
      ::unlink(temp.c_str());
      return Replaced::NotPossible;
    }
  }
  if (auto r = write_all(fd.get(), bytes, temp); !r) return discard(std::move(r.error()));
  if (::fsync(fd.get()) != 0) return discard(io_error(errno, temp));
  if (::close(fd.release()) != 0) return discard(io_error(errno, temp));
  if (::rename(temp.c_str(), target.c_str()) != 0) return discard(io_error(errno, target));
  fs::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  UniqueFd dfd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dfd) ::fsync(dfd.get());  // the content is in place either way
  return Replaced::Done;
}

}  // namespace

std::optional<std::uint64_t> text_mtime(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return stamp_of(st);
}

Result<textcodec::TextFile> text_read(const fs::path& path,
                                      std::optional<std::string_view> encoding) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return fail(io_error(errno, path));
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > textcodec::kMaxEditorBytes) return fail(textcodec::file_too_large_error(size));

  // Non-blocking, so a FIFO without a writer cannot hang the read.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return fail(io_error(errno, path));
  // The file may have grown since the stat, or be a device without a size: read at most one
  // byte past the limit.
  std::string bytes;
  bytes.resize(static_cast<std::size_t>(size) + 1);
  std::size_t got = 0;
  for (;;) {
    if (got == bytes.size()) {
      if (bytes.size() > textcodec::kMaxEditorBytes) break;
      bytes.resize(std::min<std::size_t>(bytes.size() * 2 + 4096, textcodec::kMaxEditorBytes + 1));
    }
    const ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(io_error(errno, path));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  if (got > textcodec::kMaxEditorBytes) return fail(textcodec::file_too_large_error(got));
  return textcodec::decode_text_file(bytes, stamp_of(st), encoding);
}

Result<std::optional<std::uint64_t>> text_write(const fs::path& path, std::string_view text,
                                                std::string_view encoding, textcodec::Eol eol) {
  auto bytes = textcodec::encode_text_file(text, encoding, eol);
  if (!bytes) return fail(std::move(bytes.error()));

  auto target = final_target(path);
  if (!target) return fail(std::move(target.error()));
  struct stat st {};
  const bool exists = ::stat(target->c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) return fail(io_error(EISDIR, path));

  auto replaced = replace_whole(*target, *bytes, exists ? &st : nullptr);
  if (!replaced) return fail(std::move(replaced.error()));
  if (*replaced == Replaced::NotPossible) {
    if (auto r = write_in_place(*target, *bytes); !r) return fail(std::move(r.error()));
  }
  return text_mtime(path);
}

}  // namespace pallwyn::files
