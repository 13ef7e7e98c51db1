#include "harness/mongo_fake.hpp"

#include <bson/bson.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "db/mongo_rows.hpp"
#include "harness/loopback.hpp"
#include "harness/mongo_fake_store.hpp"

namespace pallwyn::test {
namespace {

using db::BsonDoc;

BsonDoc json(std::string_view text) {
  bson_error_t error;
  BsonDoc doc(bson_new_from_json(reinterpret_cast<const std::uint8_t*>(text.data()),
                                 static_cast<ssize_t>(text.size()), &error));
  return doc;
}

class MongoFakeServer {
 public:
  MongoFakeServer() : listener_(listen_on_loopback(8)) {
    thread_ = std::thread([this] { accept_loop(); });
  }
  ~MongoFakeServer() {
    ::shutdown(listener_.fd, SHUT_RDWR);
    ::close(listener_.fd);
    {
      std::lock_guard lock(mutex_);
      for (int fd : clients_) ::shutdown(fd, SHUT_RDWR);
    }
    thread_.join();
    for (auto& t : workers_) t.join();
  }
  std::uint16_t port() const { return listener_.port; }

  using Seen = OurMongoFake::Seen;
  Seen seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  // Held while a "fakeSlow" command waits; released by the test.
  void release_slow() {
    std::lock_guard lock(mutex_);
    slow_released_ = true;
  }

 private:
  static bool read_all(int fd, unsigned char* p, std::size_t n) {
    while (n > 0) {
      const ssize_t got = ::read(fd, p, n);
      if (got <= 0) return false;
      p += got;
      n -= static_cast<std::size_t>(got);
    }
    return true;
  }
  static std::int32_t le32(const unsigned char* p) {
    std::int32_t v;
    std::memcpy(&v, p, 4);
    return v;
  }
  static void put32(std::vector<unsigned char>& b, std::int32_t v) {
    const auto* p = reinterpret_cast<const unsigned char*>(&v);
    b.insert(b.end(), p, p + 4);
  }

  void accept_loop() {
    for (;;) {
      const int fd = ::accept(listener_.fd, nullptr, nullptr);
      if (fd < 0) return;
      std::lock_guard lock(mutex_);
      clients_.push_back(fd);
      workers_.emplace_back([this, fd] {
        serve(fd);
        ::close(fd);
      });
    }
  }

  BsonDoc answer(const bson_t* command, const MongoSequences& sequences) {
    bson_iter_t it;
    bson_iter_init(&it, command);
    bson_iter_next(&it);
    const std::string name = bson_iter_key(&it);
    std::string database;
    bson_iter_t db;
    if (bson_iter_init_find(&db, command, "$db")) database = bson_iter_utf8(&db, nullptr);
    {
      std::lock_guard lock(mutex_);
      seen_.commands.push_back(name + "@" + database);
      bson_iter_t client;
      if (bson_iter_init_find(&client, command, "client")) {
        bson_iter_t app;
        if (bson_iter_recurse(&client, &app) &&
            bson_iter_find_descendant(&app, "application.name", &app))
          seen_.app_name = bson_iter_utf8(&app, nullptr);
      }
    }
    if (name == "isMaster" || name == "ismaster" || name == "hello")
      return json(R"({"ismaster": true, "helloOk": true, "maxWireVersion": 17,
                      "minWireVersion": 0, "maxBsonObjectSize": 16777216,
                      "maxMessageSizeBytes": 48000000, "maxWriteBatchSize": 100000,
                      "connectionId": 1, "ok": 1.0})");
    if (name == "ping") return json(R"({"ok": 1.0})");
    if (name == "buildInfo" || name == "buildinfo")
      return json(R"({"version": "7.0.2-our-fake", "gitVersion": "abc", "ok": 1.0})");
    if (name == "listDatabases")
      return json(R"({"databases": [{"name": "loja"}, {"name": "admin"}, {"name": "config"},
                      {"name": "arquivo"}, {"name": "local"}], "ok": 1.0})");
    if (name == "listCollections")
      return json(R"({"cursor": {"id": {"$numberLong": "0"}, "ns": "loja.$cmd.listCollections",
                      "firstBatch": [{"name": "users", "type": "collection"},
                                     {"name": "system.views", "type": "collection"},
                                     {"name": "recentes", "type": "view"},
                                     {"name": "leituras", "type": "timeseries"}]}, "ok": 1.0})");
    {
      std::lock_guard lock(mutex_);
      if (auto reply = store_.answer(name, command, sequences)) return std::move(*reply);
    }
    if (name == "fakeSlow") {
      for (;;) {
        {
          std::lock_guard lock(mutex_);
          if (slow_released_) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      return json(R"({"ok": 1.0})");
    }
    if (name == "endSessions") return json(R"({"ok": 1.0})");
    return json(R"({"ok": 0.0, "errmsg": "no such command: 'frob'", "code": 59,
                    "codeName": "CommandNotFound"})");
  }

  void serve(int fd) {
    for (;;) {
      unsigned char header[16];
      if (!read_all(fd, header, 16)) return;
      const std::int32_t length = le32(header);
      const std::int32_t request_id = le32(header + 4);
      const std::int32_t op = le32(header + 12);
      std::vector<unsigned char> body(static_cast<std::size_t>(length - 16));
      if (!read_all(fd, body.data(), body.size())) return;
      const unsigned char* doc_at = nullptr;
      MongoSequences sequences;
      if (op == 2004) {  // OP_QUERY: flags, collection name, skip, return, query
        const auto* name_end =
            static_cast<const unsigned char*>(std::memchr(body.data() + 4, 0, body.size() - 4));
        doc_at = name_end + 1 + 8;
      } else if (op == 2013) {  // OP_MSG: flags, then sections: kind 0 the command, kind 1 a
                                // sequence of documents under an identifier
        std::size_t at = 4;
        while (at < body.size()) {
          const unsigned char kind = body[at++];
          if (kind == 0) {
            doc_at = body.data() + at;
            at += static_cast<std::size_t>(le32(doc_at));
            continue;
          }
          const std::size_t size = static_cast<std::size_t>(le32(body.data() + at));
          const std::size_t end = at + size;
          const char* id = reinterpret_cast<const char*>(body.data() + at + 4);
          std::size_t d = at + 4 + std::strlen(id) + 1;
          auto& docs = sequences[id];
          while (d < end) {
            const std::size_t n = static_cast<std::size_t>(le32(body.data() + d));
            docs.emplace_back(bson_new_from_data(body.data() + d, n));
            d += n;
          }
          at = end;
        }
        if (!doc_at) return;
      } else {
        return;
      }
      bson_t command;
      if (!bson_init_static(&command, doc_at, static_cast<std::size_t>(le32(doc_at)))) return;
      auto reply = answer(&command, sequences);
      std::vector<unsigned char> out;
      put32(out, 0);  // length, set below
      put32(out, request_id + 1000);
      put32(out, request_id);
      if (op == 2004) {
        put32(out, 1);  // OP_REPLY
        put32(out, 0);  // flags
        put32(out, 0);  // cursor id, 8 bytes
        put32(out, 0);
        put32(out, 0);  // starting from
        put32(out, 1);  // documents
      } else {
        put32(out, 2013);
        put32(out, 0);  // flags
        out.push_back(0);
      }
      out.insert(out.end(), bson_get_data(reply.get()),
                 bson_get_data(reply.get()) + reply.get()->len);
      const std::int32_t total = static_cast<std::int32_t>(out.size());
      std::memcpy(out.data(), &total, 4);
      if (::write(fd, out.data(), out.size()) != static_cast<ssize_t>(out.size())) return;
    }
  }

  LoopbackListener listener_;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<int> clients_;
  std::vector<std::thread> workers_;
  Seen seen_;
  MongoFakeStore store_;
  bool slow_released_ = false;
};

}  // namespace

struct OurMongoFake::Server {
  MongoFakeServer server;
};

OurMongoFake::OurMongoFake() : server_(std::make_unique<Server>()) {}
OurMongoFake::~OurMongoFake() = default;
std::uint16_t OurMongoFake::port() const { return server_->server.port(); }
OurMongoFake::Seen OurMongoFake::seen() const { return server_->server.seen(); }
void OurMongoFake::release_slow() { server_->server.release_slow(); }

}  // namespace pallwyn::test
