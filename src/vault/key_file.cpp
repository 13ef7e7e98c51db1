#include "vault/key_file.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "i18n/translate.hpp"
#include "lib/unique_fd.hpp"
#include "text/text.hpp"
#include "text/unicode.hpp"

namespace pallwyn::vault {
namespace {

AppError cannot_read(const std::filesystem::path& path, std::string_view reason) {
  return AppError::msg(tr("não foi possível ler {}: {}", path.string(), reason));
}

}  // namespace

std::optional<std::string> user_home_dir() {
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home);
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  struct passwd pw {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found &&
      found->pw_dir && *found->pw_dir) {
    return std::string(found->pw_dir);
  }
  return std::nullopt;
}

std::filesystem::path expand_home_path(std::string_view path,
                                       const std::optional<std::string>& home) {
  if (path.size() >= 2 && path[0] == '~' && (path[1] == '/' || path[1] == '\\') && home) {
    return std::filesystem::path(*home) / std::filesystem::path(path.substr(2));
  }
  return std::filesystem::path(path);
}

KeyAndCertPaths key_and_cert_paths(std::filesystem::path key,
                                   std::optional<std::filesystem::path> cert) {
  if (!cert) {
    std::filesystem::path candidate = key;
    candidate += "-cert.pub";
    std::error_code ec;
    if (std::filesystem::is_regular_file(candidate, ec)) cert = std::move(candidate);
  }
  return {std::move(key), std::move(cert)};
}

Result<std::string> read_key_file(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return fail(cannot_read(path, std::strerror(errno)));
  if (st.st_size > static_cast<off_t>(kMaxKeyFileBytes)) {
    return fail(
        AppError::msg(tr("{} não parece uma chave (arquivo grande demais)", path.string())));
  }
  // Non-blocking so a FIFO given as a key path cannot hang the command.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd) return fail(cannot_read(path, std::strerror(errno)));
  // One byte past the limit tells a file that grew (or a device without a size) from one
  // that fits; nothing beyond that is read.
  std::string text(kMaxKeyFileBytes + 1, '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::read(fd.get(), text.data() + got, text.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(cannot_read(path, std::strerror(errno)));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > kMaxKeyFileBytes) {
    return fail(
        AppError::msg(tr("{} não parece uma chave (arquivo grande demais)", path.string())));
  }
  text.resize(got);
  if (!is_valid_utf8(text)) return fail(cannot_read(path, tr("o arquivo não é texto UTF-8")));
  return text;
}

Result<KeyFiles> check_key_file(std::string_view key_path,
                                std::optional<std::string_view> cert_path,
                                const std::optional<std::string>& home) {
  std::filesystem::path key = expand_home_path(trim_white_space(key_path), home);
  std::optional<std::filesystem::path> cert;
  if (cert_path) {
    if (auto trimmed = trim_white_space(*cert_path); !trimmed.empty()) {
      cert = expand_home_path(trimmed, home);
    }
  }
  auto paths = key_and_cert_paths(std::move(key), std::move(cert));
  auto key_text = read_key_file(paths.key);
  if (!key_text) return fail(key_text.error());
  if (key_text->find("PRIVATE KEY") == std::string::npos &&
      key_text->find("PuTTY-User-Key-File") == std::string::npos) {
    return fail(AppError::msg(tr("{} não parece uma chave privada", paths.key.string())));
  }
  KeyFiles out{std::move(*key_text), std::nullopt};
  if (paths.cert) {
    auto cert_text = read_key_file(*paths.cert);
    if (!cert_text) return fail(cert_text.error());
    out.cert = std::move(*cert_text);
  }
  return out;
}

}  // namespace pallwyn::vault
