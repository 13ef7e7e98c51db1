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
      // The client's own failures stay as the client wrote them.
      {"connection to server at \"127.0.0.1\", port 1 failed: Connection refused\n\tIs the "
       "server running on that host and accepting TCP/IP connections?\n",
       "connection to server at \"127.0.0.1\", port 1 failed: Connection refused\n\tIs the "
       "server running on that host and accepting TCP/IP connections?"},
      {"could not translate host name \"nohost\" to address: Name or service not known\n",
       "could not translate host name \"nohost\" to address: Name or service not known"},
      {"connection to server at \"127.0.0.1\", port 5432 failed: server certificate for "
       "\"localhost\" does not match host name \"127.0.0.1\"\n",
       "connection to server at \"127.0.0.1\", port 5432 failed: server certificate for "
       "\"localhost\" does not match host name \"127.0.0.1\""},
      {"connection to server at \"127.0.0.1\", port 5432 failed: FATAL:  \n",
       "connection to "
       "server at \"127.0.0.1\", port 5432 failed: FATAL:"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(postgres_connect_error_text(c.libpq), c.shown) << c.libpq;
}

}  // namespace
}  // namespace pallwyn::db
