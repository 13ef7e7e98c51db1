#pragma once
// Reading a whole file, with errors that name the path.
#include <filesystem>
#include <string>

#include "lib/error.hpp"

namespace pallwyn {

// An I/O error for errno `err` on `path`: "<strerror>: <path>".
AppError path_io_error(int err, const std::filesystem::path& path);

Result<std::string> read_whole_file(const std::filesystem::path& path);

}  // namespace pallwyn
