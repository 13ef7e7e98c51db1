#include "tools/sound_file.hpp"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "i18n/translate.hpp"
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
  auto unreadable = [&path](int err) {
    return AppError::msg(tr("não foi possível ler {}: {}", path, std::strerror(err)));
  };
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return fail(unreadable(errno));
  if (static_cast<std::uint64_t>(st.st_size) > kMaxSoundBytes)
    return fail(AppError::msg(tr("o arquivo de som passa de 5 MB")));
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(unreadable(errno ? errno : EIO));
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return fail(unreadable(EIO));
  return base64_encode(bytes);
}

}  // namespace pallwyn::tools
