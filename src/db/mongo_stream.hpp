#pragma once
// The MongoDB driver's connections on sockets this program opens itself. The driver gives no
// way to interrupt a command it waits on; owning the socket does: a cancel from another thread
// shuts it down, the driver's wait ends with a network error at once, and the server sees its
// client gone.
#include <mongoc/mongoc.h>

#include <chrono>
#include <mutex>
#include <vector>

namespace pallwyn::db {

struct MongoStreamOptions {
  std::chrono::milliseconds connect_timeout{15'000};
  bool tls = false;
  bool allow_invalid_certificates = false;
  bool allow_invalid_hostnames = false;
};

// The sockets one client has open. Must outlive the client it is attached to.
class MongoLinks {
 public:
  explicit MongoLinks(MongoStreamOptions options) : options_(options) {}
  MongoLinks(const MongoLinks&) = delete;
  MongoLinks& operator=(const MongoLinks&) = delete;

  // Every later connection of `client` is opened here (TCP, then TLS when asked for).
  void attach(mongoc_client_t* client);

  // From any thread: every open socket is shut down and no new one is opened.
  void cancel() noexcept;

  // For the streams: a socket opened, one closed; false when cancelled meanwhile.
  bool add(int fd);
  void remove(int fd);
  bool cancelled() const;
  const MongoStreamOptions& options() const { return options_; }

 private:
  MongoStreamOptions options_;
  mutable std::mutex mutex_;
  std::vector<int> open_;
  bool cancelled_ = false;
};

}  // namespace pallwyn::db
