#include "disk/scan.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <fstream>
#include <sstream>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "disk/walk_pool.hpp"
#include "text/utf8.hpp"

namespace pallwyn::disk {
namespace {

using Clock = std::chrono::steady_clock;

// Subfolders are offered to the walk's other threads while one of them is idle; below this
// depth a thread walks what it reached itself, which bounds how deep waiting threads nest.
inline constexpr unsigned kWalkThreads = 4;
inline constexpr int kOfferDepth = 16;
// Folders a walk keeps open to list their later subfolders; beyond this a thread closes its
// shallowest ones and reopens them by name when it returns to them.
inline constexpr int kHeldFolders = 64;

struct FolderId {
  dev_t dev;
  ino_t ino;
  bool operator==(const FolderId&) const = default;
};

struct FolderIdHash {
  std::size_t operator()(const FolderId& id) const {
    return std::hash<std::uint64_t>{}(static_cast<std::uint64_t>(id.ino) * 0x9E3779B97F4A7C15ULL ^
                                      static_cast<std::uint64_t>(id.dev));
  }
};

// What the walk's threads share; the totals are added once per folder, not per file.
struct WalkShared {
  WalkShared(DiskScan& s, const ChannelPtr& p, Clock::time_point start)
      : scan(s), progress(p), last_progress(start) {}
  DiskScan& scan;
  const ChannelPtr& progress;
  std::mutex progress_mutex;
  Clock::time_point last_progress;
  std::atomic<std::uint64_t> files{0};
  std::atomic<std::uint64_t> dirs{0};
  std::atomic<std::uint64_t> bytes{0};
  std::atomic<std::uint64_t> denied{0};
  std::atomic<int> held_folders{0};
  // Folders already walked: a folder mounted again below itself is walked once.
  std::mutex seen_mutex;
  std::unordered_set<FolderId, FolderIdHash> seen;
  WalkPool pool{kWalkThreads - 1};

  bool first_visit(FolderId id) {
    std::lock_guard lock(seen_mutex);
    return seen.insert(id).second;
  }
};

// One thread's part of the walk.
struct WalkState {
  WalkShared& shared;
  std::vector<DiskTopFile> heap;  // min-heap by size
};

// A folder descriptor of the walk, counted in `held_folders` while open.
class HeldFd {
 public:
  HeldFd() = default;
  HeldFd(int fd, std::atomic<int>& count) : fd_(fd), count_(&count) {
    if (fd_ >= 0) ++*count_;
  }
  HeldFd(HeldFd&& o) noexcept
      : fd_(std::exchange(o.fd_, -1)), count_(std::exchange(o.count_, nullptr)) {}
  HeldFd& operator=(HeldFd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = std::exchange(o.fd_, -1);
      count_ = std::exchange(o.count_, nullptr);
    }
    return *this;
  }
  HeldFd(const HeldFd&) = delete;
  HeldFd& operator=(const HeldFd&) = delete;
  ~HeldFd() { reset(); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset() {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
    --*count_;
  }

 private:
  int fd_ = -1;
  std::atomic<int>* count_ = nullptr;
};

std::string as_text(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  return utf8_lossy(bytes);
}

// The name with each byte of a malformed sequence written as \xHH, where replacement
// characters alone would make two folders look alike (and reach only the first).
std::string escaped_text(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < bytes.size();) {
    const Utf8Char c = decode_utf8_at(bytes, i);
    if (c.valid) {
      out.append(bytes.substr(i, c.length));
    } else {
      for (std::size_t k = 0; k < c.length; ++k) {
        const auto b = static_cast<unsigned char>(bytes[i + k]);
        out += {'\\', 'x', kHex[b >> 4], kHex[b & 15]};
      }
    }
    i += c.length;
  }
  return out;
}

std::int64_t unix_seconds(const struct stat& st) {
  return st.st_mtim.tv_sec > 0 ? static_cast<std::int64_t>(st.st_mtim.tv_sec) : 0;
}

void append_name(std::string& path, std::string_view name) {
  if (path.empty() || path.back() != '/') path.push_back('/');
  path.append(name);
}

std::string join(const std::string& dir, std::string_view name) {
  std::string out;
  out.reserve(dir.size() + 1 + name.size());
  out = dir;
  append_name(out, name);
  return out;
}

// devtmpfs reports tmpfs's magic number; only the mount table tells them apart.
bool is_devtmpfs(dev_t dev) {
  std::ifstream table("/proc/self/mountinfo");
  const std::string device = std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
  std::string line;
  while (std::getline(table, line)) {
    // "<id> <parent> <major:minor> <root> <mount point> <options...> - <type> <source> ..."
    std::istringstream fields(line);
    std::string id, parent, numbers;
    fields >> id >> parent >> numbers;
    if (numbers != device) continue;
    const auto dash = line.find(" - ");
    if (dash == std::string::npos) continue;
    std::istringstream rest(line.substr(dash + 3));
    std::string type;
    rest >> type;
    if (type == "devtmpfs") return true;
  }
  return false;
}

// Kernel views whose "files" are not disk space (/proc/kcore alone claims about 128 TiB).
bool is_pseudo_file_system(int fd, dev_t dev) {
  struct statfs fs {};
  if (fstatfs(fd, &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case TMPFS_MAGIC:
      return is_devtmpfs(dev);
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case PSTOREFS_MAGIC:
    case BPF_FS_MAGIC:
    case DEVPTS_SUPER_MAGIC:
    case BINFMTFS_MAGIC:
    case EFIVARFS_MAGIC:
      return true;
    default:
      return false;
  }
}

void sort_largest_first(std::vector<DiskFileEntry>& files) {
  std::stable_sort(files.begin(), files.end(),
                   [](const auto& a, const auto& b) { return a.size > b.size; });
}

bool smaller_first(const DiskTopFile& a, const DiskTopFile& b) { return a.size > b.size; }

void offer_top_file(std::vector<DiskTopFile>& heap, DiskTopFile file) {
  if (heap.size() >= kTopFiles && heap.front().size >= file.size) return;
  heap.push_back(std::move(file));
  std::push_heap(heap.begin(), heap.end(), smaller_first);
  if (heap.size() > kTopFiles) {
    std::pop_heap(heap.begin(), heap.end(), smaller_first);
    heap.pop_back();
  }
}

void offer_top_file(WalkState& state, const std::string& dir_path, std::string_view name,
                    std::uint64_t size, std::int64_t modified) {
  auto& heap = state.heap;
  if (heap.size() >= kTopFiles && heap.front().size >= size) return;
  offer_top_file(heap, {as_text(join(dir_path, name)), size, modified});
}

void maybe_send_progress(WalkShared& shared, const std::string& path) {
  std::lock_guard lock(shared.progress_mutex);
  auto now = Clock::now();
  if (now - shared.last_progress < std::chrono::milliseconds(kProgressIntervalMs)) return;
  shared.last_progress = now;
  if (!shared.progress) return;
  shared.progress->send(Json{{"files", shared.files.load()},
                             {"dirs", shared.dirs.load()},
                             {"bytes", shared.bytes.load()},
                             {"current", as_text(path)}});
}

// A folder being listed or waiting for its subfolders, one element of a thread's own stack.
struct Frame {
  DiskFolder folder;
  HeldFd fd;  // closed after its last subfolder was opened, or to stay within kHeldFolders
  FolderId id{};
  std::vector<std::string> subfolders;  // names as on disk, in the order met
  // Their names as text, kept only when some name is not UTF-8 (else the bytes are the text).
  std::vector<std::string> subfolder_texts;
  std::size_t next = 0;              // the next subfolder to walk
  std::vector<DiskFolder> children;  // one slot per subfolder, filled here or by the pool
  std::deque<std::vector<DiskTopFile>> offered_heaps;
  WalkPool::Batch batch;
  std::size_t path_size = 0;  // this folder's length of the thread's path
  std::size_t slot = 0;       // its index among the parent frame's children
  int depth = 0;
};

// A folder just opened (or not) below `parent_fd`.
struct Opened {
  int fd = -1;  // owned by whoever takes it
  std::int64_t modified = 0;
};

Opened open_folder(int parent_fd, const char* name, bool is_root) {
  Opened out;
  const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (is_root ? 0 : O_NOFOLLOW);
  out.fd = openat(parent_fd, name, flags);
  if (out.fd < 0) {
    struct stat st {};
    if (fstatat(parent_fd, name, &st, is_root ? 0 : AT_SYMLINK_NOFOLLOW) == 0) {
      out.modified = unix_seconds(st);
    }
  }
  return out;
}

void finish_files(DiskFolder& folder) {
  sort_largest_first(folder.files);
  if (folder.files.size() > kKeptFilesPerFolder) folder.files.resize(kKeptFilesPerFolder);
  folder.files.shrink_to_fit();
  folder.size = folder.own_bytes;
  folder.file_count = folder.own_files;
}

// Subfolder names as text, each one distinct: a name that is not UTF-8 shows replacement
// characters unless another subfolder would then show the same text.
void name_subfolders(Frame& frame) {
  const auto& raw = frame.subfolders;
  if (std::all_of(raw.begin(), raw.end(), [](const auto& n) { return is_valid_utf8(n); })) return;
  auto& texts = frame.subfolder_texts;
  texts.reserve(raw.size());
  std::unordered_map<std::string, std::size_t> seen;
  for (const auto& name : raw) texts.push_back(as_text(name));
  for (const auto& text : texts) ++seen[text];
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (seen[texts[i]] > 1 && !is_valid_utf8(raw[i])) texts[i] = escaped_text(raw[i]);
  }
}

std::string subfolder_text(const Frame& frame, std::size_t index) {
  return frame.subfolder_texts.empty() ? frame.subfolders[index] : frame.subfolder_texts[index];
}

// Lists the opened folder's own files into `frame` and remembers its subfolders. False when
// it has nothing to walk below (denied, a pseudo file system, already walked, no subfolders):
// `frame.folder` is then complete.
bool enter_folder(WalkState& state, Frame& frame, Opened opened, bool is_root, dev_t parent_dev,
                  const std::string& path) {
  WalkShared& shared = state.shared;
  DiskFolder& folder = frame.folder;
  folder.modified = opened.modified;
  if (opened.fd < 0) {
    ++shared.denied;
    return false;
  }
  HeldFd fd(opened.fd, shared.held_folders);
  struct stat st {};
  const bool have_status = fstat(fd.get(), &st) == 0;
  if (have_status) folder.modified = unix_seconds(st);
  if ((is_root || !have_status || st.st_dev != parent_dev) &&
      is_pseudo_file_system(fd.get(), have_status ? st.st_dev : 0)) {
    return false;
  }
  if (have_status) {
    frame.id = {st.st_dev, st.st_ino};
    if (!shared.first_visit(frame.id)) return false;
  }
  // The listing reads through its own descriptor; `fd` stays for opening the subfolders.
  const int list_fd = fcntl(fd.get(), F_DUPFD_CLOEXEC, 0);
  DIR* dir = list_fd >= 0 ? fdopendir(list_fd) : nullptr;
  if (!dir) {
    if (list_fd >= 0) close(list_fd);
    ++shared.denied;
    return false;
  }
  maybe_send_progress(shared, path);

  const int dfd = dirfd(dir);
  while (!shared.scan.cancelled.load(std::memory_order_relaxed)) {
    const dirent* entry = readdir(dir);
    if (!entry) break;
    const char* raw = entry->d_name;
    if (raw[0] == '.' && (raw[1] == 0 || (raw[1] == '.' && raw[2] == 0))) continue;
    if (entry->d_type == DT_LNK) continue;
    if (entry->d_type == DT_DIR) {
      frame.subfolders.emplace_back(raw);
      continue;
    }
    struct stat fst {};
    if (fstatat(dfd, raw, &fst, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISLNK(fst.st_mode)) continue;
    if (S_ISDIR(fst.st_mode)) {
      frame.subfolders.emplace_back(raw);
      continue;
    }
    const auto size = static_cast<std::uint64_t>(fst.st_size > 0 ? fst.st_size : 0);
    const auto modified = unix_seconds(fst);
    ++folder.own_files;
    folder.own_bytes += size;
    const std::string_view raw_name(raw);
    folder.files.push_back({as_text(raw_name), size, modified});
    if (folder.files.size() >= kFileListCut) {
      sort_largest_first(folder.files);
      folder.files.resize(kKeptFilesPerFolder);
    }
    offer_top_file(state, path, raw_name, size, modified);
  }
  closedir(dir);
  shared.files += folder.own_files;
  shared.bytes += folder.own_bytes;
  finish_files(folder);
  if (frame.subfolders.empty()) return false;
  frame.subfolders.shrink_to_fit();
  name_subfolders(frame);
  frame.children.resize(frame.subfolders.size());
  frame.fd = std::move(fd);
  return true;
}

// Adds the walked children into the folder's totals, largest first.
DiskFolder finish_folder(Frame& frame) {
  DiskFolder folder = std::move(frame.folder);
  frame.children.resize(frame.next);
  for (const auto& child : frame.children) {
    folder.size += child.size;
    folder.file_count += child.file_count;
    folder.dir_count += child.dir_count + 1;
  }
  folder.children = std::move(frame.children);
  folder.children.shrink_to_fit();
  std::stable_sort(folder.children.begin(), folder.children.end(),
                   [](const auto& a, const auto& b) { return a.size > b.size; });
  return folder;
}

// A thread's own stack of frames. Frames 1 to `closed_up_to` - 1 are known to be closed, so
// closing the shallowest open ones never scans the whole depth again.
struct WalkStack {
  std::deque<Frame> frames;
  std::size_t closed_up_to = 1;
};

// Over the walk's budget, closes this thread's shallowest open folders below `limit` (never
// the stack's base, which nothing here could reopen); they are reopened when returned to.
void keep_within_budget(WalkShared& shared, WalkStack& stack, std::size_t limit) {
  for (std::size_t i = std::max<std::size_t>(stack.closed_up_to, 1); i < limit; ++i) {
    if (shared.held_folders.load(std::memory_order_relaxed) <= kHeldFolders) return;
    stack.frames[i].fd.reset();
    stack.closed_up_to = i + 1;
  }
}

// Opens stack[at] again from the nearest open folder below it, checking by device and inode
// that each step is still the folder walked before; the steps stay open as far as the budget
// allows, since the walk returns to them next. False when one was moved or replaced.
bool reopen(WalkShared& shared, WalkStack& stack, std::size_t at) {
  std::size_t open = at;
  while (!stack.frames[open].fd) --open;  // the base is never closed
  stack.closed_up_to = std::min(stack.closed_up_to, open + 1);
  for (std::size_t i = open + 1; i <= at; ++i) {
    Frame& parent = stack.frames[i - 1];
    Frame& frame = stack.frames[i];
    const std::string& name = parent.subfolders[frame.slot];
    HeldFd fd(
        openat(parent.fd.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW),
        shared.held_folders);
    struct stat st {};
    if (!fd || fstat(fd.get(), &st) != 0 || FolderId{st.st_dev, st.st_ino} != frame.id) {
      return false;
    }
    frame.fd = std::move(fd);
    keep_within_budget(shared, stack, i);
  }
  return true;
}

DiskFolder walk_tree(WalkState& state, Opened base, bool is_root, dev_t parent_dev,
                     std::string path, std::string name, int depth);

// Offers the subfolder just opened to an idle thread; false leaves it to the caller.
bool offer_subfolder(WalkShared& shared, Frame& frame, std::size_t index, Opened opened,
                     const std::string& sub_path) {
  if (frame.depth >= kOfferDepth || opened.fd < 0) return false;
  auto& heap = frame.offered_heaps.emplace_back();
  auto work = [&shared, &slot = frame.children[index], &heap, opened, dev = frame.id.dev,
               depth = frame.depth + 1, sub_path, name = subfolder_text(frame, index)]() mutable {
    WalkState own{shared, {}};
    slot = walk_tree(own, opened, false, dev, std::move(sub_path), std::move(name), depth);
    heap = std::move(own.heap);
  };
  if (shared.pool.offer(frame.batch, std::move(work))) return true;
  frame.offered_heaps.pop_back();
  return false;
}

// Walks the folder `base` was opened on, and everything below it, with a stack of its own
// (no recursion per level: trees of any depth fit a thread's stack). `path` holds the bytes
// on disk; `name` is already text.
DiskFolder walk_tree(WalkState& state, Opened base, bool is_root, dev_t parent_dev,
                     std::string path, std::string name, int depth) {
  WalkShared& shared = state.shared;
  WalkStack walk_stack;
  std::deque<Frame>& stack = walk_stack.frames;
  DiskFolder result;
  // Places a finished folder in its parent's slot, or as the result.
  auto deliver = [&](DiskFolder folder, std::size_t slot) {
    if (stack.empty()) {
      result = std::move(folder);
    } else {
      stack.back().children[slot] = std::move(folder);
    }
  };
  // Enters a folder: pushes it when it has subfolders, else delivers it at once.
  auto enter = [&](Opened opened, bool root, dev_t dev, std::string folder_name, std::size_t slot,
                   int level) {
    Frame& frame = stack.emplace_back();
    frame.folder.name = std::move(folder_name);
    frame.path_size = path.size();
    frame.slot = slot;
    frame.depth = level;
    if (enter_folder(state, frame, opened, root, dev, path)) {
      keep_within_budget(shared, walk_stack, stack.size() - 1);
      return;
    }
    DiskFolder done = std::move(frame.folder);
    stack.pop_back();
    walk_stack.closed_up_to = std::min(walk_stack.closed_up_to, stack.size());
    deliver(std::move(done), slot);
  };

  enter(base, is_root, parent_dev, std::move(name), 0, depth);
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next < top.subfolders.size() &&
        !shared.scan.cancelled.load(std::memory_order_relaxed)) {
      const std::size_t index = top.next++;
      ++shared.dirs;
      const std::string& sub = top.subfolders[index];
      if (!top.fd && !reopen(shared, walk_stack, stack.size() - 1)) {
        top.next = index;  // moved away mid-walk: its remaining subfolders are not reached
        top.subfolders.resize(index);
        --shared.dirs;
        continue;
      }
      Opened opened = open_folder(top.fd.get(), sub.c_str(), false);
      if (top.next == top.subfolders.size() && stack.size() > 1) top.fd.reset();
      path.resize(top.path_size);
      append_name(path, sub);
      if (offer_subfolder(shared, top, index, opened, path)) continue;
      enter(opened, false, top.id.dev, subfolder_text(top, index), index, top.depth + 1);
      continue;
    }
    if (stack.size() > 1) top.fd.reset();
    shared.pool.wait_for(top.batch);
    for (auto& heap : top.offered_heaps) {
      for (auto& file : heap) offer_top_file(state.heap, std::move(file));
    }
    const std::size_t slot = top.slot;
    DiskFolder done = finish_folder(top);
    stack.pop_back();
    walk_stack.closed_up_to = std::min(walk_stack.closed_up_to, stack.size());
    if (!stack.empty()) path.resize(stack.back().path_size);
    deliver(std::move(done), slot);
  }
  return result;
}

}  // namespace

DiskFolder::~DiskFolder() {
  std::vector<DiskFolder> pending = std::move(children);
  while (!pending.empty()) {
    DiskFolder last = std::move(pending.back());
    pending.pop_back();
    for (auto& child : last.children) pending.push_back(std::move(child));
    last.children.clear();
  }
}

std::string root_folder_name(const std::string& root) {
  std::string_view path(root);
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  auto slash = path.rfind('/');
  std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (last.empty() || last == "." || last == "..") return as_text(root);
  return as_text(last);
}

Json summary_json(const DiskScanSummary& s) {
  return Json{{"size", s.size},     {"files", s.files},          {"dirs", s.dirs},
              {"denied", s.denied}, {"elapsedMs", s.elapsed_ms}, {"cancelled", s.cancelled}};
}

DiskScanSummary disk_scan_blocking(DiskScan& scan, const ChannelPtr& progress) {
  const auto start = Clock::now();
  WalkShared shared(scan, progress, start);
  WalkState state{shared, {}};
  DiskFolder root = walk_tree(state, open_folder(AT_FDCWD, scan.root.c_str(), true), true, 0,
                              scan.root, root_folder_name(scan.root), 0);
  std::vector<DiskTopFile> top = std::move(state.heap);
  std::sort(top.begin(), top.end(), [](const auto& a, const auto& b) { return a.size > b.size; });
  DiskScanSummary summary;
  summary.elapsed_ms = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
  summary.cancelled = scan.cancelled.load();
  summary.size = root.size;
  summary.files = root.file_count;
  summary.dirs = root.dir_count;
  summary.denied = shared.denied.load();
  {
    std::lock_guard lock(scan.top_mutex);
    scan.top = std::move(top);
  }
  std::lock_guard lock(scan.tree_mutex);
  scan.tree = std::move(root);
  return summary;
}

}  // namespace pallwyn::disk
