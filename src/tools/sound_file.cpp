#include "tools/sound_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>

#include "i18n/translate.hpp"
#include "lib/system_error.hpp"
#include "lib/unique_fd.hpp"
#include "text/base64.hpp"

namespace pallwyn::tools {

bool is_sound_file_name(std::string_view path) {
  const auto slash = path.rfind('/');
  const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string ext(name.substr(dot + 1));
  for (auto& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  static constexpr std::array<std::string_view, 8> kAccepted = {"wav",  "mp3", "ogg", "oga",
                                                                "opus", "m4a", "aac", "flac"};
  for (auto a : kAccepted)
    if (ext == a) return true;
  return false;
}

Result<std::string> read_sound_file(const std::string& path) {
  if (!is_sound_file_name(path))
    return fail(
        AppError::msg(tr("formato de som não suportado (use WAV, MP3, OGG, M4A, AAC ou FLAC)")));
  auto unreadable = [&path](const std::string& cause) {
    return AppError::msg(tr("não foi possível ler {}: {}", path, cause));
  };
  auto system_error = [&](int err) { return unreadable(system_error_text(err)); };
  // Only a regular file: a device or pipe never ends, or waits for a writer; a folder has no
  // bytes. Looked at before opening (opening some devices already does something) and again
  // on what was opened, in case the name was changed in between.
  auto refuse_other = [&](const struct stat& st) -> std::optional<AppError> {
    if (S_ISREG(st.st_mode)) return std::nullopt;
    if (S_ISDIR(st.st_mode)) return system_error(EISDIR);
    return unreadable(tr("não é um arquivo comum"));
  };
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return fail(system_error(errno));
  if (auto refused = refuse_other(st)) return fail(std::move(*refused));
  if (static_cast<std::uint64_t>(st.st_size) > kMaxSoundBytes)
    return fail(AppError::msg(tr("o arquivo de som passa de 5 MB")));
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd) return fail(system_error(errno));
  if (::fstat(fd.get(), &st) != 0) return fail(system_error(errno));
  if (auto refused = refuse_other(st)) return fail(std::move(*refused));
  // At most one byte past the cap, which tells a file that grew since its status was read.
  constexpr std::size_t kMostRead = kMaxSoundBytes + 1;
  std::string bytes(std::min<std::size_t>(static_cast<std::size_t>(st.st_size) + 1, kMostRead),
                    '\0');
  std::size_t got = 0;
  for (;;) {
    if (got == bytes.size()) {
      if (got == kMostRead) break;
      bytes.resize(std::min(got * 2, kMostRead));
    }
    const ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(system_error(errno));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > kMaxSoundBytes) return fail(AppError::msg(tr("o arquivo de som passa de 5 MB")));
  bytes.resize(got);
  return base64_encode(bytes);
}

}  // namespace pallwyn::tools
