#include "rdp/drive.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "rdp/utf16.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace pallwyn::rdp {

namespace {

constexpr std::uint32_t kWriteAccess = 0x50010116;
constexpr std::uint32_t kDeleteOnClose = 0x1000;
constexpr std::uint32_t kDirectoryFile = 0x1;
constexpr std::uint32_t kNonDirectoryFile = 0x40;
enum Disposition : std::uint32_t {
  kSupersede = 0,
  kOpen = 1,
  kCreateNew = 2,
  kOpenIf = 3,
  kOverwrite = 4,
  kOverwriteIf = 5
};
constexpr std::int64_t kEpochFiletime = 116'444'736'000'000'000;

class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> d) : d_(d) {}
  bool ok() const { return ok_; }
  std::uint64_t le(int n) {
    if (pos_ + n > d_.size()) {
      ok_ = false;
      return 0;
    }
    std::uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | d_[pos_ + i];
    pos_ += n;
    return v;
  }
  std::uint8_t u8() { return static_cast<std::uint8_t>(le(1)); }
  std::uint32_t u32() { return static_cast<std::uint32_t>(le(4)); }
  std::uint64_t u64() { return le(8); }
  void skip(std::size_t n) {
    if (pos_ + n > d_.size())
      ok_ = false;
    else
      pos_ += n;
  }
  std::span<const std::uint8_t> bytes(std::size_t n) {
    if (pos_ + n > d_.size()) {
      ok_ = false;
      return {};
    }
    auto s = d_.subspan(pos_, n);
    pos_ += n;
    return s;
  }
  // UTF-16LE of `n` bytes, cut at the first zero unit.
  std::u16string utf16(std::size_t n) {
    auto b = bytes(n);
    std::u16string s;
    for (std::size_t i = 0; i + 1 < b.size(); i += 2) {
      const auto u = static_cast<char16_t>(b[i] | b[i + 1] << 8);
      if (u == 0) break;
      s += u;
    }
    return s;
  }

 private:
  std::span<const std::uint8_t> d_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

struct Writer {
  std::vector<std::uint8_t> out;
  void le(std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void u8(std::uint8_t v) { out.push_back(v); }
  void u32(std::uint32_t v) { le(v, 4); }
  void u64(std::uint64_t v) { le(v, 8); }
  void i64(std::int64_t v) { le(static_cast<std::uint64_t>(v), 8); }
  void zeros(std::size_t n) { out.insert(out.end(), n, 0); }
  void utf16(const std::u16string& s) {
    for (char16_t c : s) le(c, 2);
  }
};

DriveResponse status_only(std::uint32_t status, std::size_t zero_bytes) {
  return {status, std::vector<std::uint8_t>(zero_bytes, 0)};
}

std::string join(const std::vector<std::string>& parts, std::size_t count) {
  std::string rel;
  for (std::size_t i = 0; i < count; ++i) {
    if (!rel.empty()) rel += '/';
    rel += parts[i];
  }
  return rel.empty() ? std::string(".") : rel;
}

// Opens a path below the share's root: the kernel refuses "..", absolute paths and links that
// lead out of it (EXDEV), whatever the checks above let through.
UniqueFd open_beneath_n(int root, const std::vector<std::string>& parts, std::size_t count,
                        std::uint64_t flags, mode_t mode = 0) {
  const std::string rel = join(parts, count);
  open_how how{};
  how.flags = flags | O_CLOEXEC;
  how.mode = (flags & O_CREAT) ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  const long fd = ::syscall(SYS_openat2, root, rel.c_str(), &how, sizeof how);
  return UniqueFd(fd < 0 ? -1 : static_cast<int>(fd));
}
UniqueFd open_beneath(int root, const std::vector<std::string>& parts, std::uint64_t flags,
                      mode_t mode = 0) {
  return open_beneath_n(root, parts, parts.size(), flags, mode);
}
UniqueFd open_parent(int root, const std::vector<std::string>& parts) {
  return open_beneath_n(root, parts, parts.size() - 1, O_PATH | O_DIRECTORY);
}

struct Info {
  bool is_dir = false;
  mode_t mode = 0;
  std::uint64_t size = 0;
  std::int64_t created = kEpochFiletime, accessed = kEpochFiletime, written = kEpochFiletime;
};

std::int64_t to_filetime(std::int64_t sec, std::uint32_t nsec) {
  if (sec < 0) return kEpochFiletime;
  const std::int64_t max = std::numeric_limits<std::int64_t>::max();
  const std::int64_t ticks_per_sec = 10'000'000;
  if (sec > (max - kEpochFiletime) / ticks_per_sec) return max;
  return kEpochFiletime + sec * ticks_per_sec + nsec / 100;
}

std::optional<Info> info_of_fd(int fd) {
  struct statx sx {};
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
    return std::nullopt;
  Info i;
  i.is_dir = S_ISDIR(sx.stx_mode);
  i.mode = sx.stx_mode;
  i.size = i.is_dir ? 0 : sx.stx_size;
  if (sx.stx_mask & STATX_BTIME) i.created = to_filetime(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec);
  i.accessed = to_filetime(sx.stx_atime.tv_sec, sx.stx_atime.tv_nsec);
  i.written = to_filetime(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
  return i;
}

// Follows links, as long as they stay inside the share.
std::optional<Info> lookup(int root, const std::vector<std::string>& parts) {
  UniqueFd fd = open_beneath(root, parts, O_PATH);
  if (!fd) return std::nullopt;
  return info_of_fd(fd.get());
}

std::uint32_t file_attributes(const Info& i, std::string_view name) {
  std::uint32_t a = i.is_dir ? 0x10 : 0x20;
  if (!name.empty() && name[0] == '.' && name != "." && name != "..") a |= 0x02;
  if ((i.mode & 0222) == 0) a |= 0x01;
  return a;
}

std::string last_name(const std::vector<std::string>& parts) {
  return parts.empty() ? std::string() : parts.back();
}

bool glob(std::u32string_view p, std::u32string_view n) {
  std::size_t pi = 0, ni = 0, star = std::u32string_view::npos, mark = 0;
  while (ni < n.size()) {
    if (pi < p.size() && (p[pi] == U'?' || p[pi] == n[ni])) {
      ++pi;
      ++ni;
    } else if (pi < p.size() && p[pi] == U'*') {
      star = pi++;
      mark = ni;
    } else if (star != std::u32string_view::npos) {
      pi = star + 1;
      ni = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == U'*') ++pi;
  return pi == p.size();
}

bool name_matches(const std::string& pattern, const std::string& name) {
  const std::string p = pattern.empty() ? std::string("*") : pattern;
  return glob(decode_utf8(lowercase_unicode(p)), decode_utf8(lowercase_unicode(name)));
}

std::optional<std::vector<std::string>> list_dir(int root, const std::vector<std::string>& parts) {
  UniqueFd fd = open_beneath(root, parts, O_RDONLY | O_DIRECTORY);
  if (!fd) return std::nullopt;
  DIR* dir = ::fdopendir(fd.release());
  if (!dir) return std::nullopt;
  std::vector<std::string> names;
  while (dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    names.push_back(utf8_lossy(e->d_name));
  }
  ::closedir(dir);
  return names;
}

std::uint32_t open_failure(int e) {
  if (e == ENOENT) return ntstatus::kNoSuchFile;
  if (e == EEXIST) return ntstatus::kObjectNameCollision;
  return ntstatus::kAccessDenied;
}

}  // namespace

std::optional<std::vector<std::string>> resolve_drive_path(std::u16string_view server_path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= server_path.size()) {
    std::size_t end = start;
    while (end < server_path.size() && server_path[end] != u'\\' && server_path[end] != u'/') ++end;
    const std::u16string_view part = server_path.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == u".") continue;
    if (part == u"..") return std::nullopt;
    for (char16_t c : part)
      if (c == u':' || c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return std::nullopt;
    bool valid = false;
    parts.push_back(utf16_to_utf8(part, &valid, true));
  }
  return parts;
}

DrivesBackend::DrivesBackend(const std::vector<PlannedDrive>& drives) {
  for (const auto& d : drives) {
    UniqueFd root(::open(d.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root) continue;
    drives_.emplace(d.device_id, Share{SharedDrive{d.name, d.path, d.read_only}, std::move(root)});
  }
}

std::uint32_t DrivesBackend::register_handle(Handle h) {
  const std::uint32_t id = next_id_++;
  handles_.emplace(id, std::move(h));
  return id;
}

std::optional<DriveResponse> DrivesBackend::handle(const DriveRequest& r) {
  auto found = drives_.find(r.device_id);
  Share* share = found == drives_.end() ? nullptr : &found->second;
  switch (r.major) {
    case irp::kCreate:
      if (!share) return status_only(ntstatus::kNoSuchFile, 5);
      return create(*share, r.device_id, r.body);
    case irp::kClose:
      return close(r.file_id);
    case irp::kRead:
      return read(r.file_id, r.body);
    case irp::kWrite:
      return write(share, r.file_id, r.body);
    case irp::kQueryInformation:
      return query_information(share, r.file_id, r.body);
    case irp::kSetInformation:
      return set_information(share, r.file_id, r.body);
    case irp::kQueryVolumeInformation:
      return query_volume(share, r.body);
    case irp::kDirectoryControl:
      if (r.minor == irp::kMinorQueryDirectory) return query_directory(share, r.file_id, r.body);
      if (r.minor == irp::kMinorNotifyChangeDirectory) return std::nullopt;
      return status_only(ntstatus::kNotSupported, 0);
    case irp::kDeviceControl:
    case irp::kLockControl:
      return status_only(ntstatus::kSuccess, 4);
    default:
      return status_only(ntstatus::kNotSupported, 0);
  }
}

DriveResponse DrivesBackend::create(Share& share, std::uint32_t device_id,
                                    std::span<const std::uint8_t> body) {
  Reader in(body);
  const std::uint32_t access = in.u32();
  in.u64();  // AllocationSize
  in.u32();  // FileAttributes
  in.u32();  // SharedAccess
  const std::uint32_t disposition = in.u32();
  const std::uint32_t options = in.u32();
  const std::uint32_t path_length = in.u32();
  const std::u16string server_path = in.utf16(path_length);
  if (!in.ok()) return status_only(ntstatus::kUnsuccessful, 5);
  const auto answer = [](std::uint32_t status, std::uint32_t id = 0, std::uint8_t info = 0) {
    Writer w;
    w.u32(id);
    w.u8(info);
    return DriveResponse{status, std::move(w.out)};
  };

  auto parts = resolve_drive_path(server_path);
  if (!parts) return answer(ntstatus::kAccessDenied);
  const int root = share.root.get();
  const std::optional<Info> existing = lookup(root, *parts);
  const bool asks_write = (access & kWriteAccess) || (options & kDeleteOnClose);
  // Only a plain open leaves the name space alone (a create flag without write access fails
  // as well, so FILE_OPEN_IF is refused on an existing name too).
  if (share.drive.read_only && (asks_write || disposition != kOpen))
    return answer(ntstatus::kAccessDenied);

  Handle h;
  h.device_id = device_id;
  h.path = *parts;
  h.delete_on_close = (options & kDeleteOnClose) != 0;

  if (!existing && (options & kDirectoryFile)) {
    if (disposition != kCreateNew && disposition != kOpenIf) return answer(ntstatus::kNoSuchFile);
    if (parts->empty()) return answer(ntstatus::kAccessDenied);
    UniqueFd parent = open_parent(root, *parts);
    if (!parent || ::mkdirat(parent.get(), parts->back().c_str(), 0777) != 0)
      return answer(ntstatus::kAccessDenied);
    h.is_dir = true;
    return answer(ntstatus::kSuccess, register_handle(std::move(h)), 0);
  }
  if (existing && existing->is_dir) {
    if (disposition == kCreateNew) return answer(ntstatus::kObjectNameCollision);
    if (options & kNonDirectoryFile) return answer(ntstatus::kUnsuccessful);
    h.is_dir = true;
    return answer(ntstatus::kSuccess, register_handle(std::move(h)), 1);
  }
  if (existing && (options & kDirectoryFile)) return answer(ntstatus::kNotADirectory);
  if (parts->empty()) return answer(ntstatus::kAccessDenied);

  // A file.
  const bool write = !share.drive.read_only && ((access & kWriteAccess) || disposition != kOpen);
  std::uint64_t flags = 0;
  std::uint8_t info = 1;
  bool creates_or_truncates = false;
  switch (disposition) {
    case kSupersede:
    case kOverwriteIf:
      flags = O_CREAT | O_TRUNC;
      info = existing ? 3 : 0;
      creates_or_truncates = true;
      break;
    case kOpen:
      if (!existing) return answer(ntstatus::kNoSuchFile);
      break;
    case kCreateNew:
      if (existing) return answer(ntstatus::kObjectNameCollision);
      flags = O_CREAT | O_EXCL;
      info = 0;
      creates_or_truncates = true;
      break;
    case kOpenIf:
      flags = O_CREAT;
      info = existing ? 1 : 0;
      creates_or_truncates = true;
      break;
    case kOverwrite:
      if (!existing) return answer(ntstatus::kNoSuchFile);
      flags = O_TRUNC;
      info = 3;
      creates_or_truncates = true;
      break;
    default:
      break;
  }
  if (creates_or_truncates && !write) return answer(ntstatus::kAccessDenied);
  // Non-blocking, so that a FIFO or device planted in the share cannot hold the session's
  // thread in open(); only regular files are served.
  flags |= O_NONBLOCK | O_NOCTTY;
  UniqueFd fd = open_beneath(root, *parts, flags | (write ? O_RDWR : O_RDONLY), 0666);
  int error = fd ? 0 : errno;
  if (!fd && write && existing && disposition == kOpen) {
    fd = open_beneath(root, *parts, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    error = fd ? 0 : errno;
  }
  if (!fd) return answer(open_failure(error));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return answer(ntstatus::kAccessDenied);
  const int status_flags = ::fcntl(fd.get(), F_GETFL);
  if (status_flags >= 0) (void)::fcntl(fd.get(), F_SETFL, status_flags & ~O_NONBLOCK);
  h.fd = std::move(fd);
  return answer(ntstatus::kSuccess, register_handle(std::move(h)), info);
}

DriveResponse DrivesBackend::close(std::uint32_t file_id) {
  auto it = handles_.find(file_id);
  if (it != handles_.end()) {
    Handle h = std::move(it->second);
    handles_.erase(it);
    auto share = drives_.find(h.device_id);
    if (h.delete_on_close && share != drives_.end() && !share->second.drive.read_only &&
        !h.path.empty()) {
      h.fd.reset();
      UniqueFd parent = open_parent(share->second.root.get(), h.path);
      if (parent) ::unlinkat(parent.get(), h.path.back().c_str(), h.is_dir ? AT_REMOVEDIR : 0);
    }
  }
  return status_only(ntstatus::kSuccess, 5);
}

DriveResponse DrivesBackend::read(std::uint32_t file_id, std::span<const std::uint8_t> body) {
  Reader in(body);
  const std::uint32_t length = std::min(in.u32(), kMaxReadLength);
  const std::uint64_t offset = in.u64();
  auto it = handles_.find(file_id);
  if (!in.ok() || it == handles_.end() || it->second.is_dir)
    return status_only(ntstatus::kUnsuccessful, 4);
  Writer w;
  w.u32(0);
  w.out.resize(4 + std::size_t(length));
  std::size_t got = 0;
  while (got < length) {
    const ssize_t n =
        ::pread(it->second.fd.get(), w.out.data() + 4 + got, length - got, off_t(offset + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return status_only(ntstatus::kUnsuccessful, 4);
    }
    if (n == 0) break;
    got += std::size_t(n);
  }
  w.out.resize(4 + got);
  for (int i = 0; i < 4; ++i) w.out[i] = static_cast<std::uint8_t>(got >> (8 * i));
  return {ntstatus::kSuccess, std::move(w.out)};
}

DriveResponse DrivesBackend::write(Share* share, std::uint32_t file_id,
                                   std::span<const std::uint8_t> body) {
  if (!share || share->drive.read_only) return status_only(ntstatus::kAccessDenied, 5);
  Reader in(body);
  const std::uint32_t length = in.u32();
  const std::uint64_t offset = in.u64();
  in.skip(20);
  const auto data = in.bytes(length);
  auto it = handles_.find(file_id);
  if (!in.ok() || it == handles_.end() || it->second.is_dir)
    return status_only(ntstatus::kUnsuccessful, 5);
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n =
        ::pwrite(it->second.fd.get(), data.data() + done, data.size() - done, off_t(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return status_only(ntstatus::kUnsuccessful, 5);
    }
    done += std::size_t(n);
  }
  Writer w;
  w.u32(length);
  w.u8(0);
  return {ntstatus::kSuccess, std::move(w.out)};
}

DriveResponse DrivesBackend::query_information(Share* share, std::uint32_t file_id,
                                               std::span<const std::uint8_t> body) {
  Reader in(body);
  const std::uint32_t cls = in.u32();
  auto it = handles_.find(file_id);
  if (it == handles_.end()) return status_only(ntstatus::kNoSuchFile, 4);
  auto sh = drives_.find(it->second.device_id);
  (void)share;
  if (sh == drives_.end()) return status_only(ntstatus::kNoSuchFile, 4);
  const auto info = lookup(sh->second.root.get(), it->second.path);
  if (!info) return status_only(ntstatus::kNoSuchFile, 4);
  const std::uint32_t attrs = file_attributes(*info, last_name(it->second.path));
  Writer buf;
  switch (cls) {
    case 4:
      buf.i64(info->created);
      buf.i64(info->accessed);
      buf.i64(info->written);
      buf.i64(info->written);
      buf.u32(attrs);
      break;
    case 5:
      buf.u64(info->size);
      buf.u64(info->size);
      buf.u32(1);
      buf.u8(0);
      buf.u8(info->is_dir ? 1 : 0);
      break;
    case 35:
      buf.u32(attrs);
      buf.u32(0);
      break;
    default:
      return status_only(ntstatus::kNotSupported, 4);
  }
  Writer w;
  w.u32(static_cast<std::uint32_t>(buf.out.size()));
  w.out.insert(w.out.end(), buf.out.begin(), buf.out.end());
  return {ntstatus::kSuccess, std::move(w.out)};
}

DriveResponse DrivesBackend::set_information(Share* share, std::uint32_t file_id,
                                             std::span<const std::uint8_t> body) {
  Reader in(body);
  const std::uint32_t cls = in.u32();
  const std::uint32_t length = in.u32();
  in.skip(24);
  Writer len;
  len.u32(length);
  const auto answer = [&](std::uint32_t status) { return DriveResponse{status, len.out}; };
  auto it = handles_.find(file_id);
  if (!share || it == handles_.end()) return answer(ntstatus::kNoSuchFile);
  if (share->drive.read_only) return answer(ntstatus::kAccessDenied);
  if (!in.ok()) return answer(ntstatus::kUnsuccessful);
  Handle& h = it->second;
  const int root = share->root.get();
  switch (cls) {
    case 4:   // FileBasicInformation
    case 19:  // FileAllocationInformation
      return answer(ntstatus::kSuccess);
    case 20: {  // FileEndOfFileInformation
      const auto size = static_cast<std::int64_t>(in.u64());
      if (!in.ok() || h.is_dir || ::ftruncate(h.fd.get(), std::max<std::int64_t>(0, size)) != 0)
        return answer(ntstatus::kUnsuccessful);
      return answer(ntstatus::kSuccess);
    }
    case 13: {  // FileDispositionInformation
      const bool pending = length ? in.u8() != 0 : true;
      if (h.is_dir && pending) {
        auto names = list_dir(root, h.path);
        if (names && !names->empty()) return answer(ntstatus::kDirectoryNotEmpty);
      }
      h.delete_on_close = pending;
      return answer(ntstatus::kSuccess);
    }
    case 10: {  // FileRenameInformation
      const bool replace = in.u8() != 0;
      in.u8();  // RootDirectory
      const std::uint32_t name_length = in.u32();
      const std::u16string name = in.utf16(name_length);
      if (!in.ok()) return answer(ntstatus::kUnsuccessful);
      auto target = resolve_drive_path(name);
      if (!target || target->empty() || h.path.empty()) return answer(ntstatus::kAccessDenied);
      UniqueFd from = open_parent(root, h.path);
      UniqueFd to = open_parent(root, *target);
      if (!from || !to) return answer(ntstatus::kAccessDenied);
      struct stat st {};
      const bool exists =
          ::fstatat(to.get(), target->back().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
      if (exists && !replace) return answer(ntstatus::kObjectNameCollision);
      const unsigned flags = replace ? 0 : RENAME_NOREPLACE;
      if (::renameat2(from.get(), h.path.back().c_str(), to.get(), target->back().c_str(), flags) !=
          0)
        return answer(errno == EEXIST ? ntstatus::kObjectNameCollision : ntstatus::kAccessDenied);
      h.path = std::move(*target);
      return answer(ntstatus::kSuccess);
    }
    default:
      return answer(ntstatus::kNotSupported);
  }
}

DriveResponse DrivesBackend::query_directory(Share* share, std::uint32_t file_id,
                                             std::span<const std::uint8_t> body) {
  Reader in(body);
  const std::uint32_t cls = in.u32();
  const bool initial = in.u8() != 0;
  const std::uint32_t path_length = in.u32();
  in.skip(23);
  const std::u16string path = in.utf16(path_length);
  auto it = handles_.find(file_id);
  if (!share || it == handles_.end() || !it->second.is_dir || !in.ok())
    return status_only(ntstatus::kNoSuchFile, 5);
  Handle& h = it->second;
  const int root = share->root.get();
  if (initial) {
    const std::size_t cut = path.rfind(u'\\');
    const std::u16string folder = cut == std::u16string::npos ? u"" : path.substr(0, cut);
    const std::u16string pattern16 = cut == std::u16string::npos ? path : path.substr(cut + 1);
    auto parts = resolve_drive_path(folder);
    if (!parts) return status_only(ntstatus::kAccessDenied, 5);
    h.path = std::move(*parts);
    bool valid = false;
    const std::string pattern = utf16_to_utf8(pattern16, &valid, true);
    std::vector<std::pair<std::string, std::string>> keyed;
    for (auto& n : list_dir(root, h.path).value_or(std::vector<std::string>{}))
      if (name_matches(pattern, n)) keyed.emplace_back(lowercase_unicode(n), n);
    std::sort(keyed.begin(), keyed.end());
    h.listing.clear();
    for (auto& k : keyed) h.listing.push_back(std::move(k.second));
  }
  const std::uint32_t end = initial ? ntstatus::kNoSuchFile : ntstatus::kNoMoreFiles;
  if (h.listing.empty()) return status_only(end, 5);
  const std::string name = std::move(h.listing.front());
  h.listing.pop_front();
  std::vector<std::string> entry = h.path;
  entry.push_back(name);
  const auto info = lookup(root, entry);
  if (!info) return status_only(end, 5);
  const std::u16string name16 = utf8_to_utf16(name);
  const auto name_bytes = static_cast<std::uint32_t>(name16.size() * 2);
  Writer buf;
  buf.u32(0);  // NextEntryOffset
  buf.u32(0);  // FileIndex
  switch (cls) {
    case 1:
    case 2:
    case 3:
      buf.i64(info->created);
      buf.i64(info->accessed);
      buf.i64(info->written);
      buf.i64(info->written);
      buf.u64(info->size);
      buf.u64(info->size);
      buf.u32(file_attributes(*info, name));
      buf.u32(name_bytes);
      if (cls >= 2) buf.u32(0);  // EaSize
      if (cls == 3) {
        buf.u8(0);  // ShortNameLength
        buf.u8(0);
        buf.zeros(24);
      }
      break;
    case 12:
      buf.u32(name_bytes);
      break;
    default:
      return status_only(ntstatus::kNotSupported, 5);
  }
  buf.utf16(name16);
  Writer w;
  w.u32(static_cast<std::uint32_t>(buf.out.size()));
  w.out.insert(w.out.end(), buf.out.begin(), buf.out.end());
  return {ntstatus::kSuccess, std::move(w.out)};
}

DriveResponse DrivesBackend::query_volume(Share* share, std::span<const std::uint8_t> body) {
  Reader in(body);
  const std::uint32_t cls = in.u32();
  if (!share) return status_only(ntstatus::kNoSuchFile, 4);
  constexpr std::uint64_t kTotalUnits = 268'435'456, kFreeUnits = 134'217'728;
  Writer buf;
  switch (cls) {
    case 1: {
      UniqueFd fd(::dup(share->root.get()));
      const auto info = fd ? info_of_fd(fd.get()) : std::nullopt;
      const std::u16string label = utf8_to_utf16(share->drive.name);
      buf.i64(info ? info->created : kEpochFiletime);
      buf.u32(kVolumeSerialNumber);
      buf.u32(static_cast<std::uint32_t>(label.size() * 2));
      buf.u8(0);  // SupportsObjects
      buf.u8(0);  // Reserved
      buf.utf16(label);
      break;
    }
    case 3:
      buf.u64(kTotalUnits);
      buf.u64(kFreeUnits);
      buf.u32(8);
      buf.u32(512);
      break;
    case 5:
      buf.u32(0x6 | (share->drive.read_only ? 0x80000 : 0));
      buf.u32(255);
      buf.u32(8);
      buf.utf16(u"NTFS");
      break;
    case 7:
      buf.u64(kTotalUnits);
      buf.u64(kFreeUnits);
      buf.u64(kFreeUnits);
      buf.u32(8);
      buf.u32(512);
      break;
    default:
      return status_only(ntstatus::kNotSupported, 4);
  }
  Writer w;
  w.u32(static_cast<std::uint32_t>(buf.out.size()));
  w.out.insert(w.out.end(), buf.out.begin(), buf.out.end());
  return {ntstatus::kSuccess, std::move(w.out)};
}

}  // namespace pallwyn::rdp
