#pragma once
// A channel of an SSH connection used as a byte stream: session channels (shell, exec,
// subsystem) and direct-tcpip channels. Every operation runs on the session's owner strand;
// callers await them from any executor.
#include <libssh/libssh.h>

#include <asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/error.hpp"
#include "ssh/session_core.hpp"

namespace pallwyn::ssh {

class SshConnection;
struct SessionLife;

class SshChannel : public std::enable_shared_from_this<SshChannel> {
 public:
  ~SshChannel();
  SshChannel(const SshChannel&) = delete;
  SshChannel& operator=(const SshChannel&) = delete;

  static asio::awaitable<Result<std::shared_ptr<SshChannel>>> open_session(
      std::shared_ptr<SshConnection> connection);
  // Error: the server's refusal in the user's language (`channel_refusal_text`), else the SSH
  // library's text.
  static asio::awaitable<Result<std::shared_ptr<SshChannel>>> open_direct_tcpip(
      std::shared_ptr<SshConnection> connection, std::string host, std::uint16_t port,
      std::string originator = "127.0.0.1", std::uint16_t originator_port = 0);

  // Wraps a channel libssh opened for us (a forwarded-tcpip channel). On the strand only.
  static std::shared_ptr<SshChannel> adopt(std::shared_ptr<SessionCore> core,
                                           std::shared_ptr<SessionLife> life, ssh_channel ch);

  // Some bytes of standard output (or of standard error); 0 once the far end sent EOF.
  asio::awaitable<Result<std::size_t>> read_some(std::span<std::uint8_t> buf,
                                                 bool stderr_stream = false);
  asio::awaitable<VoidResult> write_all(std::span<const std::uint8_t> data);
  asio::awaitable<VoidResult> send_eof();
  // Closes the channel; later operations fail. Never fails itself.
  asio::awaitable<void> close();

  asio::awaitable<VoidResult> request_pty(std::string term, std::uint32_t cols, std::uint32_t rows);
  asio::awaitable<VoidResult> change_pty_size(std::uint32_t cols, std::uint32_t rows);
  asio::awaitable<VoidResult> request_shell();
  asio::awaitable<VoidResult> request_exec(std::string command);
  asio::awaitable<VoidResult> request_subsystem(std::string name);
  // The exit status once the far end sent it and closed; none when it never did.
  asio::awaitable<std::optional<int>> exit_status();

  const std::shared_ptr<SessionCore>& core() const { return core_; }
  // libssh's channel, for operations that read it directly (the exec capture). On the strand
  // only, and only while the session has not freed its channels.
  ssh_channel native_handle() const { return channel_; }

 private:
  SshChannel(std::shared_ptr<SessionCore> core, std::shared_ptr<SessionLife> life, ssh_channel ch)
      : core_(std::move(core)), life_(std::move(life)), channel_(ch) {}

  static asio::awaitable<Result<std::shared_ptr<SshChannel>>> open(
      std::shared_ptr<SshConnection> connection, std::function<int(ssh_channel)> opener,
      bool direct);
  asio::awaitable<VoidResult> request(std::function<int(ssh_channel)> call);

  // Bytes taken from libssh that no caller has asked for yet, per stream (stdout, stderr).
  struct Held {
    std::vector<std::uint8_t> bytes;
    std::size_t off = 0;
    std::size_t size() const { return bytes.size() - off; }
    // Moves up to `out.size()` bytes into `out`.
    std::size_t give(std::span<std::uint8_t> out);
  };
  // Takes everything libssh holds for the stream: into `buf` first, the rest into `held`.
  std::size_t take_buffered(std::span<std::uint8_t> buf, std::size_t got, int stream);

  std::shared_ptr<SessionCore> core_;
  std::shared_ptr<SessionLife> life_;  // keeps the session up while the channel exists
  ssh_channel channel_;                // touched on the strand only
  bool closed_ = false;
  Held held_[2];  // on the strand only
};

}  // namespace pallwyn::ssh
