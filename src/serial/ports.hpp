#pragma once
// The serial ports of this machine, as the kernel lists them under /sys/class/tty.
#include <compare>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.hpp"
#include "lib/error.hpp"

namespace pallwyn::serial {

struct SerialPortInfo {
  std::string name;         // device path, "/dev/<entry>"
  std::string description;  // short text for the connection editor
};

// The folders the listing reads; tests point both at a fake tree. Reported names always
// start with "/dev/", whatever `dev` is.
struct PortTree {
  std::filesystem::path sys_class_tty = "/sys/class/tty";
  std::filesystem::path dev = "/dev";
};

// Enumerates, describes and sorts the ports in natural order. Fails only when the tty class
// folder cannot be read; an entry that cannot be understood is left out. Blocks.
Result<std::vector<SerialPortInfo>> list_serial_ports(const PortTree& tree = {});

// A name's trailing ASCII digits as a number (0 when none or too large for 32 bits), and
// the rest with A-Z lower-cased.
struct SplitName {
  std::string prefix;
  std::uint32_t number = 0;
};
SplitName split_trailing_number(std::string_view name);

// Natural order: prefix bytewise, then the trailing number. "ttyS2" < "ttyS10".
std::weak_ordering compare_port_names(std::string_view a, std::string_view b);

Json serial_ports_to_json(std::span<const SerialPortInfo> ports);

}  // namespace pallwyn::serial
