#include "ai/http_post.hpp"

#include <curl/curl.h>

#include "http/curl_setup.hpp"

namespace pallwyn::ai {
namespace {

struct BodySink {
  std::string* body;
  std::size_t cap;
  bool over = false;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<BodySink*>(user);
  const std::size_t n = size * count;
  if (n > sink->cap - sink->body->size()) {
    sink->over = true;
    return 0;  // ends the transfer with a write error
  }
  sink->body->append(data, n);
  return n;
}

using ConnectionCheck = decltype(PostOptions::connection_check);

int on_connected(void* user, char* peer_ip, char* local_ip, int peer_port, int local_port) {
  const auto& check = *static_cast<const ConnectionCheck*>(user);
  const bool ok = check(local_ip ? local_ip : "", local_port, peer_ip ? peer_ip : "", peer_port);
  return ok ? CURL_PREREQFUNC_OK : CURL_PREREQFUNC_ABORT;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto& cancelled = *static_cast<const std::function<bool()>*>(user);
  return cancelled() ? 1 : 0;  // non-zero aborts the transfer
}

}  // namespace

struct HttpPoster::Handle {
  Handle() : easy(curl_easy_init()) {}
  ~Handle() {
    if (easy) curl_easy_cleanup(easy);
  }
  CURL* easy;
};

HttpPoster::HttpPoster() : usable_(http::curl_ready()) {
  if (usable_) {
    auto probe = std::make_unique<Handle>();
    usable_ = probe->easy != nullptr;
    if (usable_) idle_.push_back(std::move(probe));
  }
}

HttpPoster::~HttpPoster() = default;

std::unique_ptr<HttpPoster::Handle> HttpPoster::take() {
  {
    std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      auto h = std::move(idle_.back());
      idle_.pop_back();
      return h;
    }
  }
  return std::make_unique<Handle>();
}

void HttpPoster::give_back(std::unique_ptr<Handle> handle) {
  std::lock_guard lock(mutex_);
  idle_.push_back(std::move(handle));
}

std::expected<PostReply, PostFailure> HttpPoster::post(
    const std::string& url, const std::vector<std::pair<std::string, std::string>>& headers,
    std::string_view body, const PostOptions& options) {
  if (!usable_) return std::unexpected(PostFailure{false, "cliente http"});
  auto handle = take();
  if (!handle->easy) return std::unexpected(PostFailure{false, "cliente http"});
  CURL* h = handle->easy;
  curl_easy_reset(h);

  http::HeaderList list;
  for (const auto& [name, value] : headers) {
    if (!http::append_header(list, name + ": " + value))
      return std::unexpected(PostFailure{false, "out of memory"});
  }
  // curl would add "Expect: 100-continue" to large bodies and wait for it; not wanted.
  static_cast<void>(http::append_header(list, "Expect:"));

  PostReply reply;
  BodySink sink{&reply.body, options.max_reply_bytes};
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  http::harden(h, {"http,https", options.ca_file, options.timeout, options.connect_timeout,
                   options.max_reply_bytes});
  // No proxy from the environment: the key and the MCP token go to the address given only.
  curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(h, CURLOPT_POST, 1L);
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.get());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
  if (options.connection_check) {
    curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, on_connected);
    curl_easy_setopt(h, CURLOPT_PREREQDATA, &options.connection_check);
  }
  if (options.cancelled) {
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &options.cancelled);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  }

  const CURLcode code = curl_easy_perform(h);
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &reply.status);
  // The list dies with this call: the handle must not point at it afterwards.
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, nullptr);
  curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, nullptr);
  curl_easy_setopt(h, CURLOPT_PREREQDATA, nullptr);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, nullptr);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, nullptr);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 1L);
  if (code != CURLE_OK) {
    PostFailure failure{reply.status != 0, error[0] != '\0' ? error : curl_easy_strerror(code),
                        sink.over || code == CURLE_FILESIZE_EXCEEDED,
                        code == CURLE_ABORTED_BY_CALLBACK};
    return std::unexpected(std::move(failure));  // a failed handle is not kept
  }
  give_back(std::move(handle));
  return reply;
}

}  // namespace pallwyn::ai
