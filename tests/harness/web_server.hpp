#pragma once
// A local web server for the web view tests: HTTP and HTTPS (a self-signed certificate made
// by openssl) on 127.0.0.1, serving small pages titled by their path (web_test_server.py).
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "harness/temp_dir.hpp"

namespace pallwyn::test {

class WebTestServer {
 public:
  WebTestServer();
  ~WebTestServer();
  WebTestServer(const WebTestServer&) = delete;
  WebTestServer& operator=(const WebTestServer&) = delete;

  bool ok() const { return pid_ > 0; }
  // "http://127.0.0.1:<port>" and the same for https, without a trailing slash.
  std::string http() const { return "http://127.0.0.1:" + std::to_string(http_port_); }
  std::string https() const { return "https://127.0.0.1:" + std::to_string(https_port_); }
  // What the login forms (/login/<ms>) posted so far, one JSON object of their fields each.
  std::vector<std::string> submissions() const;

 private:
  TempDir temp_;
  std::filesystem::path submissions_;
  pid_t pid_ = -1;
  std::uint16_t http_port_ = 0;
  std::uint16_t https_port_ = 0;
};

}  // namespace pallwyn::test
