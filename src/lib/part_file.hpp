#pragma once
// The file a download writes before it replaces its target: the exports' scheme
// (`ReplacingFile`: nameless while written, or under a random name created exclusively, our own
// stale parts removed, errors that name the folder), opened and put in place the same way by
// every download.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lib/error.hpp"
#include "lib/replacing_file.hpp"

namespace pallwyn {

inline constexpr std::string_view kPartSuffix = ".part";

// Creates the folders above `target` and the new file beside it. Blocks.
Result<ReplacingFile> open_download_part(const std::string& target);

// Syncs the file, gives it `mode` when there is one and puts it in place of the target. Blocks.
VoidResult finish_download_part(ReplacingFile& part, std::optional<unsigned> mode);

// The permission bits a download keeps: the remote file's, less what the umask takes away.
unsigned download_mode(unsigned remote_permissions);

}  // namespace pallwyn
