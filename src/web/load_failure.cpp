#include "web/load_failure.hpp"

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <array>

#include "i18n/translate.hpp"
#include "lib/system_error.hpp"

namespace pallwyn::web {
namespace {

struct Reason {
  GQuark (*domain)();
  int code;
  std::string_view text;  // a catalogue key
};

const std::array kReasons{
    Reason{g_io_error_quark, G_IO_ERROR_CONNECTION_REFUSED,
           "nada responde nesse endereço (conexão recusada)"},
    Reason{g_io_error_quark, G_IO_ERROR_TIMED_OUT, "o servidor não respondeu a tempo"},
    Reason{g_io_error_quark, G_IO_ERROR_HOST_UNREACHABLE, "host inalcançável"},
    Reason{g_io_error_quark, G_IO_ERROR_NETWORK_UNREACHABLE, "rede inalcançável"},
    Reason{g_io_error_quark, G_IO_ERROR_CONNECTION_CLOSED, "o servidor fechou a conexão"},
    Reason{g_io_error_quark, G_IO_ERROR_BROKEN_PIPE, "o servidor fechou a conexão"},
    Reason{g_resolver_error_quark, G_RESOLVER_ERROR_NOT_FOUND, "nome de host não encontrado"},
    Reason{g_resolver_error_quark, G_RESOLVER_ERROR_TEMPORARY_FAILURE,
           "o nome de host não pôde ser resolvido agora"},
    Reason{g_tls_error_quark, G_TLS_ERROR_BAD_CERTIFICATE, "certificado do servidor inválido"},
    Reason{g_tls_error_quark, G_TLS_ERROR_NOT_TLS, "o servidor não fala TLS nesse endereço"},
    Reason{g_tls_error_quark, G_TLS_ERROR_HANDSHAKE, "falha no TLS com o servidor"},
    Reason{webkit_network_error_quark, WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL,
           "tipo de endereço não suportado"},
    Reason{webkit_network_error_quark, WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST,
           "o arquivo não existe"},
};

}  // namespace

bool load_failure_is_silent(GQuark domain, int code) {
  if (domain == WEBKIT_NETWORK_ERROR) return code == WEBKIT_NETWORK_ERROR_CANCELLED;
  if (domain == WEBKIT_POLICY_ERROR)
    return code == WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE;
  if (domain == WEBKIT_PLUGIN_ERROR) return code == WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD;
  return false;
}

std::string load_failure_text(GQuark domain, int code, std::string_view message) {
  for (const auto& r : kReasons) {
    if (r.domain() == domain && r.code == code) return tr(r.text);
  }
  return with_system_texts_translated(std::string(message));
}

bool load_was_refused(std::string_view started, std::string_view committed) {
  const bool web = started.starts_with("http://") || started.starts_with("https://");
  return web && committed == "about:blank";
}

std::string load_refused_text() {
  return tr("o navegador não abre esse endereço (porta reservada a outro serviço)");
}

}  // namespace pallwyn::web
