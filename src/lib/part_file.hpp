#pragma once
// The temporary file a download writes before it is renamed over its target.
#include <cstdint>
#include <string>
#include <string_view>

namespace pallwyn {

inline constexpr std::string_view kPartSuffix = ".part";

struct OpenedPart {
  int fd = -1;            // owned by the caller
  int error = 0;          // errno of the failure, when fd < 0
  std::string path;       // the name actually created
  std::uint64_t dev = 0;  // the file created, to know it again by
  std::uint64_t ino = 0;
};

// Creates the folders above `target` and a new file beside it, "<target>.part", or
// "<target>.<n>.part" when that name is taken. The file is always created here, never opened:
// whatever another account planted under the name (a file, a link, a FIFO) is left alone and
// receives nothing.
OpenedPart open_part_file(const std::string& target);

// Renames the part over `target` only while its name still holds the file created (dev, ino),
// and checks the target holds it after; 0 or an errno (EEXIST: another file took the name).
int put_part_in_place(const std::string& part, std::uint64_t dev, std::uint64_t ino,
                      const std::string& target);

// The permission bits a download keeps: the remote file's, less what the umask takes away.
unsigned download_mode(unsigned remote_permissions);

}  // namespace pallwyn
