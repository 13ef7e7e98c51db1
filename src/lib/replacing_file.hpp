#pragma once
// The new file of a save that replaces its target (an export): written without a name, or under
// one nobody can guess, in the target's folder held open from the first write to the last, and
// put in place only while that name still holds the very file this process wrote. The folder is
// reached folder by folder: a folder link another account owns is refused, since that account
// could point it anywhere its victim may write. The program's own stale parts of the target (a
// run killed with -9 leaves one) are removed; they carry a name form only this program writes,
// so a browser's or the user's own "<target>.part" is never taken for one.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "lib/error.hpp"
#include "lib/unique_fd.hpp"

namespace pallwyn {

// A part of ours that has not changed for this long belongs to no running save.
inline constexpr std::chrono::minutes kStalePartAge{10};

class ReplacingFile {
 public:
  // Creates missing folders. Errors name the folder.
  static Result<ReplacingFile> create(const std::string& target);

  ReplacingFile(ReplacingFile&&) noexcept = default;
  ReplacingFile& operator=(ReplacingFile&&) noexcept = default;
  ~ReplacingFile();  // a file not put in place is dropped

  int fd() const { return file_.get(); }
  const std::string& folder() const { return folder_; }

  // The written file takes the target's name (the caller has synced it). Fails, and puts
  // nothing in place, when its name was given to another file in the meantime.
  VoidResult put_in_place();

  // Drops the file unless it was put in place; later calls do nothing.
  void discard();

 private:
  ReplacingFile() = default;
  bool part_is_ours() const;
  void drop_part();

  UniqueFd folder_fd_;
  UniqueFd file_;
  std::string folder_;  // for messages
  std::string name_;    // the target's last component
  std::string part_;    // empty while the file has no name
  std::uint64_t dev_ = 0;
  std::uint64_t ino_ = 0;
  bool placed_ = false;
};

// What sets the program's part names apart: "<target>.pallwyn-<12 hex digits>.part".
inline constexpr std::string_view kOwnPartMark = ".pallwyn-";

// Whether `name` is a part name a save of `target` uses: "<target>.pallwyn-<12 hex>.part".
bool is_part_name_of(std::string_view name, std::string_view target);

}  // namespace pallwyn
