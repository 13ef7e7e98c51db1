#include "lib/part_file.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <system_error>

namespace pallwyn {
namespace {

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

Result<ReplacingFile> open_download_part(const std::string& target) {
  return ReplacingFile::create(target);
}

VoidResult finish_download_part(ReplacingFile& part, std::optional<unsigned> mode) {
  while (::fsync(part.fd()) != 0) {
    if (errno != EINTR) {
      const std::error_code code(errno, std::generic_category());
      return fail(AppError::io(code, code.message() + ": " + part.folder()));
    }
  }
  if (mode) (void)::fchmod(part.fd(), *mode);
  return part.put_in_place();
}

unsigned download_mode(unsigned remote_permissions) {
  return remote_permissions & 0777 & ~current_umask();
}

}  // namespace pallwyn
