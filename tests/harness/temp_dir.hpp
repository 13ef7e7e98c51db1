#pragma once
// A fresh folder under the system temporary directory, removed with its contents at the end.
#include <filesystem>
#include <string>
#include <vector>

namespace pallwyn::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, const std::string& content);
// The names of what `dir` holds, sorted.
std::vector<std::string> names_in(const std::filesystem::path& dir);

}  // namespace pallwyn::test
