#pragma once
// A W3C WebDriver client for Debian's WebKitWebDriver, spoken as plain HTTP on loopback.
// The driver starts the real program itself (see the capabilities in the e2e tests).
#include <gio/gio.h>

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.hpp"

namespace pallwyn::test {

template <class T>
using Outcome = std::expected<T, std::string>;  // the error is a description for the test log

class WebDriver {
 public:
  // Starts /usr/bin/WebKitWebDriver on a free loopback port; `env` is added to its environment
  // (and so to the program it starts).
  static Outcome<std::unique_ptr<WebDriver>> start(const std::map<std::string, std::string>& env);
  ~WebDriver();  // ends the session (and with it the program) and the driver
  WebDriver(const WebDriver&) = delete;
  WebDriver& operator=(const WebDriver&) = delete;

  // The capabilities that start `binary` with "--automation" plus `args`.
  static Json capabilities_for(const std::string& binary,
                               const std::vector<std::string>& args = {});

  Outcome<std::string> new_session(const Json& capabilities);
  // The script's return value (synchronous "execute").
  Outcome<Json> execute(std::string_view script, Json args = Json::array());
  // Asynchronous "execute": the script calls its last argument with the result.
  Outcome<Json> execute_async(std::string_view script, Json args = Json::array());
  // Runs `script` until it returns true; fails after `seconds`.
  Outcome<void> wait_until(std::string_view script, int seconds);
  Outcome<std::vector<std::uint8_t>> screenshot();
  Outcome<void> set_script_timeout(int milliseconds);

  // One raw command: method, path below the driver root, body (null for none) → "value".
  Outcome<Json> command(std::string_view method, const std::string& path, const Json& body);

 private:
  WebDriver() = default;
  std::uint16_t port_ = 0;
  GSubprocess* process_ = nullptr;
  std::string session_;
};

// True when the PNG shows more than one colour (a blank window shows one).
Outcome<bool> png_has_content(const std::vector<std::uint8_t>& png);

}  // namespace pallwyn::test
