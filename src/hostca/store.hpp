#pragma once
// The registered host certificate authorities ("host_cas.json") and the server key check that
// uses them.
#include <asio/awaitable.hpp>
#include <cstdint>
#include <string_view>
#include <vector>

#include "app/app.hpp"
#include "app/trust_records.hpp"
#include "json/json.hpp"
#include "lib/error.hpp"
#include "ssh/wire.hpp"

namespace pallwyn::hostca {

// A copy of the list, taken under the store's lock.
std::vector<HostCa> load_host_cas(const AppHandle& app);
Json host_ca_list_json(const AppHandle& app);

// Registers a CA (trimmed key and hosts, fresh id, fingerprint, time) and saves the list.
// A failed save is reported but the CA stays registered in memory.
Result<HostCa> host_ca_add(const AppHandle& app, std::string_view public_key,
                           std::string_view hosts);

// Removes every CA with that id and saves the list, whether or not one was removed.
VoidResult host_ca_remove(const AppHandle& app, std::string_view id);

// The check of a hop's server key (a plain key blob or an OpenSSH host certificate blob):
// true to accept, false when the user did not trust it, an error for a refused certificate.
// `host` and `port` are the hop's as configured.
asio::awaitable<Result<bool>> verify_server_key(AppHandle app, std::string host, std::uint16_t port,
                                                ssh::Bytes key_blob);

Json host_ca_to_json(const HostCa& ca);

}  // namespace pallwyn::hostca
