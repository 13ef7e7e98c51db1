#pragma once
// Reading a user-chosen alert sound for the page: accepted audio extensions, a 5 MiB cap, the
// bytes as base64.
#include <cstdint>
#include <string>
#include <string_view>

#include "lib/error.hpp"

namespace pallwyn::tools {

inline constexpr std::uint64_t kMaxSoundBytes = 5ull * 1024 * 1024;

// wav, mp3, ogg, oga, opus, m4a, aac, flac, in any ASCII case, after the last "." of the last
// component (a name such as ".wav" has none).
bool is_sound_file_name(std::string_view path);

// The file's bytes as padded standard base64.
Result<std::string> read_sound_file(const std::string& path);

}  // namespace pallwyn::tools
