#include "lib/atomic_file.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "lib/unique_fd.hpp"

namespace pallwyn {
namespace {

AppError io_error(int err, const std::filesystem::path& path) {
  return AppError::io(std::error_code(err, std::generic_category()),
                      std::string(std::strerror(err)) + ": " + path.string());
}

VoidResult write_all(int fd, std::span<const char> bytes, const std::filesystem::path& path) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(io_error(errno, path));
    }
    if (n == 0) return fail(io_error(EIO, path));
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

VoidResult write_file_atomic(const std::filesystem::path& path, std::span<const char> bytes,
                             mode_t mode) {
  std::filesystem::path tmp = path;
  tmp += ".tmp";
  {
    UniqueFd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
    if (!fd) return fail(io_error(errno, tmp));
    if (auto r = write_all(fd.get(), bytes, tmp); !r) return r;
    if (::fsync(fd.get()) != 0) return fail(io_error(errno, tmp));
    if (::close(fd.release()) != 0) return fail(io_error(errno, tmp));
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) return fail(io_error(errno, path));
  // The rename itself must reach the disk too.
  auto dir = path.parent_path();
  if (dir.empty()) dir = ".";
  UniqueFd dfd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dfd && ::fsync(dfd.get()) != 0 && errno != EINVAL) return fail(io_error(errno, dir));
  return {};
}

}  // namespace pallwyn
