#include "lib/part_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace pallwyn {
namespace {

constexpr int kMaxPartNames = 100;

// umask(2) both reads and sets the process's mask; /proc reads it without a window where
// another thread would create files with the wrong mask.
unsigned current_umask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0)
      return static_cast<unsigned>(std::stoul(line.substr(6), nullptr, 8));
  }
  return 022;
}

}  // namespace

OpenedPart open_part_file(const std::string& target) {
  const auto parent = std::filesystem::path(target).parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) return {-1, ec.value(), {}};
  }
  for (int n = 0; n < kMaxPartNames; ++n) {
    std::string path = target;
    if (n > 0) path += "." + std::to_string(n);
    path += kPartSuffix;
    // O_EXCL also refuses a link or FIFO under the name; O_NONBLOCK is only a second guard.
    const int fd = ::open(path.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return {-1, errno, {}};
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
      ::close(fd);
      return {-1, EPERM, {}};
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return {fd, 0, std::move(path), static_cast<std::uint64_t>(st.st_dev),
            static_cast<std::uint64_t>(st.st_ino)};
  }
  return {-1, EEXIST, {}};
}

int put_part_in_place(const std::string& part, std::uint64_t dev, std::uint64_t ino,
                      const std::string& target) {
  const auto holds_ours = [dev, ino](const std::string& name) {
    struct stat st {};
    return ::lstat(name.c_str(), &st) == 0 && static_cast<std::uint64_t>(st.st_dev) == dev &&
           static_cast<std::uint64_t>(st.st_ino) == ino;
  };
  if (!holds_ours(part)) return EEXIST;  // someone else's file now: left alone
  if (::rename(part.c_str(), target.c_str()) != 0) return errno;
  return holds_ours(target) ? 0 : EEXIST;
}

unsigned download_mode(unsigned remote_permissions) {
  return remote_permissions & 0777 & ~current_umask();
}

}  // namespace pallwyn
