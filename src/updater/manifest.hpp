#pragma once
// The signed release manifest:
//
//   {"format": "pallwyn-release",
//    "release": "<JSON text of the release>",
//    "signature": "<base64 Ed25519 signature of the release text's bytes>"}
//
// and the release inside it:
//
//   {"version": "0.17.0", "date": "2027-01-10", "notes": "…",
//    "package": {"url": "https://…", "size": 123, "signature": "<base64 Ed25519 of the file>"}}
//
// The release is read only after its signature checked, so nothing unsigned is ever parsed.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lib/error.hpp"
#include "updater/ed25519.hpp"
#include "updater/version.hpp"

namespace pallwyn::updater {

inline constexpr std::string_view kManifestFormat = "pallwyn-release";
// Larger packages are refused before any download.
inline constexpr std::uint64_t kMaxPackageSize = std::uint64_t{2} << 30;

struct Package {
  std::string url;
  std::uint64_t size = 0;
  std::vector<std::uint8_t> signature;
};

struct Release {
  std::string version;  // as written, suffix included
  Version parsed;
  std::string date;   // may be empty
  std::string notes;  // may be empty
  Package package;
};

// Checks the envelope's signature with `key`, then reads the release.
Result<Release> read_manifest(std::string_view text, const PublicKey& key);

}  // namespace pallwyn::updater
