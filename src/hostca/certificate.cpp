#include "hostca/certificate.hpp"

#include "i18n/translate.hpp"

namespace pallwyn::hostca {

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

VoidResult check_host_certificate(const ssh::Certificate& cert, std::string_view host,
                                  std::uint64_t now, std::span<const ssh::Bytes> ca_digests) {
  if (cert.type != ssh::kHostCert) {
    return fail(AppError::msg(
        std::string(translate("o servidor apresentou um certificado de usuário, não de host"))));
  }
  if (now < cert.valid_after || now >= cert.valid_before) {
    return fail(AppError::msg(std::string(translate("fora da validade"))));
  }
  const ssh::Bytes signer = ssh::sha256(cert.signature_key);
  bool trusted_signer = false;
  for (const auto& d : ca_digests) trusted_signer = trusted_signer || d == signer;
  if (!trusted_signer) {
    return fail(
        AppError::msg(std::string(translate("não foi assinado pela CA confiável para este host"))));
  }
  if (ssh::is_cert_algorithm(cert.signature_key)) {
    return fail(AppError::msg("certificate validation failed"));
  }
  auto sig = ssh::verify_ssh_signature(cert.signature_key, cert.signature_algorithm, cert.signature,
                                       cert.signed_part);
  if (!sig) return fail(sig.error());
  // Host certificates define no critical options: any is one we cannot honour.
  if (!cert.critical_options.empty()) {
    return fail(
        AppError::msg("unsupported critical option " + cert.critical_options.front().first));
  }
  if (cert.principals.empty()) return {};
  for (const auto& p : cert.principals) {
    if (ascii_iequal(p, host)) return {};
  }
  std::string joined;
  for (const auto& p : cert.principals) {
    if (!joined.empty()) joined += ", ";
    joined += p;
  }
  return fail(AppError::msg(tr("não vale para o nome {} (vale para: {})", host, joined)));
}

}  // namespace pallwyn::hostca
