#pragma once
// Folders for this user alone: made 0700, refused when they are a link, not a folder or another
// user's, group and other bits taken off; and fresh ones under the temporary folder that are
// removed with everything in them when dropped.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "lib/error.hpp"
#include "lib/unique_fd.hpp"

namespace pallwyn {

// $TMPDIR when set and not empty, else "/tmp".
std::filesystem::path temp_root();

struct PrivateDirFailure {
  int err = 0;           // errno of the failed call; ENOTDIR (a link too), ELOOP or EPERM: refused
  bool refused = false;  // a link, not a folder, or another user's
};

// `name` below the open folder `parent` (made 0700 first when `create`), opened without following
// a link and checked to be a folder of ours; group and other bits are taken off.
std::expected<UniqueFd, PrivateDirFailure> open_private_dir_at(int parent, const std::string& name,
                                                               bool create);
// The same for a path: its parent is opened as it is, the last part is checked.
std::expected<UniqueFd, PrivateDirFailure> open_private_dir(const std::filesystem::path& folder,
                                                            bool create);

// Removes `name` below `parent` with everything under it, never following a link.
void remove_tree_at(int parent, const char* name);

// A fresh folder "<temp_root()>/<prefix>XXXXXX" (0700, ours), removed with all in it on drop.
class PrivateTempDir {
 public:
  static Result<PrivateTempDir> make(std::string_view prefix);
  PrivateTempDir() = default;
  PrivateTempDir(PrivateTempDir&& o) noexcept : path_(std::exchange(o.path_, {})) {}
  PrivateTempDir& operator=(PrivateTempDir&& o) noexcept;
  PrivateTempDir(const PrivateTempDir&) = delete;
  PrivateTempDir& operator=(const PrivateTempDir&) = delete;
  ~PrivateTempDir() { remove(); }

  const std::filesystem::path& path() const { return path_; }
  bool empty() const { return path_.empty(); }

 private:
  explicit PrivateTempDir(std::filesystem::path path) : path_(std::move(path)) {}
  void remove();
  std::filesystem::path path_;
};

}  // namespace pallwyn
