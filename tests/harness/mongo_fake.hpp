#pragma once
// OurMongoFake: a small hand-written MongoDB server on loopback, for want of a third-party one
// that installs here. The real libmongoc client connects to it: the handshake over OP_QUERY, then
// OP_MSG commands, answered from a fixed table: hello/isMaster, ping, buildInfo (version
// "7.0.2-our-fake"), listDatabases (loja, admin, config, arquivo, local), listCollections
// (users, system.views, the view recentes, the time series leituras), the collection commands of
// harness/mongo_fake_store (a "users" collection of six people to start with), fakeSlow
// (answers once release_slow() is called), endSessions; anything else fails with
// "no such command: 'frob'".
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pallwyn::test {

class OurMongoFake {
 public:
  OurMongoFake();
  ~OurMongoFake();
  OurMongoFake(const OurMongoFake&) = delete;
  OurMongoFake& operator=(const OurMongoFake&) = delete;
  std::uint16_t port() const;

  struct Seen {
    std::vector<std::string> commands;  // "name@database"
    std::string app_name;               // from the handshake's client metadata
  };
  Seen seen() const;
  void release_slow();

 private:
  struct Server;
  std::unique_ptr<Server> server_;
};

}  // namespace pallwyn::test
