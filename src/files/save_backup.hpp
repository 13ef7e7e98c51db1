#pragma once
// The old content of a remote file kept on this machine while the editor overwrites the file in
// place (where a replacing save would change who owns the file, its links or is refused): a
// save cut short leaves the old text here. "pallwyn-saves-<uid>" in the temporary folder, a
// private folder (lib/private_dir), each copy 0600 under a name of its own. Blocking.
#include <filesystem>
#include <string>
#include <string_view>

#include "lib/error.hpp"

namespace pallwyn::files {

std::filesystem::path save_backup_folder();

class SaveBackup {
 public:
  // Keeps `bytes`, the old content of the remote file `remote_name` (its last component).
  static Result<SaveBackup> keep(std::string_view remote_name, std::string_view bytes);

  SaveBackup(SaveBackup&&) noexcept = default;
  SaveBackup& operator=(SaveBackup&&) noexcept = default;
  // Kept unless dropped: what a save cut short leaves is the user's to recover.
  ~SaveBackup() = default;

  const std::string& path() const { return path_; }
  // The save went through: the copy goes.
  void drop();

 private:
  SaveBackup() = default;
  std::string path_;
};

}  // namespace pallwyn::files
