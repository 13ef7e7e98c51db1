#pragma once
// JSON form of the two trust stores' records, as "known_hosts.json" and "host_cas.json" hold
// them: members in declaration order, the positional form accepted as well.
#include <span>
#include <vector>

#include "app/trust_records.hpp"
#include "json/json.hpp"
#include "json/value.hpp"
#include "lib/error.hpp"

namespace pallwyn::json {

Result<KnownHost> read_known_host(const Value& v);
Result<HostCa> read_host_ca(const Value& v);

// "known_hosts.json": an object from store key to KnownHost; of a key given twice the later
// member wins (a repeated member inside one record still fails).
Result<KnownHostMap> read_known_host_map(const Value& v);
// "host_cas.json": an array of HostCa in file order.
Result<std::vector<HostCa>> read_host_ca_list(const Value& v);

Json known_host_to_json(const KnownHost& host);
Json host_ca_to_json(const HostCa& ca);
Json known_host_map_to_json(const KnownHostMap& hosts);  // keys in the map's (byte) order
Json host_ca_list_to_json(std::span<const HostCa> cas);

}  // namespace pallwyn::json
