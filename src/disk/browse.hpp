#pragma once
// Reading a finished scan piece by piece as the page's rows: the root, one folder's subfolders
// and its group of own files, its kept files, and the largest files of the whole scan. A
// folder is addressed by the names below the root; a path that leads nowhere gives no rows.
#include <span>
#include <string>

#include "disk/scan.hpp"
#include "json/json.hpp"

namespace pallwyn::disk {

// The root as a "dir" row, or null while the walk runs.
Json root_node(DiskScan& scan);
// Subfolders as "dir" rows plus one "files" row when the folder has own files, largest first.
Json children_nodes(DiskScan& scan, std::span<const std::string> path);
// The folder's kept files as "file" rows, largest first.
Json file_nodes(DiskScan& scan, std::span<const std::string> path);
// {path, size, modified} of the scan's largest files, largest first.
Json top_files_json(DiskScan& scan);

}  // namespace pallwyn::disk
