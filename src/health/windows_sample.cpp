#include "health/windows_sample.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "json/record.hpp"
#include "json/strict_reader.hpp"
#include "lib/error.hpp"
#include "text/base64.hpp"
#include "text/text.hpp"
#include "text/utf8.hpp"

namespace pallwyn::health {

const std::string_view kWindowsHealthScript =
    "$ErrorActionPreference='SilentlyContinue'\n"
    "$os=Get-CimInstance Win32_OperatingSystem\n"
    "$cpu=@(Get-CimInstance Win32_Processor)\n"
    "$dk=@(Get-CimInstance Win32_LogicalDisk -Filter 'DriveType=3')\n"
    "$nic=@(Get-CimInstance Win32_PerfFormattedData_Tcpip_NetworkInterface)\n"
    "$pr=@(Get-CimInstance Win32_PerfFormattedData_PerfProc_Process|Where-Object{$_.Name -ne "
    "'_Total' -and $_.Name -ne 'Idle'}|Sort-Object PercentProcessorTime -Descending|Select-Object "
    "-First 8)\n"
    "$pf=@(Get-CimInstance Win32_PageFileUsage)\n"
    "[pscustomobject]@{\n"
    "hostname=$env:COMPUTERNAME\n"
    "osName=$os.Caption\n"
    "kernel=$os.Version\n"
    "uptimeSecs=[int64]((Get-Date)-$os.LastBootUpTime).TotalSeconds\n"
    "cpuModel=$cpu[0].Name\n"
    "cores=[int](($cpu|Measure-Object NumberOfLogicalProcessors -Sum).Sum)\n"
    "cpuPct=[double](($cpu|Measure-Object LoadPercentage -Average).Average)\n"
    "memTotal=[int64]$os.TotalVisibleMemorySize*1024\n"
    "memFree=[int64]$os.FreePhysicalMemory*1024\n"
    "swapTotal=[int64](($pf|Measure-Object AllocatedBaseSize -Sum).Sum)*1048576\n"
    "swapUsed=[int64](($pf|Measure-Object CurrentUsage -Sum).Sum)*1048576\n"
    "disks=@($dk|ForEach-Object{[pscustomobject]@{mount=$_.DeviceID;total=[int64]$_.Size;"
    "used=[int64]($_.Size-$_.FreeSpace)}})\n"
    "netRx=[double](($nic|Measure-Object BytesReceivedPersec -Sum).Sum)\n"
    "netTx=[double](($nic|Measure-Object BytesSentPersec -Sum).Sum)\n"
    "procs=@($pr|ForEach-Object{[pscustomobject]@{pid=[int64]$_.IDProcess;name=($_.Name -replace "
    "'#\\d+$','');cpu=[double]$_.PercentProcessorTime;mem=[int64]$_.WorkingSetPrivate}})\n"
    "}|ConvertTo-Json -Compress -Depth 4\n";

namespace {

// The script's object as read: every key may be missing; null fails except for `kernel`.
struct WinRaw {
  std::string hostname;
  std::string os_name;
  std::optional<std::string> kernel;
  std::uint64_t uptime_secs = 0;
  std::string cpu_model;
  std::uint32_t cores = 0;
  double cpu_pct = 0;
  std::uint64_t mem_total = 0;
  std::uint64_t mem_free = 0;
  std::uint64_t swap_total = 0;
  std::uint64_t swap_used = 0;
  std::vector<DiskInfo> disks;
  double net_rx = 0;
  double net_tx = 0;
  std::vector<ProcInfo> procs;
};

using json::required;
using json::with_default;

Result<DiskInfo> read_disk(const json::Value& v) {
  return json::read_record<DiskInfo>(
      v, "DiskInfo", json::Form::Object, required("mount", &DiskInfo::mount),
      required("total", &DiskInfo::total), required("used", &DiskInfo::used));
}

Result<ProcInfo> read_proc(const json::Value& v) {
  return json::read_record<ProcInfo>(
      v, "ProcInfo", json::Form::Object, required("pid", &ProcInfo::pid),
      required("name", &ProcInfo::name), json::nullable("user", &ProcInfo::user),
      required("cpu", &ProcInfo::cpu), required("mem", &ProcInfo::mem));
}

Result<WinRaw> read_win_raw(const json::Value& v) {
  auto disks = [](const json::Value& x) { return json::read_list(x, read_disk); };
  auto procs = [](const json::Value& x) { return json::read_list(x, read_proc); };
  return json::read_record<WinRaw>(
      v, "WinRaw", json::Form::Object, with_default("hostname", &WinRaw::hostname, ""),
      with_default("osName", &WinRaw::os_name, ""), json::nullable("kernel", &WinRaw::kernel),
      with_default("uptimeSecs", &WinRaw::uptime_secs, 0),
      with_default("cpuModel", &WinRaw::cpu_model, ""), with_default("cores", &WinRaw::cores, 0),
      with_default("cpuPct", &WinRaw::cpu_pct, 0.0),
      with_default("memTotal", &WinRaw::mem_total, 0),
      with_default("memFree", &WinRaw::mem_free, 0),
      with_default("swapTotal", &WinRaw::swap_total, 0),
      with_default("swapUsed", &WinRaw::swap_used, 0),
      with_default("disks", &WinRaw::disks, std::vector<DiskInfo>{}, disks),
      with_default("netRx", &WinRaw::net_rx, 0.0), with_default("netTx", &WinRaw::net_tx, 0.0),
      with_default("procs", &WinRaw::procs, std::vector<ProcInfo>{}, procs));
}

}  // namespace

std::string encode_powershell(std::string_view script) {
  std::string text;
  text.reserve(script.size());
  for (std::size_t i = 0; i < script.size(); ++i) {
    if (script[i] == '\r' && i + 1 < script.size() && script[i + 1] == '\n') continue;
    text += script[i];
  }
  std::vector<std::uint8_t> utf16;
  utf16.reserve(text.size() * 2);
  auto unit = [&](char16_t u) {
    utf16.push_back(static_cast<std::uint8_t>(u & 0xFF));
    utf16.push_back(static_cast<std::uint8_t>(u >> 8));
  };
  for_each_code_point(text, [&](char32_t cp) {
    if (cp > 0xFFFF) {
      cp -= 0x10000;
      unit(static_cast<char16_t>(0xD800 + (cp >> 10)));
      unit(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      unit(static_cast<char16_t>(cp));
    }
  });
  return base64_encode(utf16);
}

std::string windows_health_command() {
  return "powershell -NoProfile -NonInteractive -ExecutionPolicy Bypass -EncodedCommand " +
         encode_powershell(kWindowsHealthScript);
}

std::string message(const WindowsSampleError& e) {
  if (e.detail.empty()) return "resposta inesperada do servidor Windows";
  return "resposta inesperada do servidor Windows: " + e.detail;
}

std::expected<HealthSample, WindowsSampleError> parse_windows_sample(std::string_view output) {
  const auto brace = output.find('{');
  if (brace == std::string_view::npos) return std::unexpected(WindowsSampleError{});
  auto doc = json::parse_document(trim_ascii_space(output.substr(brace)));
  if (!doc) return std::unexpected(WindowsSampleError{display_app_error(doc.error())});
  auto raw = read_win_raw(doc->root());
  if (!raw) return std::unexpected(WindowsSampleError{display_app_error(raw.error())});
  HealthSample s;
  s.os = "windows";
  s.hostname = raw->hostname;
  s.os_name = std::string(trim_ascii_space(raw->os_name));
  s.kernel = raw->kernel;
  s.uptime_secs = raw->uptime_secs;
  s.cpu_model = std::string(trim_ascii_space(raw->cpu_model));
  s.cores = raw->cores == 0 ? 1 : raw->cores;
  s.cpu_pct = std::clamp(raw->cpu_pct, 0.0, 100.0);
  s.mem_total = raw->mem_total;
  s.mem_used = raw->mem_total >= raw->mem_free ? raw->mem_total - raw->mem_free : 0;
  s.swap_total = raw->swap_total;
  s.swap_used = raw->swap_used;
  s.disks = std::move(raw->disks);
  s.net_rx_bps = raw->net_rx;
  s.net_tx_bps = raw->net_tx;
  s.procs = std::move(raw->procs);
  for (auto& p : s.procs) {
    p.cpu = std::clamp(p.cpu / static_cast<double>(s.cores), 0.0, 100.0);
    p.user.reset();
  }
  return s;
}

}  // namespace pallwyn::health
