#pragma once
// OurMongoFake: a small hand-written MongoDB server on loopback, for want of a third-party one
// that installs here. The real libmongoc client connects to it: the handshake over OP_QUERY, then
// OP_MSG commands, answered from a fixed table: hello/isMaster, ping, buildInfo (version
// "7.0.2-our-fake"), listDatabases (loja, admin, config, arquivo, local), listCollections
// (users, system.views, the view recentes, the time series leituras), the collection commands of
// harness/mongo_fake_store (a "users" collection of six people to start with), fakeSlow
// (answers once release_slow() is called, or ends when its client goes away: counted as
// interrupted), endSessions; anything else fails with "no such command: 'frob'".
// Optionally it asks for a SCRAM-SHA-256 login (saslStart/saslContinue; a wrong proof fails
// with "Authentication failed."; nothing but the handshake and the login is answered before)
// and speaks TLS (any version) with a certificate of the test's own.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace pallwyn::test {

class OurMongoFake {
 public:
  struct Options {
    std::string user;  // empty: no login asked for
    std::string password;
    bool tls = false;
    std::filesystem::path cert_dir;  // where the TLS certificate is made
  };
  OurMongoFake() : OurMongoFake(Options{}) {}
  explicit OurMongoFake(Options options);
  ~OurMongoFake();
  OurMongoFake(const OurMongoFake&) = delete;
  OurMongoFake& operator=(const OurMongoFake&) = delete;
  std::uint16_t port() const;

  struct Seen {
    std::vector<std::string> commands;  // "name@database"
    std::string app_name;               // from the handshake's client metadata
    int logins = 0;                     // SCRAM conversations that ended well
    int failed_logins = 0;
    int interrupted = 0;  // slow commands whose client went away first
    int get_mores = 0;
  };
  Seen seen() const;
  void release_slow();

 private:
  struct Server;
  std::unique_ptr<Server> server_;
};

}  // namespace pallwyn::test
