// Long transfers over one SSH connection while the keys are exchanged again and again, by the
// server (its RekeyLimit) or by us (our own data limit made small): SFTP uploads and downloads
// and a stream through a direct-tcpip channel, every byte checked, each one finishing.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <future>
#include <optional>
#include <string>

#include "app/state.hpp"
#include "connect/sessions.hpp"
#include "files/transfer.hpp"
#include "files_env.hpp"
#include "sftp/session.hpp"
#include "ssh/channel.hpp"
#include "ssh/connection.hpp"
#include "tunnels/net_helpers.hpp"

namespace pallwyn::files {
namespace {

namespace fs = std::filesystem;
using test::FilesEnv;

// Only a hang runs into this: each transfer takes a second or two.
constexpr auto kHangGuard = std::chrono::minutes(5);
constexpr std::size_t kSize = (40u << 20) + 4099;
constexpr std::uint64_t kSmallLimit = 1u << 20;

std::string pattern_bytes(std::size_t size) {
  std::string s;
  s.reserve(size);
  const auto& block = test::pattern_block();
  while (s.size() < size) s.append(block, 0, std::min(block.size(), size - s.size()));
  return s;
}

asio::awaitable<std::string> send_pattern(std::shared_ptr<ssh::SshChannel> channel,
                                          std::size_t total) {
  const auto& block = test::pattern_block();
  std::size_t sent = 0;
  while (sent < total) {
    const std::size_t at = sent % block.size();
    const std::size_t n = std::min({block.size() - at, total - sent, std::size_t{96 * 1024}});
    auto w = co_await channel->write_all(
        std::span(reinterpret_cast<const std::uint8_t*>(block.data()) + at, n));
    if (!w) co_return "write after " + std::to_string(sent) + ": " + display_app_error(w.error());
    sent += n;
  }
  auto eof = co_await channel->send_eof();
  if (!eof) co_return "eof: " + display_app_error(eof.error());
  co_return std::string();
}

asio::awaitable<std::string> check_pattern(std::shared_ptr<ssh::SshChannel> channel,
                                           std::size_t total) {
  std::vector<std::uint8_t> buf(64 * 1024);
  std::size_t got = 0;
  for (;;) {
    auto n = co_await channel->read_some(buf);
    if (!n) co_return "read after " + std::to_string(got) + ": " + display_app_error(n.error());
    if (*n == 0) break;
    if (!test::matches_pattern(std::string_view(reinterpret_cast<char*>(buf.data()), *n), got))
      co_return "other bytes at " + std::to_string(got);
    got += *n;
  }
  if (got != total) co_return "echoed " + std::to_string(got) + " bytes";
  co_return std::string();
}

// Writes the pattern into a direct-tcpip channel to an echo server while reading it back;
// empty when every byte came back in order, else what went wrong.
asio::awaitable<std::string> echo_stream(ssh::SshConnectionPtr conn, std::uint16_t port,
                                         std::size_t total) {
  using namespace asio::experimental::awaitable_operators;
  auto opened =
      co_await ssh::SshChannel::open_direct_tcpip(conn, "127.0.0.1", port, "127.0.0.1", 0);
  if (!opened) co_return "channel: " + display_app_error(opened.error());
  auto channel = *opened;
  auto [wrote, read] = co_await (send_pattern(channel, total) && check_pattern(channel, total));
  co_await channel->close();
  co_return wrote.empty() ? read : wrote;
}

enum class Initiator { Server, Client };
enum class Kind { Upload, Download, Stream };

struct Case {
  const char* name;
  Initiator initiator;
  // Through a jump host (to the same server): the session then rides on a channel of the
  // first one, through our socket pair rather than its own TCP socket.
  bool jump = false;
};

class RekeyPeerTest : public ::testing::TestWithParam<Case> {
 protected:
  static test::SshdOptions options(Initiator initiator) {
    test::SshdOptions o;
    if (initiator == Initiator::Server) o.rekey_limit = "1M";
    return o;
  }
  RekeyPeerTest() : env_(options(GetParam().initiator)) {}

  // Runs `task` on the app; a task that does not end within the guard ends the connection (which
  // must end the task) and gives none.
  template <class T>
  std::optional<T> finish(asio::awaitable<T> task) {
    auto f = asio::co_spawn(env_.t.app->runtime->executor(), std::move(task), asio::use_future);
    if (f.wait_for(kHangGuard) == std::future_status::ready) return f.get();
    ADD_FAILURE() << "still running after " << kHangGuard.count() << " minutes";
    if (conn_) ssh::disconnect_in_background(conn_);
    if (jump_) ssh::disconnect_in_background(jump_);
    f.wait();
    return std::nullopt;
  }

  // One connection, re-keying after `rekey_bytes` from our side, with an SFTP session on it
  // registered under "s1".
  std::string connect(std::uint64_t rekey_bytes, bool jump) {
    if (jump) {
      auto first = hop(rekey_bytes, nullptr);
      if (!first) return error_text(first.error());
      jump_ = *first;
    }
    auto conn = hop(rekey_bytes, jump_);
    if (!conn) return error_text(conn.error());
    conn_ = *conn;
    auto sftp = env_.t.run(sftp::open_sftp_session(conn_));
    if (!sftp) return error_text(sftp.error());
    connect::register_file_session(*env_.t.app->state, "s1", FileSession{*sftp});
    return {};
  }

  Result<ssh::SshConnectionPtr> hop(std::uint64_t rekey_bytes, ssh::SshConnectionPtr previous) {
    ssh::HopSettings hop{.host = "127.0.0.1",
                         .port = env_.sshd.port(),
                         .username = test::ssh_test_account().user,
                         .method = ssh::AuthMethod::Password,
                         .connect_timeout_secs = 60,
                         .rekey_bytes = rekey_bytes};
    ssh::Credentials credentials{SecretText(test::ssh_test_account().password), std::nullopt};
    return env_.t.run(ssh::connect_ssh_hop(env_.t.app, hop, {}, std::move(credentials),
                                           std::make_shared<test::ScriptedTrust>(),
                                           std::move(previous)));
  }

  void TearDown() override {
    if (conn_) env_.t.run(ssh::ssh_disconnect(conn_));
    if (jump_) env_.t.run(ssh::ssh_disconnect(jump_));
  }

  FilesEnv env_;
  test::TempDir local_;
  ssh::SshConnectionPtr jump_;
  ssh::SshConnectionPtr conn_;
};

TEST_P(RekeyPeerTest, EveryKindOfTransferArrivesWholeAcrossManyKeyExchanges) {
  ASSERT_TRUE(env_.sshd.ok());
  const bool ours = GetParam().initiator == Initiator::Client;
  ASSERT_EQ(connect(ours ? kSmallLimit : 1ull << 30, GetParam().jump), "") << env_.sshd.log();
  const std::string content = pattern_bytes(kSize);
  test::EchoServer echo;

  // Two of each, so that later transfers start on a session that has re-keyed many times.
  for (const Kind kind : {Kind::Stream, Kind::Upload, Kind::Download, Kind::Stream, Kind::Download,
                          Kind::Upload, Kind::Stream}) {
    const char* what = kind == Kind::Upload     ? "upload"
                       : kind == Kind::Download ? "download"
                                                : "stream";
    SCOPED_TRACE(what);
    if (kind == Kind::Upload) {
      test::write_file(local_ / "up.bin", content);
      fs::remove(env_.dir("up.bin"));
      auto r = finish(
          upload_file(env_.t.app, "s1", (local_ / "up.bin").string(), env_.dir(), nullptr, {}));
      ASSERT_TRUE(r);
      ASSERT_TRUE(*r) << error_text(r->error());
      EXPECT_TRUE(test::read_file(env_.dir("up.bin")) == content);
    } else if (kind == Kind::Download) {
      test::write_file(env_.dir("down.bin"), content);
      fs::remove(local_ / "down.bin");
      auto r = finish(download_file(env_.t.app, "s1", env_.dir("down.bin"),
                                    (local_ / "down.bin").string(), nullptr, {}));
      ASSERT_TRUE(r);
      ASSERT_TRUE(*r) << error_text(r->error());
      EXPECT_EQ((*r)->bytes, content.size());
      EXPECT_TRUE(test::read_file(local_ / "down.bin") == content);
    } else {
      auto r = finish(echo_stream(conn_, echo.port(), kSize));
      ASSERT_TRUE(r);
      EXPECT_EQ(*r, "");
    }
    ASSERT_FALSE(ssh::ssh_connection_closed(conn_));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Initiators, RekeyPeerTest,
    ::testing::Values(Case{"ServerReKeys", Initiator::Server},
                      Case{"ClientReKeys", Initiator::Client},
                      Case{"ServerReKeysThroughAJumpHost", Initiator::Server, true},
                      Case{"ClientReKeysThroughAJumpHost", Initiator::Client, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pallwyn::files
