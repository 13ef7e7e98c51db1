// Why a page failed to load, told from the error's domain and code in the window's language.
#include "web/load_failure.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include "i18n/translate.hpp"

namespace pallwyn::web {
namespace {

TEST(WebLoadFailure, SilentEndsAndReasonsByCode) {
  EXPECT_TRUE(load_failure_is_silent(WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED));
  EXPECT_TRUE(load_failure_is_silent(WEBKIT_POLICY_ERROR,
                                     WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE));
  EXPECT_FALSE(load_failure_is_silent(G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED));
  EXPECT_FALSE(load_failure_is_silent(WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FAILED));

  struct Case {
    GQuark domain;
    int code;
    const char* message;
    const char* pt;
    const char* en;
  } cases[] = {
      // The desktop's language in the message does not matter: the code says it.
      {G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, "Não foi possível conectar: Conexão recusada",
       "nada responde nesse endereço (conexão recusada)",
       "nothing answers at that address (connection refused)"},
      {G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, "Erro ao resolver",
       "nome de host não encontrado", "host name not found"},
      // An unknown code keeps the message, its system part in the window's language.
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FAILED, "Could not connect: Conexão recusada",
       "Could not connect: Conexão recusada", "Could not connect: Connection refused"},
  };
  for (const auto& c : cases) {
    set_language("pt");
    EXPECT_EQ(load_failure_text(c.domain, c.code, c.message), c.pt);
    set_language("en");
    EXPECT_EQ(load_failure_text(c.domain, c.code, c.message), c.en);
  }
  set_language("pt");
}

// A port the engine keeps for other services: the load commits an empty page, no failure.
TEST(WebLoadFailure, AnEmptyPageInPlaceOfAWebAddressIsARefusal) {
  struct Case {
    const char* started;
    const char* committed;
    bool refused;
  } cases[] = {
      {"http://127.0.0.1:9/", "about:blank", true},
      {"https://10.0.0.1:25/x", "about:blank", true},
      {"http://127.0.0.1:8080/", "http://127.0.0.1:8080/", false},
      // A page that is itself blank was asked for.
      {"about:blank", "about:blank", false},
      {"", "about:blank", false},
      // A page whose address only begins like the empty one.
      {"http://h/", "about:blank#x", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(load_was_refused(c.started, c.committed), c.refused) << c.started;
  set_language("en");
  EXPECT_EQ(load_refused_text(),
            "the browser does not open that address (a port reserved for another service)");
  set_language("pt");
}

}  // namespace
}  // namespace pallwyn::web
