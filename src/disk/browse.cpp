#include "disk/browse.hpp"

#include <algorithm>
#include <mutex>
#include <vector>

namespace pallwyn::disk {
namespace {

Json node(std::string_view name, std::string_view kind, std::uint64_t size, std::uint64_t files,
          std::uint64_t dirs, std::int64_t modified) {
  return Json{{"name", name},   {"kind", kind}, {"size", size},
              {"files", files}, {"dirs", dirs}, {"modified", modified}};
}

Json dir_node(const DiskFolder& f) {
  return node(f.name, "dir", f.size, f.file_count, f.dir_count, f.modified);
}

const DiskFolder* find_folder(const DiskFolder& root, std::span<const std::string> path) {
  const DiskFolder* at = &root;
  for (const auto& name : path) {
    auto it = std::find_if(at->children.begin(), at->children.end(),
                           [&](const DiskFolder& c) { return c.name == name; });
    if (it == at->children.end()) return nullptr;
    at = &*it;
  }
  return at;
}

}  // namespace

Json root_node(DiskScan& scan) {
  std::lock_guard lock(scan.tree_mutex);
  if (!scan.tree) return Json(nullptr);
  return dir_node(*scan.tree);
}

Json children_nodes(DiskScan& scan, std::span<const std::string> path) {
  struct Row {
    std::uint64_t size;
    Json json;
  };
  std::vector<Row> rows;
  {
    std::lock_guard lock(scan.tree_mutex);
    if (!scan.tree) return Json::array();
    const DiskFolder* folder = find_folder(*scan.tree, path);
    if (!folder) return Json::array();
    rows.reserve(folder->children.size() + 1);
    for (const auto& c : folder->children) rows.push_back({c.size, dir_node(c)});
    if (folder->own_files > 0) {
      rows.push_back(
          {folder->own_bytes, node("", "files", folder->own_bytes, folder->own_files, 0, 0)});
    }
  }
  // Stable: equal sizes keep the stored order, the files row after the subfolders.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const Row& a, const Row& b) { return a.size > b.size; });
  Json out = Json::array();
  for (auto& r : rows) out.push_back(std::move(r.json));
  return out;
}

Json file_nodes(DiskScan& scan, std::span<const std::string> path) {
  Json out = Json::array();
  std::lock_guard lock(scan.tree_mutex);
  if (!scan.tree) return out;
  const DiskFolder* folder = find_folder(*scan.tree, path);
  if (!folder) return out;
  for (const auto& f : folder->files) out.push_back(node(f.name, "file", f.size, 1, 0, f.modified));
  return out;
}

Json top_files_json(DiskScan& scan) {
  Json out = Json::array();
  std::lock_guard lock(scan.top_mutex);
  for (const auto& f : scan.top) {
    out.push_back(Json{{"path", f.path}, {"size", f.size}, {"modified", f.modified}});
  }
  return out;
}

}  // namespace pallwyn::disk
