#pragma once
// Disk usage scan: one walk of a local folder tree kept as a summary in memory (per folder its
// totals, subfolders and 30 largest files; the 200 largest files of the whole tree), with
// progress on a channel and cancellation that keeps the part already walked.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/channel.hpp"
#include "json/json.hpp"

namespace pallwyn::disk {

inline constexpr std::size_t kKeptFilesPerFolder = 30;
// A folder's file list is cut back to the kept ones whenever it reaches this length.
inline constexpr std::size_t kFileListCut = 121;
inline constexpr std::size_t kTopFiles = 200;
inline constexpr int kProgressIntervalMs = 150;

struct DiskFileEntry {
  std::string name;
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // Unix seconds, 0 when unknown or before 1970
};

struct DiskTopFile {
  std::string path;
  std::uint64_t size = 0;
  std::int64_t modified = 0;
};

struct DiskFolder {
  DiskFolder() = default;
  DiskFolder(DiskFolder&&) noexcept = default;
  DiskFolder& operator=(DiskFolder&&) noexcept = default;
  DiskFolder(const DiskFolder&) = delete;
  DiskFolder& operator=(const DiskFolder&) = delete;
  // Frees the folders below one by one: a tree of any depth is freed without recursion.
  ~DiskFolder();

  std::string name;
  std::vector<DiskFolder> children;  // largest first
  std::vector<DiskFileEntry> files;  // its own largest files, largest first
  std::uint64_t size = 0;
  std::uint64_t file_count = 0;
  std::uint64_t dir_count = 0;  // folders below it, itself not counted
  std::int64_t modified = 0;
  std::uint64_t own_files = 0;
  std::uint64_t own_bytes = 0;
};

// One registered scan, shared by the registry and its running walk.
struct DiskScan {
  explicit DiskScan(std::string root_path) : root(std::move(root_path)) {}
  const std::string root;
  std::mutex tree_mutex;
  std::optional<DiskFolder> tree;  // absent until the walk ends
  std::mutex top_mutex;
  std::vector<DiskTopFile> top;  // largest first, filled when the walk ends
  std::atomic<bool> cancelled{false};
};

struct DiskScanSummary {
  std::uint64_t size = 0;
  std::uint64_t files = 0;
  std::uint64_t dirs = 0;
  std::uint64_t denied = 0;
  std::uint64_t elapsed_ms = 0;
  bool cancelled = false;
};

Json summary_json(const DiskScanSummary& s);

// The whole walk, on the calling thread (a blocking-pool thread). Stores the tree and the top
// list in `scan` when it ends. `progress` may be null.
DiskScanSummary disk_scan_blocking(DiskScan& scan, const ChannelPtr& progress);

// The root folder's name: the path's last component, or the whole text when it has none ("/").
std::string root_folder_name(const std::string& root);

}  // namespace pallwyn::disk
