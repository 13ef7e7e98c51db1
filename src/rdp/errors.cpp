#include "rdp/errors.hpp"

#include <freerdp/error.h>
#include <openssl/sha.h>

#include <string_view>

#include "i18n/translate.hpp"
#include "text/base64.hpp"

namespace pallwyn::rdp {

namespace {
constexpr std::uint32_t kSslRequiredByServer = 1;
constexpr std::uint32_t kSslNotAllowedByServer = 2;
constexpr std::uint32_t kHybridRequiredByServer = 5;

std::uint32_t connect_error(std::uint32_t code) {
  return (code >> 16) == FREERDP_ERROR_CONNECT_CLASS ? (code & 0xFFFF) : 0;
}
}  // namespace

std::string rdp_legacy_only_message() {
  return std::string(translate(
      "este servidor só aceita a segurança RDP antiga (sem TLS): em Avançado → Segurança, use "
      "Automático ou Somente RDP antigo"));
}

std::string explain_rdp_connect_error(const RdpConnectError& err) {
  const std::string& full = err.text;
  if (err.negotiation_failure) {
    switch (*err.negotiation_failure) {
      case kSslRequiredByServer:
        return std::string(
            translate("o servidor exige TLS: em Avançado → Segurança, use Automático"));
      case kSslNotAllowedByServer:
        return rdp_legacy_only_message();
      case kHybridRequiredByServer:
        return std::string(translate(
            "o servidor exige NLA: em Avançado → Segurança, use Automático ou Somente NLA"));
      default:
        return tr(
            "o servidor recusou o tipo de segurança escolhido (tente outro em Avançado → "
            "Segurança) — {}",
            full);
    }
  }
  switch (connect_error(err.code)) {
    case ERRCONNECT_LOGON_FAILURE:
    case ERRCONNECT_WRONG_PASSWORD:
      return std::string(translate("autenticação recusada: usuário, senha ou domínio incorretos"));
    case ERRCONNECT_AUTHENTICATION_FAILED:
    case ERRCONNECT_NO_OR_MISSING_CREDENTIALS:
      return tr("autenticação recusada (usuário, senha ou domínio incorretos?) — {}", full);
    case ERRCONNECT_ACCESS_DENIED:
    case ERRCONNECT_INSUFFICIENT_PRIVILEGES:
    case ERRCONNECT_LOGON_TYPE_NOT_GRANTED:
      return std::string(translate("acesso negado: o usuário não tem permissão de acesso remoto"));
    case ERRCONNECT_TLS_CONNECT_FAILED:
      return tr("falha no TLS: {}", full);
    default:
      if (err.credssp_failed)
        return tr("autenticação recusada (usuário, senha ou domínio incorretos?) — {}", full);
      return full;
  }
}

ErrorKind rdp_connect_error_kind(const RdpConnectError& err) {
  if (err.negotiation_failure) return ErrorKind::Other;
  switch (connect_error(err.code)) {
    case ERRCONNECT_LOGON_FAILURE:
    case ERRCONNECT_WRONG_PASSWORD:
    case ERRCONNECT_AUTHENTICATION_FAILED:
    case ERRCONNECT_NO_OR_MISSING_CREDENTIALS:
      return ErrorKind::AuthRefused;
    case ERRCONNECT_ACCESS_DENIED:
    case ERRCONNECT_INSUFFICIENT_PRIVILEGES:
    case ERRCONNECT_LOGON_TYPE_NOT_GRANTED:
    case ERRCONNECT_TLS_CONNECT_FAILED:
      return ErrorKind::Other;
    default:
      return err.credssp_failed ? ErrorKind::AuthRefused : ErrorKind::Other;
  }
}

std::string certificate_fingerprint(std::span<const std::uint8_t> der) {
  std::uint8_t digest[SHA256_DIGEST_LENGTH];
  SHA256(der.data(), der.size(), digest);
  return "SHA256:" + base64_encode_unpadded(digest);
}

std::string legacy_key_fingerprint(std::span<const std::uint8_t> modulus) {
  return certificate_fingerprint(modulus);
}

}  // namespace pallwyn::rdp
