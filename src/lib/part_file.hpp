#pragma once
// The temporary file a download writes before it is renamed over its target.
#include <string>
#include <string_view>

namespace pallwyn {

inline constexpr std::string_view kPartSuffix = ".part";

struct OpenedPart {
  int fd = -1;       // owned by the caller
  int error = 0;     // errno of the failure, when fd < 0
  std::string path;  // the name actually created
};

// Creates the folders above `target` and a new file beside it, "<target>.part", or
// "<target>.<n>.part" when that name is taken. The file is always created here, never opened:
// whatever another account planted under the name (a file, a link, a FIFO) is left alone and
// receives nothing.
OpenedPart open_part_file(const std::string& target);

// The permission bits a download keeps: the remote file's, less what the umask takes away.
unsigned download_mode(unsigned remote_permissions);

}  // namespace pallwyn
