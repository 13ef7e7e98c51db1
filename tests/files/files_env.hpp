#pragma once
// A real OpenSSH server with internal-sftp, an application handle, and a folder on this
// machine that the server's test account may write: what the file-session tests share.
#include <sys/stat.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "app/channel.hpp"
#include "files/session.hpp"
#include "harness/sshd_harness.hpp"
#include "harness/test_account_node.hpp"
#include "harness/test_app.hpp"

namespace pallwyn::test {

inline records::ConnectionNode sftp_node(std::uint16_t port) {
  return test_account_node("files", port, records::Protocol::Sftp);
}

inline records::Secret account_secret() { return test_account_secret(); }

// Progress messages as they came; `on_message` runs for each (a test cancels from there).
class ProgressChannel : public Channel {
 public:
  std::function<void(const Json&)> on_message;
  void send(Json message) override {
    if (on_message) on_message(message);
    std::lock_guard lock(mutex_);
    messages_.push_back(std::move(message));
  }
  void send_bytes(std::span<const std::uint8_t>) override {}
  std::uint64_t id() const override { return 7; }
  std::vector<Json> messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Json> messages_;
};

class FilesEnv {
 public:
  explicit FilesEnv(SshdOptions options = {}) : sshd(std::move(options)) {
    // The server writes here as the test account.
    std::filesystem::permissions(work.path(), std::filesystem::perms::all);
  }

  // A folder below the work folder that the test account may change.
  std::string make_dir(const std::string& rel) const {
    std::filesystem::path p = work.path();
    for (const auto& part : std::filesystem::path(rel)) {
      p /= part;
      std::filesystem::create_directory(p);
      std::filesystem::permissions(p, std::filesystem::perms::all);
    }
    return p.string();
  }
  void make_file(const std::string& rel, const std::string& content = "x") const {
    write_file(work.path() / rel, content);
  }

  // files_connect under `id`; the error text when it fails.
  std::string connect(const std::string& id) {
    auto r = t.run(files::files_connect(t.app, id, sftp_node(sshd.port()), account_secret()));
    return r ? std::string() : error_text(r.error());
  }

  std::string dir(const std::string& rel = "") const {
    return rel.empty() ? work.path().string() : (work.path() / rel).string();
  }

  std::size_t session_count() { return t.app->state->file_sessions.size(); }

  Sshd sshd;
  TestApp t;
  TempDir work;
};

}  // namespace pallwyn::test
