#pragma once
// The Linux health script, the command line that carries it, and the I/O-free reading of its
// output into a sample. The script prints named sections ("@@name" lines); only the final
// "@@end" is required, every other missing or unreadable section gives an empty value.
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "health/sample.hpp"

namespace pallwyn::health {

extern const std::string_view kUnixHealthScript;

// "echo <base64 of the script> | base64 -d | sh": one shell word, no quoting.
std::string unix_health_command();

using Sections = std::map<std::string, std::vector<std::string>, std::less<>>;

// Lines under each marker, raw (line ends removed); a repeated name continues its section.
Sections split_sections(std::string_view output);

// The first non-blank line of a section, trimmed; empty when there is none.
std::string section_first_line(const Sections& sections, std::string_view name);

// An optional "+" then digits only, within the type.
std::optional<std::uint64_t> read_unsigned(std::string_view text);
std::optional<std::uint32_t> read_unsigned32(std::string_view text);
std::optional<double> read_float(std::string_view text);

struct CpuTotals {
  std::uint64_t total = 0;
  std::uint64_t idle = 0;
};
// The first /proc/stat line: none with fewer than four counters.
std::optional<CpuTotals> cpu_stat_totals(std::string_view line);
// Busy share between two /proc/stat lines, 0..100.
double cpu_percent(std::string_view first, std::string_view second);

struct NetTotals {
  std::uint64_t rx = 0;
  std::uint64_t tx = 0;
};
// /proc/net/dev summed over the interfaces that count (no loopback, bridges or containers).
NetTotals net_dev_totals(const std::vector<std::string>& lines);

struct MemoryFigures {
  std::uint64_t mem_total = 0;
  std::uint64_t mem_used = 0;
  std::uint64_t swap_total = 0;
  std::uint64_t swap_used = 0;
};
MemoryFigures memory_figures(const std::vector<std::string>& lines);

// `df -P -k` lines (the header first) as real volumes, each mount point once.
std::vector<DiskInfo> df_disks(const std::vector<std::string>& lines);

// One row of `top`'s batch output; none when it is not a process row.
std::optional<ProcInfo> parse_top_process(std::string_view line, std::uint32_t cores);

enum class UnixSampleError {
  Unfinished,  // no "@@end": the script did not run to its end
};
// "o servidor não terminou de responder"
std::string_view message(UnixSampleError e);

std::expected<HealthSample, UnixSampleError> parse_unix_sample(std::string_view output);

}  // namespace pallwyn::health
