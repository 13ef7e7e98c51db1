#include "hostca/store.hpp"

#include <mutex>

#include "app/state.hpp"
#include "app/trust_records_json.hpp"
#include "hostca/certificate.hpp"
#include "hostca/patterns.hpp"
#include "hostkey/trust.hpp"
#include "i18n/translate.hpp"
#include "lib/ids.hpp"
#include "text/text.hpp"

namespace pallwyn::hostca {

std::vector<HostCa> load_host_cas(const AppHandle& app) {
  AppState& state = *app->state;
  std::lock_guard lock(state.host_cas.mutex);
  return state.host_cas.value;
}

Json host_ca_to_json(const HostCa& ca) { return json::host_ca_to_json(ca); }

Json host_ca_list_json(const AppHandle& app) {
  const auto cas = load_host_cas(app);
  return json::host_ca_list_to_json(cas);
}

Result<HostCa> host_ca_add(const AppHandle& app, std::string_view public_key,
                           std::string_view hosts) {
  const auto key_text = trim_ascii_space(public_key);
  auto line = ssh::split_public_key_line(key_text);
  if (!line) {
    return fail(
        AppError::msg(tr("chave pública da CA inválida: {}", "not an OpenSSH public key line")));
  }
  auto type = ssh::plain_key_type(line->blob);
  if (!type)
    return fail(AppError::msg(tr("chave pública da CA inválida: {}", error_text(type.error()))));
  if (*type != line->type) {
    return fail(AppError::msg(
        tr("chave pública da CA inválida: {}", "key type does not match the key data")));
  }
  const auto hosts_text = trim_ascii_space(hosts);
  if (hosts_text.empty()) {
    return fail(AppError::msg(tr("informe para quais hosts a CA vale (ex.: *.exemplo.com.br)")));
  }
  HostCa ca;
  ca.id = random_uuid_v4();
  ca.public_key = std::string(key_text);
  ca.hosts = std::string(hosts_text);
  ca.fingerprint = ssh::sha256_fingerprint(line->blob);
  ca.added_at = unix_seconds_now();

  AppState& state = *app->state;
  std::lock_guard lock(state.host_cas.mutex);
  state.host_cas.value.push_back(ca);
  auto saved = save_host_cas(state.host_cas.path, state.host_cas.value);
  if (!saved) return fail(saved.error());
  return ca;
}

VoidResult host_ca_remove(const AppHandle& app, std::string_view id) {
  AppState& state = *app->state;
  std::lock_guard lock(state.host_cas.mutex);
  std::erase_if(state.host_cas.value, [&](const HostCa& ca) { return ca.id == id; });
  return save_host_cas(state.host_cas.path, state.host_cas.value);
}

asio::awaitable<Result<bool>> verify_server_key(AppHandle app, std::string host, std::uint16_t port,
                                                ssh::Bytes key_blob) {
  hostkey::TrustRequest trust{hostkey::TrustKind::Ssh, host, port, {}, {}};
  if (!ssh::is_cert_algorithm(key_blob)) {
    trust.algorithm = ssh::blob_key_type(key_blob).value_or("");
    trust.fingerprint = ssh::sha256_fingerprint(key_blob);
    co_return co_await hostkey::confirm_host_trust(app, std::move(trust));
  }
  auto cert = ssh::parse_certificate(key_blob);
  if (!cert)
    co_return fail(AppError::msg(tr("certificado do host recusado: {}", error_text(cert.error()))));

  const auto cas = load_host_cas(app);
  const auto now = unix_seconds_now();
  const auto digests = applicable_ca_fingerprints(cas, host);
  if (digests.empty()) {
    trust.algorithm = cert->key_type;
    trust.fingerprint = ssh::sha256_fingerprint(cert->certified_key);
    co_return co_await hostkey::confirm_host_trust(app, std::move(trust));
  }
  auto checked = check_host_certificate(*cert, host, now, digests);
  if (!checked)
    co_return fail(
        AppError::msg(tr("certificado do host recusado: {}", error_text(checked.error()))));
  co_return true;
}

}  // namespace pallwyn::hostca
