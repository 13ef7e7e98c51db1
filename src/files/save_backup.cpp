#include "files/save_backup.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "lib/ids.hpp"
#include "lib/private_dir.hpp"
#include "lib/unique_fd.hpp"
#include "text/byte_names.hpp"
#include "text/utf8.hpp"

namespace pallwyn::files {
namespace {

AppError backup_error(int err, const std::filesystem::path& where) {
  const std::error_code code(err, std::generic_category());
  return AppError::io(code, code.message() + ": " + utf8_lossy(where.native()));
}

// The remote name as one local component a person can read: its text form, no "/" and no
// leading dot.
std::string local_name_of(std::string_view remote_name) {
  std::string out = byte_name_text(remote_name);
  for (auto& c : out) {
    if (c == '/' || c == '\0') c = '_';
  }
  while (!out.empty() && out.front() == '.') out.erase(0, 1);
  if (out.size() > 200) out.resize(200);
  return out.empty() ? std::string("arquivo") : out;
}

}  // namespace

std::filesystem::path save_backup_folder() {
  return temp_root() / ("pallwyn-saves-" + std::to_string(::geteuid()));
}

Result<SaveBackup> SaveBackup::keep(std::string_view remote_name, std::string_view bytes) {
  const auto folder_path = save_backup_folder();
  auto folder = open_private_dir(folder_path, true);
  if (!folder) return fail(backup_error(folder.error().err, folder_path));
  // A name nobody else has: the copies of two saves of one file stay apart.
  const std::string name = local_name_of(remote_name) + "." + random_uuid_v4().substr(0, 8);
  UniqueFd file(::openat(folder->get(), name.c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file) return fail(backup_error(errno, folder_path / name));
  std::size_t off = 0;
  while (off < bytes.size()) {
    const auto w = ::write(file.get(), bytes.data() + off, bytes.size() - off);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) {
      const int err = errno;
      ::unlinkat(folder->get(), name.c_str(), 0);
      return fail(backup_error(err, folder_path / name));
    }
    off += static_cast<std::size_t>(w);
  }
  if (::fsync(file.get()) != 0) {
    const int err = errno;
    ::unlinkat(folder->get(), name.c_str(), 0);
    return fail(backup_error(err, folder_path / name));
  }
  SaveBackup backup;
  backup.path_ = (folder_path / name).string();
  return backup;
}

void SaveBackup::drop() {
  if (path_.empty()) return;
  ::unlink(path_.c_str());
  path_.clear();
}

}  // namespace pallwyn::files
