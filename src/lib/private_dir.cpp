#include "lib/private_dir.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace pallwyn {
namespace {

void remove_tree_below(int parent, const char* name, int depth) {
  struct stat st {};
  if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (!S_ISDIR(st.st_mode)) {
    ::unlinkat(parent, name, 0);
    return;
  }
  if (depth < 64) {
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
      if (DIR* dir = ::fdopendir(fd)) {
        std::vector<std::string> names;
        while (dirent* e = ::readdir(dir)) {
          if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.emplace_back(e->d_name);
        }
        for (const auto& n : names) remove_tree_below(::dirfd(dir), n.c_str(), depth + 1);
        ::closedir(dir);
      } else {
        ::close(fd);
      }
    }
  }
  ::unlinkat(parent, name, AT_REMOVEDIR);
}

}  // namespace

std::filesystem::path temp_root() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp && *tmp ? std::filesystem::path(tmp) : std::filesystem::path("/tmp");
}

std::expected<UniqueFd, PrivateDirFailure> open_private_dir_at(int parent, const std::string& name,
                                                               bool create) {
  const auto failed = [](int err) {
    return std::unexpected(PrivateDirFailure{err, err == ELOOP || err == ENOTDIR});
  };
  if (create && ::mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST) {
    return failed(errno);
  }
  UniqueFd fd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return failed(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return failed(errno);
  if (st.st_uid != ::geteuid()) return std::unexpected(PrivateDirFailure{EPERM, true});
  if ((st.st_mode & 077) != 0 && ::fchmod(fd.get(), 0700) != 0) return failed(errno);
  return fd;
}

std::expected<UniqueFd, PrivateDirFailure> open_private_dir(const std::filesystem::path& folder,
                                                            bool create) {
  std::filesystem::path parent = folder.parent_path();
  if (parent.empty()) parent = ".";
  UniqueFd parent_fd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parent_fd) return std::unexpected(PrivateDirFailure{errno, false});
  return open_private_dir_at(parent_fd.get(), folder.filename().string(), create);
}

void remove_tree_at(int parent, const char* name) { remove_tree_below(parent, name, 0); }

Result<PrivateTempDir> PrivateTempDir::make(std::string_view prefix) {
  std::string tmpl = (temp_root() / (std::string(prefix) + "XXXXXX")).string();
  if (!::mkdtemp(tmpl.data())) return fail(AppError::io_errno(errno));
  return PrivateTempDir(std::filesystem::path(tmpl));
}

PrivateTempDir& PrivateTempDir::operator=(PrivateTempDir&& o) noexcept {
  if (this != &o) {
    remove();
    path_ = std::exchange(o.path_, {});
  }
  return *this;
}

void PrivateTempDir::remove() {
  if (path_.empty()) return;
  remove_tree_at(AT_FDCWD, path_.c_str());
  path_.clear();
}

}  // namespace pallwyn
