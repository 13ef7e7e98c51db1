#include "health/sample.hpp"

#include <cmath>

namespace pallwyn::health {
namespace {

Json number(double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); }

template <class T>
Json or_null(const std::optional<T>& v) {
  return v ? Json(*v) : Json(nullptr);
}

}  // namespace

Json to_json(const HealthSample& s) {
  Json disks = Json::array();
  for (const auto& d : s.disks) {
    Json j = Json::object();
    j["mount"] = d.mount;
    j["total"] = d.total;
    j["used"] = d.used;
    disks.push_back(std::move(j));
  }
  Json procs = Json::array();
  for (const auto& p : s.procs) {
    Json j = Json::object();
    j["pid"] = p.pid;
    j["name"] = p.name;
    j["user"] = or_null(p.user);
    j["cpu"] = number(p.cpu);
    j["mem"] = p.mem;
    procs.push_back(std::move(j));
  }
  Json j = Json::object();
  j["os"] = s.os;
  j["hostname"] = s.hostname;
  j["osName"] = s.os_name;
  j["kernel"] = or_null(s.kernel);
  j["uptimeSecs"] = s.uptime_secs;
  j["cpuModel"] = s.cpu_model;
  j["cores"] = s.cores;
  j["cpuPct"] = number(s.cpu_pct);
  if (s.load) {
    j["load"] = Json::array({number((*s.load)[0]), number((*s.load)[1]), number((*s.load)[2])});
  } else {
    j["load"] = nullptr;
  }
  j["memTotal"] = s.mem_total;
  j["memUsed"] = s.mem_used;
  j["swapTotal"] = s.swap_total;
  j["swapUsed"] = s.swap_used;
  j["disks"] = std::move(disks);
  j["netRxBps"] = number(s.net_rx_bps);
  j["netTxBps"] = number(s.net_tx_bps);
  j["procs"] = std::move(procs);
  j["users"] = or_null(s.users);
  j["failedServices"] = or_null(s.failed_services);
  j["tempC"] = s.temp_c ? number(*s.temp_c) : Json(nullptr);
  return j;
}

}  // namespace pallwyn::health
