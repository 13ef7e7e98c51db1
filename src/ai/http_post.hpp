#pragma once
// One HTTP(S) POST with libcurl: no redirect followed, only http and https, the caller's
// headers in their order, the body byte for byte. Blocking: call it on the blocking pool or a
// thread of its own, never on the GUI thread or a runtime worker.
#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pallwyn::ai {

struct PostOptions {
  std::chrono::seconds timeout{600};         // the whole exchange
  std::chrono::seconds connect_timeout{15};  // establishing the connection
  std::string ca_file;                       // trust anchors in PEM instead of the system's
  // A reply body longer than this fails the post: no real answer comes near it, and a
  // hostile or broken server must not fill the memory.
  std::size_t max_reply_bytes = 32u << 20;
  // Asked once the connection is made (a new one or one kept from before) and before any
  // byte of the request goes out, with the addresses of both ends: false ends the post
  // unsent ("connection refused by check").
  std::function<bool(const std::string& local_ip, int local_port, const std::string& peer_ip,
                     int peer_port)>
      connection_check;
  // Asked about once a second while the exchange runs, from its thread: true ends it
  // (PostFailure::cancelled).
  std::function<bool()> cancelled;
};

struct PostReply {
  long status = 0;
  std::string body;
};

// `answered`: the reply's head had arrived when the transfer failed (a failure while reading).
// `too_large`: the body passed `max_reply_bytes` (announced or read); nothing of it is kept.
struct PostFailure {
  bool answered = false;
  std::string text;  // libcurl's own description
  bool too_large = false;
  bool cancelled = false;  // `PostOptions::cancelled` said so
};

// Easy handles kept between posts so that connections are reused; any thread may post.
class HttpPoster {
 public:
  HttpPoster();
  ~HttpPoster();
  HttpPoster(const HttpPoster&) = delete;
  HttpPoster& operator=(const HttpPoster&) = delete;

  // False when libcurl could not be set up.
  bool usable() const { return usable_; }

  std::expected<PostReply, PostFailure> post(
      const std::string& url, const std::vector<std::pair<std::string, std::string>>& headers,
      std::string_view body, const PostOptions& options);

 private:
  struct Handle;
  std::unique_ptr<Handle> take();
  void give_back(std::unique_ptr<Handle> handle);

  bool usable_ = false;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Handle>> idle_;
};

}  // namespace pallwyn::ai
