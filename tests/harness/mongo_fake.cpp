#include "harness/mongo_fake.hpp"

#include <bson/bson.h>
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "db/mongo_rows.hpp"
#include "harness/db_servers.hpp"
#include "harness/loopback_server.hpp"
#include "harness/mongo_fake_store.hpp"
#include "text/base64.hpp"

namespace pallwyn::test {
namespace {

using db::BsonDoc;

BsonDoc json(std::string_view text) {
  bson_error_t error;
  BsonDoc doc(bson_new_from_json(reinterpret_cast<const std::uint8_t*>(text.data()),
                                 static_cast<ssize_t>(text.size()), &error));
  return doc;
}

// ---- SCRAM-SHA-256, the server's side ----

constexpr int kIterations = 4096;
const std::string kSalt = "pallwyn-fake-salt-of-28-byte";  // SCRAM-SHA-256 salts are 28 bytes

std::string hmac256(const std::string& key, const std::string& message) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(message.data()), message.size(), out, &n);
  return std::string(reinterpret_cast<char*>(out), n);
}

std::string sha256(const std::string& data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), out, &n, EVP_sha256(), nullptr);
  return std::string(reinterpret_cast<char*>(out), n);
}

std::string salted_password(const std::string& password) {
  unsigned char out[32];
  PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                    reinterpret_cast<const unsigned char*>(kSalt.data()),
                    static_cast<int>(kSalt.size()), kIterations, EVP_sha256(), sizeof out, out);
  return std::string(reinterpret_cast<char*>(out), sizeof out);
}

std::string b64(const std::string& bytes) { return base64_encode(std::string_view(bytes)); }

// The value of "k=" in a SCRAM message's comma-separated attributes.
std::string attribute(std::string_view message, char k) {
  std::size_t at = 0;
  while (at <= message.size()) {
    const auto end = std::min(message.find(',', at), message.size());
    const auto part = message.substr(at, end - at);
    if (part.size() >= 2 && part[0] == k && part[1] == '=') return std::string(part.substr(2));
    at = end + 1;
  }
  return {};
}

std::string binary_payload(const bson_t* command) {
  bson_iter_t it;
  if (!bson_iter_init_find(&it, command, "payload") || !BSON_ITER_HOLDS_BINARY(&it)) return {};
  bson_subtype_t subtype;
  std::uint32_t n = 0;
  const std::uint8_t* data = nullptr;
  bson_iter_binary(&it, &subtype, &n, &data);
  return std::string(reinterpret_cast<const char*>(data), n);
}

BsonDoc sasl_reply(const std::string& payload, bool done) {
  BsonDoc reply(bson_new());
  bson_append_int32(reply.get(), "conversationId", -1, 1);
  bson_append_bool(reply.get(), "done", -1, done);
  bson_append_binary(reply.get(), "payload", -1, BSON_SUBTYPE_BINARY,
                     reinterpret_cast<const std::uint8_t*>(payload.data()),
                     static_cast<std::uint32_t>(payload.size()));
  bson_append_double(reply.get(), "ok", -1, 1.0);
  return reply;
}

struct SslCtxFree {
  void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
};

// One client: its socket, its TLS when the fake speaks it, and its login.
struct Conn {
  int fd = -1;
  SSL* ssl = nullptr;
  bool authenticated = false;
  std::string client_first_bare, server_first, nonce;
  ~Conn() {
    if (ssl) SSL_free(ssl);
  }
};

class MongoFakeServer {
 public:
  explicit MongoFakeServer(OurMongoFake::Options options)
      : options_(std::move(options)), loop_([this](int fd) { serve_client(fd); }) {
    if (options_.tls) {
      const auto certs = make_test_certificates(options_.cert_dir, "DNS:localhost,IP:127.0.0.1");
      ctx_.reset(SSL_CTX_new(TLS_server_method()));
      if (SSL_CTX_use_certificate_chain_file(ctx_.get(), certs.cert.c_str()) != 1 ||
          SSL_CTX_use_PrivateKey_file(ctx_.get(), certs.key.c_str(), SSL_FILETYPE_PEM) != 1)
        ADD_FAILURE() << "the MongoDB fake could not load its certificate";
    }
  }
  std::uint16_t port() const { return loop_.port(); }

  using Seen = OurMongoFake::Seen;
  Seen seen() {
    std::lock_guard lock(mutex_);
    Seen out = seen_;
    out.get_mores = store_.get_mores();
    return out;
  }
  // Held while a "fakeSlow" command waits; released by the test.
  void release_slow() {
    std::lock_guard lock(mutex_);
    slow_released_ = true;
  }

 private:
  static bool read_all(Conn& c, unsigned char* p, std::size_t n) {
    while (n > 0) {
      const ssize_t got =
          c.ssl ? SSL_read(c.ssl, p, static_cast<int>(std::min<std::size_t>(n, 1 << 20)))
                : ::read(c.fd, p, n);
      if (got <= 0) return false;
      p += got;
      n -= static_cast<std::size_t>(got);
    }
    return true;
  }
  static bool write_all(Conn& c, const unsigned char* p, std::size_t n) {
    while (n > 0) {
      const ssize_t put =
          c.ssl ? SSL_write(c.ssl, p, static_cast<int>(n)) : ::send(c.fd, p, n, MSG_NOSIGNAL);
      if (put <= 0) return false;
      p += put;
      n -= static_cast<std::size_t>(put);
    }
    return true;
  }
  // The client closed its end (a cancel shuts its socket down) while a command ran.
  static bool client_gone(const Conn& c) {
    pollfd p{c.fd, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) return false;
    if (p.revents & (POLLHUP | POLLERR)) return true;
    char byte;
    return ::recv(c.fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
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

  void serve_client(int fd) {
    Conn c;
    c.fd = fd;
    if (ctx_) {
      c.ssl = SSL_new(ctx_.get());
      SSL_set_fd(c.ssl, fd);
      if (SSL_accept(c.ssl) == 1) serve(c);
      ERR_clear_error();
    } else {
      serve(c);
    }
  }

  BsonDoc auth_failed() {
    std::lock_guard lock(mutex_);
    ++seen_.failed_logins;
    return json(R"({"ok": 0.0, "errmsg": "Authentication failed.", "code": 18,
                    "codeName": "AuthenticationFailed"})");
  }

  BsonDoc sasl_start(Conn& c, const bson_t* command) {
    bson_iter_t it;
    if (!bson_iter_init_find(&it, command, "mechanism") || !BSON_ITER_HOLDS_UTF8(&it) ||
        std::string(bson_iter_utf8(&it, nullptr)) != "SCRAM-SHA-256")
      return auth_failed();
    const std::string first = binary_payload(command);
    if (!first.starts_with("n,,")) return auth_failed();
    c.client_first_bare = first.substr(3);
    if (attribute(c.client_first_bare, 'n') != options_.user) return auth_failed();
    c.nonce = attribute(c.client_first_bare, 'r') + "OurFakeServerNonce";
    c.server_first = "r=" + c.nonce + ",s=" + b64(kSalt) + ",i=" + std::to_string(kIterations);
    return sasl_reply(c.server_first, false);
  }

  BsonDoc sasl_continue(Conn& c, const bson_t* command) {
    const std::string final_message = binary_payload(command);
    if (c.authenticated && final_message.empty()) return sasl_reply("", true);
    const auto proof_at = final_message.find(",p=");
    if (proof_at == std::string::npos || c.server_first.empty()) return auth_failed();
    const std::string without_proof = final_message.substr(0, proof_at);
    if (attribute(without_proof, 'r') != c.nonce) return auth_failed();
    const auto proof = base64_decode(final_message.substr(proof_at + 3));
    const std::string salted = salted_password(options_.password);
    const std::string client_key = hmac256(salted, "Client Key");
    const std::string stored_key = sha256(client_key);
    const std::string auth_message =
        c.client_first_bare + "," + c.server_first + "," + without_proof;
    const std::string signature = hmac256(stored_key, auth_message);
    if (!proof || proof->size() != signature.size()) return auth_failed();
    std::string recovered(signature.size(), '\0');
    for (std::size_t i = 0; i < signature.size(); ++i)
      recovered[i] = static_cast<char>((*proof)[i] ^ static_cast<unsigned char>(signature[i]));
    if (sha256(recovered) != stored_key) return auth_failed();
    c.authenticated = true;
    {
      std::lock_guard lock(mutex_);
      ++seen_.logins;
    }
    const std::string server_key = hmac256(salted, "Server Key");
    return sasl_reply("v=" + b64(hmac256(server_key, auth_message)), true);
  }

  BsonDoc answer(Conn& c, const bson_t* command, const MongoSequences& sequences) {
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
    const bool login_asked = !options_.user.empty();
    if (name == "isMaster" || name == "ismaster" || name == "hello") {
      auto hello = json(R"({"ismaster": true, "helloOk": true, "maxWireVersion": 17,
                      "minWireVersion": 0, "maxBsonObjectSize": 16777216,
                      "maxMessageSizeBytes": 48000000, "maxWriteBatchSize": 100000,
                      "connectionId": 1, "ok": 1.0})");
      bson_iter_t mechs;
      if (login_asked && bson_iter_init_find(&mechs, command, "saslSupportedMechs")) {
        bson_t list;
        bson_append_array_begin(hello.get(), "saslSupportedMechs", -1, &list);
        bson_append_utf8(&list, "0", -1, "SCRAM-SHA-256", -1);
        bson_append_array_end(hello.get(), &list);
      }
      return hello;
    }
    if (name == "saslStart") return login_asked ? sasl_start(c, command) : auth_failed();
    if (name == "saslContinue") return login_asked ? sasl_continue(c, command) : auth_failed();
    if (name == "endSessions") return json(R"({"ok": 1.0})");
    if (login_asked && !c.authenticated)
      return json(R"({"ok": 0.0, "errmsg": "command requires authentication", "code": 13,
                      "codeName": "Unauthorized"})");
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
        if (client_gone(c)) {
          std::lock_guard lock(mutex_);
          ++seen_.interrupted;
          break;
        }
      }
      return json(R"({"ok": 1.0})");
    }
    return json(R"({"ok": 0.0, "errmsg": "no such command: 'frob'", "code": 59,
                    "codeName": "CommandNotFound"})");
  }

  void serve(Conn& c) {
    for (;;) {
      unsigned char header[16];
      if (!read_all(c, header, 16)) return;
      const std::int32_t length = le32(header);
      const std::int32_t request_id = le32(header + 4);
      const std::int32_t op = le32(header + 12);
      if (length < 16 || length > 48'000'000) return;
      std::vector<unsigned char> body(static_cast<std::size_t>(length - 16));
      if (!read_all(c, body.data(), body.size())) return;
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
      auto reply = answer(c, &command, sequences);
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
      if (!write_all(c, out.data(), out.size())) return;
    }
  }

  OurMongoFake::Options options_;
  std::unique_ptr<SSL_CTX, SslCtxFree> ctx_;
  std::mutex mutex_;
  Seen seen_;
  MongoFakeStore store_;
  bool slow_released_ = false;
  LoopbackServer loop_;  // last: its clients end before what they use
};

}  // namespace

struct OurMongoFake::Server {
  explicit Server(Options options) : server(std::move(options)) {}
  MongoFakeServer server;
};

OurMongoFake::OurMongoFake(Options options)
    : server_(std::make_unique<Server>(std::move(options))) {}
OurMongoFake::~OurMongoFake() = default;
std::uint16_t OurMongoFake::port() const { return server_->server.port(); }
OurMongoFake::Seen OurMongoFake::seen() const { return server_->server.seen(); }
void OurMongoFake::release_slow() { server_->server.release_slow(); }

}  // namespace pallwyn::test
