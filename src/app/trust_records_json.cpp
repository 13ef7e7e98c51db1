#include "app/trust_records_json.hpp"

#include "json/record.hpp"

namespace pallwyn::json {

Result<KnownHost> read_known_host(const Value& v) {
  return read_record<KnownHost>(
      v, "KnownHost", Form::ObjectOrArray, required("algorithm", &KnownHost::algorithm),
      required("fingerprint", &KnownHost::fingerprint), required("addedAt", &KnownHost::added_at));
}

Result<HostCa> read_host_ca(const Value& v) {
  return read_record<HostCa>(
      v, "HostCa", Form::ObjectOrArray,  //
      required("id", &HostCa::id), required("publicKey", &HostCa::public_key),
      required("hosts", &HostCa::hosts), required("fingerprint", &HostCa::fingerprint),
      required("addedAt", &HostCa::added_at));
}

Result<KnownHostMap> read_known_host_map(const Value& v) { return read_map(v, read_known_host); }

Result<std::vector<HostCa>> read_host_ca_list(const Value& v) { return read_list(v, read_host_ca); }

Json known_host_to_json(const KnownHost& host) {
  Json j = Json::object();
  j["algorithm"] = host.algorithm;
  j["fingerprint"] = host.fingerprint;
  j["addedAt"] = host.added_at;
  return j;
}

Json host_ca_to_json(const HostCa& ca) {
  Json j = Json::object();
  j["id"] = ca.id;
  j["publicKey"] = ca.public_key;
  j["hosts"] = ca.hosts;
  j["fingerprint"] = ca.fingerprint;
  j["addedAt"] = ca.added_at;
  return j;
}

Json known_host_map_to_json(const KnownHostMap& hosts) {
  Json j = Json::object();
  for (const auto& [key, host] : hosts) j[key] = known_host_to_json(host);
  return j;
}

Json host_ca_list_to_json(std::span<const HostCa> cas) {
  Json j = Json::array();
  for (const auto& ca : cas) j.push_back(host_ca_to_json(ca));
  return j;
}

}  // namespace pallwyn::json
