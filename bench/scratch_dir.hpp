#pragma once
// A fresh folder under the system temporary directory for a bench's files, removed with all in
// it at the end.
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace pallwyn::bench {

struct ScratchDir {
  std::filesystem::path dir;
  explicit ScratchDir(std::string_view prefix = "pallwyn-bench-") {
    std::string tmpl = (std::filesystem::temp_directory_path() / std::string(prefix)).string();
    tmpl += "XXXXXX";
    if (!mkdtemp(tmpl.data())) std::abort();
    dir = tmpl;
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
};

}  // namespace pallwyn::bench
