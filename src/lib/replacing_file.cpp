#include "lib/replacing_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <deque>
#include <system_error>

#include "i18n/translate.hpp"
#include "lib/part_file.hpp"

namespace pallwyn {
namespace {

constexpr int kMaxLinks = 40;
constexpr int kNameTries = 8;

std::string random_hex(std::size_t bytes) {
  unsigned char random[16] = {};
  std::size_t got = 0;
  while (got < bytes) {
    const ssize_t n = ::getrandom(random + got, bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < bytes; ++i) {
    out += kDigits[random[i] >> 4];
    out += kDigits[random[i] & 15];
  }
  return out;
}

AppError folder_error(const std::string& folder, int err) {
  return AppError::msg(
      tr("não foi possível gravar na pasta {}: {}", folder, std::generic_category().message(err)));
}

std::deque<std::string> components(std::string_view path) {
  std::deque<std::string> out;
  std::size_t i = 0;
  while (i < path.size()) {
    const auto slash = path.find('/', i);
    const auto end = slash == std::string_view::npos ? path.size() : slash;
    if (end > i) out.emplace_back(path.substr(i, end - i));
    i = end + 1;
  }
  return out;
}

// The folder, opened one component at a time without following a link blindly: a link is
// followed only when this account or root owns it.
Result<UniqueFd> open_folder(const std::string& folder) {
  UniqueFd current(::open(folder.starts_with('/') ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!current) return fail(folder_error(folder, errno));
  auto left = components(folder);
  int links = 0;
  while (!left.empty()) {
    const std::string name = left.front();
    left.pop_front();
    if (name == ".") continue;
    int fd = ::openat(current.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
      if (::mkdirat(current.get(), name.c_str(), 0777) != 0 && errno != EEXIST)
        return fail(folder_error(folder, errno));
      fd = ::openat(current.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) return fail(folder_error(folder, errno));
    UniqueFd next(fd);
    struct stat st {};
    if (::fstat(next.get(), &st) != 0) return fail(folder_error(folder, errno));
    if (S_ISLNK(st.st_mode)) {
      if (st.st_uid != ::geteuid() && st.st_uid != 0)
        return fail(AppError::msg(
            tr("a pasta {} passa por um link simbólico de outro usuário: escolha outra pasta",
               folder)));
      if (++links > kMaxLinks) return fail(folder_error(folder, ELOOP));
      char buf[4096];
      const auto n = ::readlinkat(current.get(), name.c_str(), buf, sizeof buf);
      if (n < 0 || static_cast<std::size_t>(n) == sizeof buf)
        return fail(folder_error(folder, n < 0 ? errno : ENAMETOOLONG));
      const std::string_view to(buf, static_cast<std::size_t>(n));
      auto inner = components(to);
      left.insert(left.begin(), inner.begin(), inner.end());
      if (to.starts_with('/')) {
        current.reset(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!current) return fail(folder_error(folder, errno));
      }
      continue;
    }
    if (!S_ISDIR(st.st_mode)) return fail(folder_error(folder, ENOTDIR));
    current = std::move(next);
  }
  return current;
}

// Parts of ours under the target's part names that nothing has written for a while.
void remove_stale_parts(int folder_fd, const std::string& name) {
  UniqueFd listing(::openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!listing) return;
  DIR* dir = ::fdopendir(listing.get());
  if (!dir) return;
  listing.release();
  const auto now = std::time(nullptr);
  while (const dirent* e = ::readdir(dir)) {
    if (!is_part_name_of(e->d_name, name)) continue;
    struct stat st {};
    if (::fstatat(folder_fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1) continue;
    if (now - st.st_mtime < std::chrono::seconds(kStalePartAge).count()) continue;
    ::unlinkat(folder_fd, e->d_name, 0);
  }
  ::closedir(dir);
}

// A part name only this program writes: "<target>.pallwyn-<12 hex digits>.part".
std::string new_part_name(const std::string& target) {
  return target + std::string(kOwnPartMark) + random_hex(6) + std::string(kPartSuffix);
}

bool same_file(const struct stat& a, std::uint64_t dev, std::uint64_t ino) {
  return a.st_dev == dev && a.st_ino == ino;
}

}  // namespace

bool is_part_name_of(std::string_view name, std::string_view target) {
  if (!name.starts_with(target) || !name.ends_with(kPartSuffix)) return false;
  auto middle = name.substr(target.size());
  middle.remove_suffix(kPartSuffix.size());
  if (!middle.starts_with(kOwnPartMark)) return false;
  middle.remove_prefix(kOwnPartMark.size());
  return middle.size() == 12 && std::all_of(middle.begin(), middle.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

Result<ReplacingFile> ReplacingFile::create(const std::string& target) {
  ReplacingFile f;
  const auto slash = target.rfind('/');
  f.folder_ = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
  f.name_ = slash == std::string::npos ? target : target.substr(slash + 1);
  if (f.name_.empty() || f.name_ == "." || f.name_ == "..") return fail(AppError::io_errno(EISDIR));
  auto folder = open_folder(f.folder_);
  if (!folder) return fail(folder.error());
  f.folder_fd_ = std::move(*folder);
  remove_stale_parts(f.folder_fd_.get(), f.name_);

  // Without a name until it is whole; where the file system has no such files, under a name
  // nobody can guess, created here and never opened.
  f.file_.reset(::openat(f.folder_fd_.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
  if (!f.file_) {
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
      return fail(folder_error(f.folder_, errno));
    for (int i = 0; i < kNameTries && !f.file_; ++i) {
      f.part_ = new_part_name(f.name_);
      f.file_.reset(::openat(f.folder_fd_.get(), f.part_.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                             0666));
      if (!f.file_ && errno != EEXIST) return fail(folder_error(f.folder_, errno));
    }
    if (!f.file_) return fail(folder_error(f.folder_, EEXIST));
    const int flags = ::fcntl(f.file_.get(), F_GETFL);
    if (flags >= 0) ::fcntl(f.file_.get(), F_SETFL, flags & ~O_NONBLOCK);
  }
  struct stat st {};
  if (::fstat(f.file_.get(), &st) != 0) return fail(folder_error(f.folder_, errno));
  f.dev_ = st.st_dev;
  f.ino_ = st.st_ino;
  return f;
}

ReplacingFile::~ReplacingFile() { discard(); }

void ReplacingFile::discard() {
  if (!placed_ && folder_fd_) drop_part();
  file_.reset();
}

bool ReplacingFile::part_is_ours() const {
  struct stat st {};
  return !part_.empty() &&
         ::fstatat(folder_fd_.get(), part_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
         same_file(st, dev_, ino_);
}

void ReplacingFile::drop_part() {
  if (part_is_ours()) ::unlinkat(folder_fd_.get(), part_.c_str(), 0);
  part_.clear();
}

VoidResult ReplacingFile::put_in_place() {
  if (!file_ || placed_) return fail(AppError::io_errno(EBADF));
  if (part_.empty()) {
    // The nameless file gets a name of its own first: a link cannot replace a name.
    const std::string self = "/proc/self/fd/" + std::to_string(file_.get());
    for (int i = 0; i < kNameTries && part_.empty(); ++i) {
      auto candidate = new_part_name(name_);
      if (::linkat(AT_FDCWD, self.c_str(), folder_fd_.get(), candidate.c_str(),
                   AT_SYMLINK_FOLLOW) == 0) {
        part_ = std::move(candidate);
      } else if (errno != EEXIST) {
        return fail(folder_error(folder_, errno));
      }
    }
    if (part_.empty()) return fail(folder_error(folder_, EEXIST));
  }
  const auto replaced = [this] {
    return AppError::msg(
        tr("o arquivo temporário foi trocado por outro na pasta {}: nada foi gravado", folder_));
  };
  if (!part_is_ours()) {
    part_.clear();  // not ours any more: left alone
    return fail(replaced());
  }
  if (::renameat(folder_fd_.get(), part_.c_str(), folder_fd_.get(), name_.c_str()) != 0) {
    const int err = errno;
    drop_part();
    return fail(folder_error(folder_, err));
  }
  part_.clear();
  struct stat st {};
  if (::fstatat(folder_fd_.get(), name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
      !same_file(st, dev_, ino_))
    return fail(replaced());
  placed_ = true;
  return {};
}

}  // namespace pallwyn
