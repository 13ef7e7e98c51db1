// libpq's text of a refused connect, reduced to what the server said.
#include <gtest/gtest.h>

#include "db/postgres_connection.hpp"

namespace pallwyn::db {
namespace {

TEST(PostgresConnectErrors, TheServersMessageAloneAndTheClientsTextWhole) {
  struct Case {
    const char* libpq;
    const char* shown;
  };
  const Case cases[] = {
      {"connection to server at \"127.0.0.1\", port 5432 failed: FATAL:  password authentication "
       "failed for user \"x\"\n",
       "password authentication failed for user \"x\""},
      // Two attempts (TLS, then plain): the last one's report.
      {"connection to server at \"h\" (10.0.0.5), port 5432 failed: FATAL:  no pg_hba.conf entry "
       "for host \"10.0.0.5\", SSL encryption\nconnection to server at \"h\" (10.0.0.5), port "
       "5432 failed: FATAL:  no pg_hba.conf entry for host \"10.0.0.5\", no encryption\n",
       "no pg_hba.conf entry for host \"10.0.0.5\", no encryption"},
      {"connection to server at \"::1\", port 5432 failed: FATAL:  database \"nope\" does not "
       "exist\nDETAIL:  something more\n",
       "database \"nope\" does not exist"},
      // The server's language names the severity.
      {"connection to server at \"127.0.0.1\", port 5432 failed: FATAL:  a autenticação do tipo "
       "senha falhou para o usuário \"x\"\n",
       "a autenticação do tipo senha falhou para o usuário \"x\""},
      {"connection to server at \"127.0.0.1\", port 5432 failed: FATAL:  step one failed: gone\n",
       "step one failed: gone"},
      // The client's own failures in the program's words, with the system's reason as libpq
      // gives it (in the user's language) and without libpq's English hint.
      {"connection to server at \"127.0.0.1\", port 1 failed: Conexão recusada\n\tIs the "
       "server running on that host and accepting TCP/IP connections?\n",
       "não foi possível conectar em 127.0.0.1:1: Conexão recusada"},
      {"connection to server at \"db.example\" (10.0.0.5), port 5433 failed: Connection timed "
       "out\n",
       "não foi possível conectar em db.example:5433: Connection timed out"},
      {"could not translate host name \"nohost\" to address: Nome ou serviço desconhecido\n",
       "não foi possível resolver nohost: Nome ou serviço desconhecido"},
      // What does not read as either stays as libpq wrote it.
      {"connection to server on socket \"/run/pg/.s.PGSQL.5432\" failed: No such file\n",
       "connection to server on socket \"/run/pg/.s.PGSQL.5432\" failed: No such file"},
      {"connection to server at \"h, port x failed: refused\n",
       "connection to server at \"h, port x failed: refused"},
      {"connection to server at \"127.0.0.1\", port 5432 failed: server certificate for "
       "\"localhost\" does not match host name \"127.0.0.1\"\n",
       "não foi possível conectar em 127.0.0.1:5432: server certificate for \"localhost\" does "
       "not match host name \"127.0.0.1\""},
      {"connection to server at \"127.0.0.1\", port 5432 failed: FATAL:  \n",
       "connection to "
       "server at \"127.0.0.1\", port 5432 failed: FATAL:"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(postgres_connect_error_text(c.libpq), c.shown) << c.libpq;
}

}  // namespace
}  // namespace pallwyn::db
