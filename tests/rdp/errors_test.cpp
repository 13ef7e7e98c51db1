// Texts of failed connections and the fingerprints of server certificates and keys.
#include "rdp/errors.hpp"

#include <freerdp/error.h>
#include <gtest/gtest.h>

namespace pallwyn::rdp {
namespace {

TEST(RdpErrors, ExplainsConnectorFailures) {
  const std::string full = "ERRCONNECT_X detail";
  struct Case {
    std::uint32_t code;
    std::optional<std::uint32_t> nego;
    std::string expected;
    bool credssp_failed = false;
  } cases[] = {
      {FREERDP_ERROR_CONNECT_LOGON_FAILURE,
       {},
       "autenticação recusada: usuário, senha ou domínio incorretos"},
      {FREERDP_ERROR_CONNECT_WRONG_PASSWORD,
       {},
       "autenticação recusada: usuário, senha ou domínio incorretos"},
      {FREERDP_ERROR_AUTHENTICATION_FAILED,
       {},
       "autenticação recusada (usuário, senha ou domínio incorretos?) — " + full},
      {FREERDP_ERROR_CONNECT_ACCESS_DENIED,
       {},
       "acesso negado: o usuário não tem permissão de acesso remoto"},
      {FREERDP_ERROR_INSUFFICIENT_PRIVILEGES,
       {},
       "acesso negado: o usuário não tem permissão de acesso remoto"},
      {FREERDP_ERROR_TLS_CONNECT_FAILED, {}, "falha no TLS: " + full},
      {FREERDP_ERROR_SECURITY_NEGO_CONNECT_FAILED, 1u,
       "o servidor exige TLS: em Avançado → Segurança, use Automático"},
      {FREERDP_ERROR_SECURITY_NEGO_CONNECT_FAILED, 2u,
       "este servidor só aceita a segurança RDP antiga (sem TLS): em Avançado → Segurança, use "
       "Automático ou Somente RDP antigo"},
      {FREERDP_ERROR_SECURITY_NEGO_CONNECT_FAILED, 5u,
       "o servidor exige NLA: em Avançado → Segurança, use Automático ou Somente NLA"},
      {FREERDP_ERROR_SECURITY_NEGO_CONNECT_FAILED, 3u,
       "o servidor recusou o tipo de segurança escolhido (tente outro em Avançado → Segurança) — " +
           full},
      {FREERDP_ERROR_SECURITY_NEGO_CONNECT_FAILED, 6u,
       "o servidor recusou o tipo de segurança escolhido (tente outro em Avançado → Segurança) — " +
           full},
      {FREERDP_ERROR_CONNECT_TRANSPORT_FAILED, {}, full},
      {FREERDP_ERROR_MCS_CONNECT_INITIAL_ERROR, {}, full},
      // A server that refuses the credentials may just close the connection during CredSSP.
      {FREERDP_ERROR_CONNECT_TRANSPORT_FAILED,
       {},
       "autenticação recusada (usuário, senha ou domínio incorretos?) — " + full,
       true},
      {FREERDP_ERROR_CONNECT_LOGON_FAILURE,
       {},
       "autenticação recusada: usuário, senha ou domínio incorretos",
       true},
  };
  for (const auto& c : cases) {
    const RdpConnectError err{c.code, full, c.nego, c.credssp_failed};
    EXPECT_EQ(explain_rdp_connect_error(err), c.expected)
        << std::hex << c.code << " nego " << c.nego.value_or(0);
    // The page asks for the password again exactly where the text says it was refused.
    EXPECT_EQ(rdp_connect_error_kind(err) == ErrorKind::AuthRefused,
              c.expected.starts_with("autenticação recusada"))
        << std::hex << c.code << " nego " << c.nego.value_or(0);
  }
}

TEST(RdpErrors, FingerprintsAreSha256InUnpaddedBase64) {
  // SHA-256 of the empty input and of "abc", standard alphabet, no padding.
  EXPECT_EQ(certificate_fingerprint({}), "SHA256:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU");
  const std::uint8_t abc[] = {'a', 'b', 'c'};
  EXPECT_EQ(certificate_fingerprint(abc), "SHA256:ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0");
  EXPECT_EQ(certificate_fingerprint(abc).size(), 50u);
  EXPECT_EQ(legacy_key_fingerprint(abc), certificate_fingerprint(abc));
}

}  // namespace
}  // namespace pallwyn::rdp
