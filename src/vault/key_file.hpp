#pragma once
// Private-key and certificate files as the vault stores them, and the path rules that the
// SSH connect chain shares ("~/" expansion, the "-cert.pub" default).
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "lib/error.hpp"

namespace pallwyn::vault {

inline constexpr std::size_t kMaxKeyFileBytes = 65536;

// HOME, else the account's home directory from the user database; none when neither is known.
std::optional<std::string> user_home_dir();

// "~/x" and "~\x" below `home`; anything else ("~", "~user/x") as given.
std::filesystem::path expand_home_path(std::string_view path,
                                       const std::optional<std::string>& home);
inline std::filesystem::path expand_home_path(std::string_view path) {
  return expand_home_path(path, user_home_dir());
}

struct KeyAndCertPaths {
  std::filesystem::path key;
  std::optional<std::filesystem::path> cert;
};
// Without a certificate path: the key path + "-cert.pub" when that is an existing regular file.
KeyAndCertPaths key_and_cert_paths(std::filesystem::path key,
                                   std::optional<std::filesystem::path> cert);

// The whole file as UTF-8 text; refused above 64 KiB without reading it.
Result<std::string> read_key_file(const std::filesystem::path& path);

struct KeyFiles {
  std::string key;
  std::optional<std::string> cert;
};
// Trims and expands both paths, supplies the default certificate, reads both files and checks
// that the key text looks like a private key (PEM/OpenSSH or PuTTY).
Result<KeyFiles> check_key_file(std::string_view key_path,
                                std::optional<std::string_view> cert_path,
                                const std::optional<std::string>& home);
inline Result<KeyFiles> check_key_file(std::string_view key_path,
                                       std::optional<std::string_view> cert_path) {
  return check_key_file(key_path, cert_path, user_home_dir());
}

}  // namespace pallwyn::vault
