#pragma once
// OurTdsFake: a small hand-written TDS 7.4 server on loopback, for want of a SQL Server here.
// The real FreeTDS client logs in to it (pre-login without TLS, LOGIN7 with the password
// below) and sends SQL batches, which it answers with recorded token streams:
//   "SELECT @@VERSION", "SELECT DB_NAME()" (gives "loja"), "SET NOCOUNT ON", "BEGIN
//   TRANSACTION", "COMMIT TRANSACTION", "ROLLBACK" (nothing), any "SELECT 1 AS [" … (no rows),
//   "SELECT * FROM kinds" (one column of each value kind, a row of values and a row of NULLs),
//   "SELECT n FROM numbers" (50 rows),
//   "SELECT n FROM empty" (columns, no rows), "INSERT INTO t VALUES (1),(2),(3),(4),(5)" (5
//   changed), "UPDATE a SET x = 1; UPDATE b SET y = 2" (3 and 3),
//   "SELECT 1; INSERT INTO t VALUES (9)", "WAITFOR DELAY '00:01:00'" (answers only the client's
//   attention), "WAITFOR DELAY '24:00:00'" (answers nothing more, the attention neither);
//   anything else gets the error "Invalid object name 'boom'.".
// Its encryption is chosen at start: none (answers "not supported"), login only (answers
// "encryption off" whatever was asked: TLS for the LOGIN7 packet, then clear text), or as a
// server with a certificate does (TLS for the whole session when asked for it, for the login
// when asked "off", none when asked "not supported"). TLS 1.2, the handshake wrapped in
// pre-login packets as TDS 7 does.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "json/json.hpp"

namespace pallwyn::test {

class OurTdsFake {
 public:
  static constexpr const char* kPassword = "s3cret-pw";
  enum class Encryption { None, LoginOnly, AsAsked };
  // `cert_dir`: where the certificate and key are made (harness/db_servers'
  // make_test_certificates) when the fake offers TLS.
  explicit OurTdsFake(Encryption encryption = Encryption::None,
                      const std::filesystem::path& cert_dir = {});
  ~OurTdsFake();
  OurTdsFake(const OurTdsFake&) = delete;
  OurTdsFake& operator=(const OurTdsFake&) = delete;
  std::uint16_t port() const;
  // The database settings and the secret a session of this fake opens with (no TLS).
  Json settings() const;
  static Json secret() { return {{"password", kPassword}}; }

  // What the client sent: its pre-login encryption byte, its login and its batches.
  struct Seen {
    int encryption = -1;     // of the last pre-login
    std::vector<int> asked;  // every pre-login's, in order
    std::string user, password, app, database;
    std::vector<std::string> batches;
    std::vector<bool> batches_encrypted;  // beside each batch: it came inside TLS
    int attentions = 0;
  };
  Seen seen() const;

 private:
  struct Server;
  std::unique_ptr<Server> server_;
};

// Days from 1970-01-01 of a proleptic Gregorian date: the wire's dates count from 0001-01-01
// (the date types) or 1900-01-01 (datetime).
long long days_from_civil(long long y, unsigned m, unsigned d);

}  // namespace pallwyn::test
