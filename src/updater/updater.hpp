#pragma once
// The self-updater: a signed manifest over HTTPS, the package it names downloaded and checked
// against the same Ed25519 key, and only a checked package put in place. Every function
// blocks; the window shell runs them on the blocking pool.
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>

#include "json/json.hpp"
#include "lib/error.hpp"
#include "lib/unique_fd.hpp"
#include "updater/http_get.hpp"
#include "updater/manifest.hpp"

namespace pallwyn::updater {

// Where releases are announced and the key that signs them (both from the settings).
struct UpdateSource {
  std::string manifest_url;
  std::string public_key;  // see PublicKey::parse
  HttpOptions http;        // for the manifest; the package gets its own size and time limits
};

inline constexpr std::chrono::seconds kDownloadTimeout{600};

// The release the manifest announces, when it is newer than `current_version`.
Result<std::optional<Release>> check(const UpdateSource& source, std::string_view current_version);

// What the page is shown of an offer: {version, currentVersion, date, notes}.
Json offer_json(const Release& release, std::string_view current_version);

// A downloaded package whose size and signature checked. Only download_and_verify makes one.
class VerifiedPackage {
 public:
  VerifiedPackage(VerifiedPackage&& o) noexcept
      : path_(std::exchange(o.path_, {})), fd_(std::move(o.fd_)) {}
  VerifiedPackage& operator=(VerifiedPackage&&) = delete;
  VerifiedPackage(const VerifiedPackage&) = delete;
  ~VerifiedPackage();  // removes the file unless it was installed
  const std::filesystem::path& path() const { return path_; }

 private:
  friend Result<VerifiedPackage> download_and_verify(const Release&, const PublicKey&,
                                                     const std::filesystem::path&, const Progress&,
                                                     std::stop_token, const HttpOptions&);
  friend VoidResult install(VerifiedPackage package, const std::filesystem::path& target);
  VerifiedPackage(std::filesystem::path path, UniqueFd fd)
      : path_(std::move(path)), fd_(std::move(fd)) {}
  std::filesystem::path path_;
  UniqueFd fd_;
};

// Downloads the release's package into a new file in `folder` (the target's own folder, so the
// install is one rename) and checks it; a package that fails any check is deleted.
// `http` gives the trust anchors; its size and time limits are replaced by the package's.
Result<VerifiedPackage> download_and_verify(const Release& release, const PublicKey& key,
                                            const std::filesystem::path& folder,
                                            const Progress& progress, std::stop_token stop,
                                            const HttpOptions& http = {});

// Makes the package executable and renames it over `target`.
VoidResult install(VerifiedPackage package, const std::filesystem::path& target);

// The whole install: the manifest read again, its version required to be `version` (the one
// the user accepted), the package downloaded, checked and put over `target`. `verified` runs
// once the package checked, just before it replaces the target; a stop requested until then
// leaves the target untouched.
VoidResult update_to(const UpdateSource& source, std::string_view version,
                     const std::filesystem::path& target, const Progress& progress,
                     std::stop_token stop, const std::function<void()>& verified = {});

}  // namespace pallwyn::updater
