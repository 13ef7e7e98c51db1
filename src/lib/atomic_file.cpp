#include "lib/atomic_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "lib/read_file.hpp"
#include "lib/unique_fd.hpp"

namespace pallwyn {
namespace {

VoidResult write_all(int fd, std::span<const char> bytes, const std::filesystem::path& path) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(path_io_error(errno, path));
    }
    if (n == 0) return fail(path_io_error(EIO, path));
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

// The process umask, read without changing it (umask(2) can only be read by setting it, which
// would race with other threads creating files). The program never changes its umask.
mode_t process_umask() {
  static const mode_t mask = [] {
    mode_t m = 022;
    if (std::FILE* f = std::fopen("/proc/self/status", "re")) {
      char line[256];
      while (std::fgets(line, sizeof line, f)) {
        unsigned value = 0;
        if (std::sscanf(line, "Umask: %o", &value) == 1) {
          m = static_cast<mode_t>(value & 0777);
          break;
        }
      }
      std::fclose(f);
    }
    return m;
  }();
  return mask;
}

// A sibling name nobody else picks: two writers of one folder (two processes, or a stale file
// left by a crash) never share a temporary file.
std::filesystem::path temporary_sibling(const std::filesystem::path& path) {
  unsigned char random[6] = {};
  std::size_t got = 0;
  while (got < sizeof random) {
    const ssize_t n = ::getrandom(random + got, sizeof random - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;  // the pid and the clock below still keep names apart
    }
    got += static_cast<std::size_t>(n);
  }
  char suffix[64];
  std::snprintf(suffix, sizeof suffix, ".tmp.%d.%02x%02x%02x%02x%02x%02x",
                static_cast<int>(::getpid()), random[0], random[1], random[2], random[3], random[4],
                random[5]);
  std::filesystem::path tmp = path;
  tmp += suffix;
  return tmp;
}

}  // namespace

Result<AtomicFileWriter> AtomicFileWriter::open(const std::filesystem::path& path, mode_t mode) {
  std::filesystem::path tmp;
  UniqueFd fd;
  for (int attempt = 0; attempt < 8 && !fd; ++attempt) {
    tmp = temporary_sibling(path);
    // O_EXCL|O_NOFOLLOW: never reuse or follow whatever sits at that name.
    fd.reset(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd && errno != EEXIST) return fail(path_io_error(errno, tmp));
  }
  if (!fd) return fail(path_io_error(EEXIST, tmp));
  return AtomicFileWriter(path, std::move(tmp), fd.release(), mode);
}

AtomicFileWriter::AtomicFileWriter(AtomicFileWriter&& other) noexcept
    : path_(std::move(other.path_)),
      tmp_(std::move(other.tmp_)),
      fd_(std::exchange(other.fd_, -1)),
      mode_(other.mode_) {}

AtomicFileWriter::~AtomicFileWriter() {
  // Anything that did not reach commit() removes the file this writer created.
  if (fd_ >= 0) discard();
}

void AtomicFileWriter::discard() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  ::unlink(tmp_.c_str());
}

VoidResult AtomicFileWriter::abandon(AppError err) {
  discard();
  return fail(std::move(err));
}

VoidResult AtomicFileWriter::write(std::span<const char> bytes) {
  if (fd_ < 0) return fail(path_io_error(EBADF, tmp_));
  if (auto r = write_all(fd_, bytes, tmp_); !r) return abandon(std::move(r.error()));
  return {};
}

VoidResult AtomicFileWriter::commit() {
  if (fd_ < 0) return fail(path_io_error(EBADF, tmp_));
  // The target's bits, set on the descriptor: nothing at the name before us decides them.
  if (::fchmod(fd_, (mode_ & 07777) & ~process_umask()) != 0)
    return abandon(path_io_error(errno, tmp_));
  if (::fsync(fd_) != 0) return abandon(path_io_error(errno, tmp_));
  if (::close(std::exchange(fd_, -1)) != 0) return abandon(path_io_error(errno, tmp_));
  if (::rename(tmp_.c_str(), path_.c_str()) != 0) return abandon(path_io_error(errno, path_));
  // The rename itself must reach the disk too.
  auto dir = path_.parent_path();
  if (dir.empty()) dir = ".";
  UniqueFd dfd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dfd && ::fsync(dfd.get()) != 0 && errno != EINVAL) return fail(path_io_error(errno, dir));
  return {};
}

VoidResult write_file_atomic(const std::filesystem::path& path, std::span<const char> bytes,
                             mode_t mode) {
  auto file = AtomicFileWriter::open(path, mode);
  if (!file) return fail(file.error());
  if (auto r = file->write(bytes); !r) return r;
  return file->commit();
}

}  // namespace pallwyn

namespace pallwyn {

std::optional<int> atomic_sibling_writer(std::string_view name) {
  // "<target>.tmp.<pid>.<12 hex>"
  const auto at = name.rfind(".tmp.");
  if (at == std::string_view::npos || at == 0) return std::nullopt;
  const auto rest = name.substr(at + 5);
  const auto dot = rest.find('.');
  if (dot == std::string_view::npos || dot == 0 || dot > 9) return std::nullopt;
  int pid = 0;
  for (char c : rest.substr(0, dot)) {
    if (c < '0' || c > '9') return std::nullopt;
    pid = pid * 10 + (c - '0');
  }
  const auto hex = rest.substr(dot + 1);
  if (hex.size() != 12) return std::nullopt;
  for (char c : hex) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  }
  return pid;
}

std::size_t remove_stale_atomic_siblings(const std::filesystem::path& dir) {
  UniqueFd folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder) return 0;
  const int listing = ::dup(folder.get());
  if (listing < 0) return 0;
  DIR* d = ::fdopendir(listing);
  if (!d) {
    ::close(listing);
    return 0;
  }
  std::size_t removed = 0;
  while (const dirent* e = ::readdir(d)) {
    const auto pid = atomic_sibling_writer(e->d_name);
    if (!pid) continue;
    // A writer that still runs keeps its file; at start-up our own pid is a dead run's.
    if (*pid != ::getpid() && *pid > 0 && (::kill(*pid, 0) == 0 || errno != ESRCH)) continue;
    struct stat st {};
    if (::fstatat(folder.get(), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
    if (::unlinkat(folder.get(), e->d_name, 0) == 0) ++removed;
  }
  ::closedir(d);
  return removed;
}

}  // namespace pallwyn
