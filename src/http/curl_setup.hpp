#pragma once
// What every libcurl transfer of the program holds to, set in one place: the schemes it may
// use, no redirect followed, the peer's certificate and name checked, its time limits and the
// size of the answer it accepts.
#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace pallwyn::http {

// libcurl's global set-up, once for the process before the first handle; false where it failed.
bool curl_ready();

struct SlistFree {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using HeaderList = std::unique_ptr<curl_slist, SlistFree>;

// One header line more; false (the list as it was) when memory runs out.
bool append_header(HeaderList& list, const std::string& line);

struct Limits {
  const char* protocols;       // "https" or "http,https", for the first request and any redirect
  const std::string& ca_file;  // trust anchors in PEM instead of the system's, when not empty
  std::chrono::seconds timeout;
  std::chrono::seconds connect_timeout;
  std::uint64_t max_bytes;  // an announced Content-Length above it fails before the body
};

void harden(CURL* h, const Limits& limits);

}  // namespace pallwyn::http
