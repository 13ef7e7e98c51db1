#pragma once
// Records of the two trust stores kept in the data directory.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace pallwyn {

// One trusted server key or certificate; "known_hosts.json" maps trust-store keys to these.
struct KnownHost {
  std::string algorithm;
  std::string fingerprint;
  std::uint64_t added_at = 0;  // Unix seconds
};
using KnownHostMap = std::map<std::string, KnownHost>;  // iterates in key order

// One trusted SSH host certificate authority; "host_cas.json" is an array of these.
struct HostCa {
  std::string id;
  std::string public_key;
  std::string hosts;
  std::string fingerprint;
  std::uint64_t added_at = 0;
};

}  // namespace pallwyn
