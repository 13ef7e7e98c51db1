#pragma once
// HTTPS GET with libcurl: no redirects followed, no other scheme, header values checked, a
// cap on the body. Blocking; run it on the blocking pool.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/error.hpp"

namespace pallwyn::updater {

struct HttpOptions {
  std::chrono::seconds timeout{15};  // the whole transfer
  std::vector<std::pair<std::string, std::string>> headers;
  // Trust anchors in PEM instead of the system's store (tests with their own CA).
  std::string ca_file;
  std::uint64_t max_bytes = 1 << 20;
};

// Bytes received so far and the size the server announced, when it did.
using Progress = std::function<void(std::uint64_t done, std::optional<std::uint64_t> total)>;

// An "https://" address with a host; anything else is refused before a byte is sent.
VoidResult check_https_url(std::string_view url);

// A header is "Name: value" with a token name and a value free of CR, LF and NUL.
VoidResult check_header(std::string_view name, std::string_view value);

// The body of a 200 answer.
Result<std::string> http_get(std::string_view url, const HttpOptions& options);

// Streams the body of a 200 answer to `sink`, which may refuse more (false) to stop.
// A stop request ends the transfer with AppError::Cancelled.
VoidResult http_stream(std::string_view url, const HttpOptions& options,
                       const std::function<bool(std::string_view chunk)>& sink,
                       const Progress& progress, std::stop_token stop);

}  // namespace pallwyn::updater
