#pragma once
// What the FTP peer tests share: a runtime, sessions on it, a trust decision that records
// what it was asked, and small file helpers.
#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "ftp/session.hpp"
#include "harness/temp_dir.hpp"
#include "runtime/runtime.hpp"

namespace pallwyn::test {

struct TrustLog {
  std::mutex mutex;
  std::vector<ftp::ServerCertificate> asked;
  bool accept = true;
  std::optional<AppError> error;

  std::vector<ftp::ServerCertificate> seen() {
    std::lock_guard lock(mutex);
    return asked;
  }
};

inline ftp::FtpTrust recording_trust(std::shared_ptr<TrustLog> log) {
  return [log](ftp::ServerCertificate cert) -> asio::awaitable<Result<bool>> {
    std::lock_guard lock(log->mutex);
    log->asked.push_back(std::move(cert));
    if (log->error) co_return fail(*log->error);
    co_return log->accept;
  };
}

class FtpEnv {
 public:
  FtpEnv() : runtime(2, 2) {}
  ~FtpEnv() { runtime.shutdown(); }

  template <class T>
  T run(asio::awaitable<T> task) {
    return asio::co_spawn(runtime.executor(), std::move(task), asio::use_future).get();
  }

  std::shared_ptr<ftp::FtpSession> session(ftp::FtpSettings settings, SecretText password = {},
                                           ftp::Timeouts timeouts = {}) {
    settings.host = settings.host.empty() ? "127.0.0.1" : settings.host;
    return std::make_shared<ftp::FtpSession>(
        ftp::Executors{runtime.executor(), runtime.blocking_executor()}, std::move(settings),
        std::move(password), recording_trust(trust), timeouts);
  }

  static ftp::FtpSettings settings(std::uint16_t port, ftp::Security security = ftp::Security::None,
                                   std::string user = {}, bool passive = true) {
    ftp::FtpSettings s;
    s.host = "127.0.0.1";
    s.port = port;
    s.username = std::move(user);
    s.security = security;
    s.passive = passive;
    s.connect_timeout_secs = 10;
    return s;
  }

  std::shared_ptr<TrustLog> trust = std::make_shared<TrustLog>();
  TempDir local;
  runtime::Runtime runtime;
};

// Deterministic bytes that differ from block to block.
inline std::string pattern_bytes(std::size_t n, unsigned seed = 1) {
  std::string out(n, '\0');
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& c : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x & 0xFF);
  }
  return out;
}

inline std::string file_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::string failure_text(const AppError& e) { return error_text(e); }
// For failure messages: the variant and its payload.
inline std::string why(const AppError& e) { return debug_app_error(e); }

}  // namespace pallwyn::test
