#pragma once
// One server health sample as the health pane receives it, and the kept connection of a pane.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "json/json.hpp"
#include "ssh/connection.hpp"

namespace pallwyn::health {

struct DiskInfo {
  std::string mount;  // mount point, or a drive name such as C:
  std::uint64_t total = 0;
  std::uint64_t used = 0;
  friend bool operator==(const DiskInfo&, const DiskInfo&) = default;
};

struct ProcInfo {
  std::uint64_t pid = 0;
  std::string name;
  std::optional<std::string> user;
  double cpu = 0;         // share of the whole machine, 0..100
  std::uint64_t mem = 0;  // bytes
};

struct HealthSample {
  std::string os;  // "linux" or "windows"
  std::string hostname;
  std::string os_name;
  std::optional<std::string> kernel;
  std::uint64_t uptime_secs = 0;
  std::string cpu_model;
  std::uint32_t cores = 0;
  double cpu_pct = 0;
  std::optional<std::array<double, 3>> load;
  std::uint64_t mem_total = 0;
  std::uint64_t mem_used = 0;
  std::uint64_t swap_total = 0;
  std::uint64_t swap_used = 0;
  std::vector<DiskInfo> disks;
  double net_rx_bps = 0;
  double net_tx_bps = 0;
  std::vector<ProcInfo> procs;
  std::optional<std::uint32_t> users;
  std::optional<std::uint32_t> failed_services;
  std::optional<double> temp_c;
};

// The page's record; a float that is not finite is written as null.
Json to_json(const HealthSample& s);

// One pane's connection and what was decided about its server.
struct HealthSession {
  ssh::SshConnectionPtr connection;
  bool windows = false;
};

}  // namespace pallwyn::health
