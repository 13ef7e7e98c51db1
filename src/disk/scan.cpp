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
#include <fstream>
#include <sstream>

#include "disk/walk_pool.hpp"
#include "text/utf8.hpp"

namespace pallwyn::disk {
namespace {

using Clock = std::chrono::steady_clock;

// Subfolders are offered to the walk's other threads while one of them is idle; below this
// depth a thread walks what it reached itself, which bounds how deep waiting threads nest.
inline constexpr unsigned kWalkThreads = 4;
inline constexpr int kOfferDepth = 16;

// What the walk's threads share; the totals are added once per folder, not per file.
struct WalkShared {
  DiskScan& scan;
  const ChannelPtr& progress;
  std::mutex progress_mutex;
  Clock::time_point last_progress;
  std::atomic<std::uint64_t> files{0};
  std::atomic<std::uint64_t> dirs{0};
  std::atomic<std::uint64_t> bytes{0};
  std::atomic<std::uint64_t> denied{0};
  WalkPool pool{kWalkThreads - 1};
};

// One thread's part of the walk.
struct WalkState {
  WalkShared& shared;
  std::vector<DiskTopFile> heap;  // min-heap by size
};

std::string as_text(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  return utf8_lossy(bytes);
}

std::int64_t unix_seconds(const struct stat& st) {
  return st.st_mtim.tv_sec > 0 ? static_cast<std::int64_t>(st.st_mtim.tv_sec) : 0;
}

std::string join(const std::string& dir, std::string_view name) {
  std::string out;
  out.reserve(dir.size() + 1 + name.size());
  out = dir;
  if (out.empty() || out.back() != '/') out.push_back('/');
  out.append(name);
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

struct DirCloser {
  DIR* dir;
  ~DirCloser() { closedir(dir); }
};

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

// Walks the folder `open_name` inside `parent_fd` (AT_FDCWD and the whole path for the root,
// which may be a link to a folder). `path` holds the bytes on disk; `name` is already text.
DiskFolder walk_dir(int parent_fd, const char* open_name, bool is_root, dev_t parent_dev,
                    const std::string& path, std::string name, int depth, WalkState& state) {
  WalkShared& shared = state.shared;
  DiskFolder folder;
  folder.name = std::move(name);
  const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (is_root ? 0 : O_NOFOLLOW);
  int fd = openat(parent_fd, open_name, flags);
  if (fd < 0) {
    struct stat st {};
    if (fstatat(parent_fd, open_name, &st, is_root ? 0 : AT_SYMLINK_NOFOLLOW) == 0) {
      folder.modified = unix_seconds(st);
    }
    ++shared.denied;
    return folder;
  }
  struct stat st {};
  const bool have_status = fstat(fd, &st) == 0;
  if (have_status) folder.modified = unix_seconds(st);
  if ((is_root || !have_status || st.st_dev != parent_dev) &&
      is_pseudo_file_system(fd, have_status ? st.st_dev : 0)) {
    close(fd);
    return folder;
  }
  DIR* dir = fdopendir(fd);
  if (!dir) {
    close(fd);
    ++shared.denied;
    return folder;
  }
  DirCloser closer{dir};
  maybe_send_progress(shared, path);

  std::vector<std::string> subfolders;  // names as on disk, in the order met
  const int dfd = dirfd(dir);
  while (!shared.scan.cancelled.load(std::memory_order_relaxed)) {
    const dirent* entry = readdir(dir);
    if (!entry) break;
    const char* raw = entry->d_name;
    if (raw[0] == '.' && (raw[1] == 0 || (raw[1] == '.' && raw[2] == 0))) continue;
    if (entry->d_type == DT_LNK) continue;
    if (entry->d_type == DT_DIR) {
      subfolders.emplace_back(raw);
      continue;
    }
    struct stat fst {};
    if (fstatat(dfd, raw, &fst, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISLNK(fst.st_mode)) continue;
    if (S_ISDIR(fst.st_mode)) {
      subfolders.emplace_back(raw);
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
  shared.files += folder.own_files;
  shared.bytes += folder.own_bytes;
  sort_largest_first(folder.files);
  if (folder.files.size() > kKeptFilesPerFolder) folder.files.resize(kKeptFilesPerFolder);
  folder.files.shrink_to_fit();
  folder.size = folder.own_bytes;
  folder.file_count = folder.own_files;

  // Each subfolder goes to an idle thread or is walked here; `dfd` stays open until all are done.
  std::vector<DiskFolder> children(subfolders.size());
  std::vector<std::vector<DiskTopFile>> offered_heaps(subfolders.size());
  WalkPool::Batch batch;
  const dev_t dev = have_status ? st.st_dev : 0;
  std::size_t walked = 0;
  for (; walked < subfolders.size(); ++walked) {
    if (shared.scan.cancelled.load(std::memory_order_relaxed)) break;
    ++shared.dirs;
    const std::string& sub = subfolders[walked];
    DiskFolder& slot = children[walked];
    std::string sub_path = join(path, sub);
    if (depth < kOfferDepth) {
      auto walk_there = [&shared, &slot, &heap = offered_heaps[walked], &sub, dfd, dev, depth,
                         sub_path]() {
        WalkState own{shared, {}};
        slot = walk_dir(dfd, sub.c_str(), false, dev, sub_path, as_text(sub), depth + 1, own);
        heap = std::move(own.heap);
      };
      if (shared.pool.offer(batch, std::move(walk_there))) continue;
    }
    slot = walk_dir(dfd, sub.c_str(), false, dev, sub_path, as_text(sub), depth + 1, state);
  }
  shared.pool.wait_for(batch);
  for (auto& heap : offered_heaps) {
    for (auto& file : heap) offer_top_file(state.heap, std::move(file));
  }
  children.resize(walked);
  for (const auto& child : children) {
    folder.size += child.size;
    folder.file_count += child.file_count;
    folder.dir_count += child.dir_count + 1;
  }
  folder.children = std::move(children);
  folder.children.shrink_to_fit();
  std::stable_sort(folder.children.begin(), folder.children.end(),
                   [](const auto& a, const auto& b) { return a.size > b.size; });
  return folder;
}

}  // namespace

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
  WalkShared shared{scan, progress, {}, start};
  WalkState state{shared, {}};
  DiskFolder root = walk_dir(AT_FDCWD, scan.root.c_str(), true, 0, scan.root,
                             root_folder_name(scan.root), 0, state);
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
