#include "health/unix_sample.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "text/base64.hpp"
#include "text/text.hpp"

namespace pallwyn::health {

const std::string_view kUnixHealthScript =
    "export LC_ALL=C\n"
    "echo \"@@host\"; hostname 2>/dev/null\n"
    "echo \"@@os\"; (. /etc/os-release 2>/dev/null && echo \"$PRETTY_NAME\")\n"
    "echo \"@@kernel\"; uname -sr\n"
    "echo \"@@load\"; cut -d' ' -f1-3 /proc/loadavg\n"
    "echo \"@@cpuinfo\"; grep -m1 'model name' /proc/cpuinfo; grep -c '^processor' /proc/cpuinfo\n"
    "echo \"@@stat1\"; head -1 /proc/stat\n"
    "echo \"@@up1\"; cut -d' ' -f1 /proc/uptime\n"
    "echo \"@@net1\"; cat /proc/net/dev\n"
    "T=$(COLUMNS=200 top -b -n 2 -d 0.5 2>/dev/null)\n"
    "if [ -z \"$T\" ]; then sleep 0.5; fi\n"
    "echo \"@@stat2\"; head -1 /proc/stat\n"
    "echo \"@@up2\"; cut -d' ' -f1 /proc/uptime\n"
    "echo \"@@net2\"; cat /proc/net/dev\n"
    "echo \"@@top\"; echo \"$T\" | awk '/^top -/{n++} n>=2' | head -16\n"
    "echo \"@@mem\"; grep -E '^(MemTotal|MemAvailable|MemFree|Buffers|Cached|SwapTotal|SwapFree):' "
    "/proc/meminfo\n"
    "echo \"@@df\"; df -P -k 2>/dev/null\n"
    "echo \"@@users\"; who 2>/dev/null | wc -l\n"
    "echo \"@@failed\"; command -v systemctl >/dev/null 2>&1 && systemctl --failed --no-legend "
    "2>/dev/null | wc -l\n"
    "echo \"@@temp\"; cat /sys/class/thermal/thermal_zone*/temp 2>/dev/null | head -1\n"
    "echo \"@@end\"\n";

namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::vector<std::string_view> fields(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_space(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !is_space(text[i])) ++i;
    if (i > start) out.push_back(text.substr(start, i - start));
  }
  return out;
}

std::vector<std::uint64_t> parse_numbers(std::string_view text) {
  std::vector<std::uint64_t> out;
  for (auto f : fields(text)) {
    if (auto n = read_unsigned(f)) out.push_back(*n);
  }
  return out;
}

const std::vector<std::string>& section(const Sections& sections, std::string_view name) {
  static const std::vector<std::string> kEmpty;
  auto it = sections.find(name);
  return it == sections.end() ? kEmpty : it->second;
}

std::uint64_t saturate(double v) {
  if (!(v > 0)) return 0;  // negative or NaN
  if (v >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(v);
}

std::string joined(const std::vector<std::string_view>& parts, std::size_t from) {
  std::string out;
  for (std::size_t i = from; i < parts.size(); ++i) {
    if (i > from) out += ' ';
    out += parts[i];
  }
  return out;
}

bool starts_with_any(std::string_view s, std::initializer_list<std::string_view> prefixes) {
  return std::any_of(prefixes.begin(), prefixes.end(),
                     [&](std::string_view p) { return s.starts_with(p); });
}

std::optional<std::uint64_t> meminfo_bytes(const std::vector<std::string>& lines,
                                           std::string_view key) {
  for (const auto& line : lines) {
    std::string_view rest(line);
    if (!rest.starts_with(key)) continue;
    rest.remove_prefix(key.size());
    while (!rest.empty() && rest.front() == ':') rest.remove_prefix(1);
    auto parts = fields(rest);
    if (parts.empty()) continue;
    if (auto n = read_unsigned(parts[0])) return *n * 1024;
  }
  return std::nullopt;
}

std::string comma_to_dot(std::string_view s) {
  std::string out(s);
  std::replace(out.begin(), out.end(), ',', '.');
  return out;
}

}  // namespace

std::string unix_health_command() {
  return "echo " + base64_encode(kUnixHealthScript) + " | base64 -d | sh";
}

Sections split_sections(std::string_view output) {
  Sections out;
  std::vector<std::string>* current = nullptr;
  std::size_t pos = 0;
  while (pos < output.size()) {
    std::size_t end = output.find('\n', pos);
    const bool last = end == std::string_view::npos;
    if (last) end = output.size();
    std::string_view line = output.substr(pos, end - pos);
    if (!last && line.ends_with('\r')) line.remove_suffix(1);
    pos = last ? output.size() : end + 1;
    if (line.size() >= 2 && line.starts_with("@@")) {
      std::string name(trim_ascii_space(line.substr(2)));
      current = &out[name];
    } else if (current) {
      current->emplace_back(line);
    }
  }
  return out;
}

std::string section_first_line(const Sections& sections, std::string_view name) {
  for (const auto& line : section(sections, name)) {
    auto t = trim_ascii_space(line);
    if (!t.empty()) return std::string(t);
  }
  return {};
}

std::optional<std::uint64_t> read_unsigned(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t v = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return v;
}

std::optional<std::uint32_t> read_unsigned32(std::string_view text) {
  auto v = read_unsigned(text);
  if (!v || *v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(*v);
}

std::optional<double> read_float(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  double v = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return v;
}

std::optional<CpuTotals> cpu_stat_totals(std::string_view line) {
  auto parts = fields(line);
  std::vector<std::uint64_t> n;
  for (std::size_t i = 1; i < parts.size(); ++i) {
    if (auto v = read_unsigned(parts[i])) n.push_back(*v);
  }
  if (n.size() < 4) return std::nullopt;
  CpuTotals t;
  for (std::size_t i = 0; i < std::min<std::size_t>(8, n.size()); ++i) t.total += n[i];
  t.idle = n[3] + (n.size() > 4 ? n[4] : 0);
  return t;
}

double cpu_percent(std::string_view first, std::string_view second) {
  auto a = cpu_stat_totals(first);
  auto b = cpu_stat_totals(second);
  if (!a || !b || b->total <= a->total) return 0;
  const std::uint64_t dt = b->total - a->total;
  const std::uint64_t di = b->idle >= a->idle ? b->idle - a->idle : 0;
  const std::uint64_t busy = dt >= di ? dt - di : 0;
  return std::min(100.0, static_cast<double>(busy) / static_cast<double>(dt) * 100.0);
}

NetTotals net_dev_totals(const std::vector<std::string>& lines) {
  NetTotals t;
  for (const auto& line : lines) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    auto name = trim_ascii_space(std::string_view(line).substr(0, colon));
    if (name == "lo" || starts_with_any(name, {"veth", "docker", "br-", "virbr"})) continue;
    auto n = parse_numbers(std::string_view(line).substr(colon + 1));
    if (n.size() < 9) continue;
    t.rx += n[0];
    t.tx += n[8];
  }
  return t;
}

MemoryFigures memory_figures(const std::vector<std::string>& lines) {
  auto get = [&](std::string_view key) { return meminfo_bytes(lines, key).value_or(0); };
  MemoryFigures m;
  m.mem_total = get("MemTotal");
  const bool has_available = std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.size() >= 12 && l.starts_with("MemAvailable");
  });
  const std::uint64_t available =
      has_available ? get("MemAvailable") : get("MemFree") + get("Buffers") + get("Cached");
  m.mem_used = m.mem_total >= available ? m.mem_total - available : 0;
  m.swap_total = get("SwapTotal");
  const std::uint64_t swap_free = get("SwapFree");
  m.swap_used = m.swap_total >= swap_free ? m.swap_total - swap_free : 0;
  return m;
}

std::vector<DiskInfo> df_disks(const std::vector<std::string>& lines) {
  std::vector<DiskInfo> out;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    auto parts = fields(lines[i]);
    if (parts.size() < 6) continue;
    const std::uint64_t total = read_unsigned(parts[1]).value_or(0);
    const std::uint64_t used = read_unsigned(parts[2]).value_or(0);
    std::string mount = joined(parts, 5);
    const auto fs = parts[0];
    if (!fs.starts_with('/') && fs.find(':') == std::string_view::npos) continue;
    if (starts_with_any(mount, {"/run", "/snap", "/boot/efi", "/var/lib/docker"})) continue;
    if (total == 0) continue;
    if (std::any_of(out.begin(), out.end(), [&](const DiskInfo& d) { return d.mount == mount; }))
      continue;
    out.push_back({std::move(mount), total * 1024, used * 1024});
  }
  return out;
}

std::optional<ProcInfo> parse_top_process(std::string_view line, std::uint32_t cores) {
  auto parts = fields(line);
  if (parts.size() < 12) return std::nullopt;
  auto cpu = read_float(comma_to_dot(parts[8]));
  if (!cpu) return std::nullopt;
  auto pid = read_unsigned(parts[0]);
  if (!pid) return std::nullopt;
  std::string_view res = parts[5];
  double unit = 1024;
  switch (res.back()) {
    case 'g':
    case 'G':
      unit = 1073741824.0;
      res.remove_suffix(1);
      break;
    case 'm':
    case 'M':
      unit = 1048576.0;
      res.remove_suffix(1);
      break;
    case 't':
    case 'T':
      unit = 1099511627776.0;
      res.remove_suffix(1);
      break;
    default:
      break;
  }
  const double amount = read_float(comma_to_dot(res)).value_or(0);
  ProcInfo p;
  p.pid = *pid;
  p.user = std::string(parts[1]);
  p.mem = saturate(unit * amount);
  p.name = joined(parts, 11);
  const double per = *cpu / static_cast<double>(cores == 0 ? 1 : cores);
  p.cpu = std::clamp(per, 0.0, 100.0);
  return p;
}

std::string_view message(UnixSampleError) { return "o servidor não terminou de responder"; }

std::expected<HealthSample, UnixSampleError> parse_unix_sample(std::string_view output) {
  const Sections sections = split_sections(output);
  if (sections.empty() || !sections.contains("end")) {
    return std::unexpected(UnixSampleError::Unfinished);
  }
  HealthSample s;
  s.os = "linux";
  s.hostname = section_first_line(sections, "host");
  s.os_name = section_first_line(sections, "os");
  if (auto k = section_first_line(sections, "kernel"); !k.empty()) s.kernel = std::move(k);

  const auto& cpuinfo = section(sections, "cpuinfo");
  for (const auto& line : cpuinfo) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    s.cpu_model = std::string(trim_ascii_space(std::string_view(line).substr(colon + 1)));
    break;
  }
  s.cores = 1;
  for (auto it = cpuinfo.rbegin(); it != cpuinfo.rend(); ++it) {
    if (auto n = read_unsigned32(trim_ascii_space(*it))) {
      s.cores = *n;
      break;
    }
  }

  std::vector<double> load;
  const std::string load_line = section_first_line(sections, "load");  // the views' storage
  for (auto f : fields(load_line)) {
    if (auto v = read_float(f)) load.push_back(*v);
  }
  if (load.size() == 3) s.load = std::array<double, 3>{load[0], load[1], load[2]};

  const double up1 = read_float(section_first_line(sections, "up1")).value_or(0);
  const double up2 = read_float(section_first_line(sections, "up2")).value_or(0);
  const double interval = up2 - up1 > 0.05 ? up2 - up1 : 0.05;
  s.uptime_secs = saturate(up2);

  s.cpu_pct =
      cpu_percent(section_first_line(sections, "stat1"), section_first_line(sections, "stat2"));

  const NetTotals n1 = net_dev_totals(section(sections, "net1"));
  const NetTotals n2 = net_dev_totals(section(sections, "net2"));
  s.net_rx_bps = static_cast<double>(n2.rx >= n1.rx ? n2.rx - n1.rx : 0) / interval;
  s.net_tx_bps = static_cast<double>(n2.tx >= n1.tx ? n2.tx - n1.tx : 0) / interval;

  const MemoryFigures m = memory_figures(section(sections, "mem"));
  s.mem_total = m.mem_total;
  s.mem_used = m.mem_used;
  s.swap_total = m.swap_total;
  s.swap_used = m.swap_used;

  s.disks = df_disks(section(sections, "df"));

  const auto& top = section(sections, "top");
  auto header = std::find_if(top.begin(), top.end(), [](const std::string& l) {
    auto parts = fields(l);
    return !parts.empty() && parts[0] == "PID";
  });
  if (header != top.end()) {
    for (auto it = header + 1; it != top.end() && s.procs.size() < 8; ++it) {
      if (auto p = parse_top_process(*it, s.cores)) s.procs.push_back(std::move(*p));
    }
  }

  s.users = read_unsigned32(section_first_line(sections, "users"));
  s.failed_services = read_unsigned32(section_first_line(sections, "failed"));
  if (auto t = read_float(section_first_line(sections, "temp"))) {
    s.temp_c = *t > 1000 ? *t / 1000 : *t;
  }
  return s;
}

}  // namespace pallwyn::health
