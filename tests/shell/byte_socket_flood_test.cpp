// A flood of connections without the token on the byte channels' port: the program keeps its
// descriptors, the page still gets its channel, and the server's thread does not spin.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read_until.hpp>
#include <asio/write.hpp>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "files/local.hpp"
#include "harness/flood.hpp"
#include "harness/temp_dir.hpp"
#include "shell/byte_socket.hpp"

namespace pallwyn::shell {
namespace {

using asio::ip::tcp;
using namespace std::chrono_literals;
using test::DescriptorLimit;
using test::Flooder;
using test::HeldDescriptors;
using test::open_descriptors;

class FloodedServer : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = ByteSocketServer::start(
        [this](std::uint32_t, std::uint32_t, std::shared_ptr<ByteSocket> socket) {
          if (on_open_) on_open_();
          socket->finish();
          ++opened_;
        });
    ASSERT_TRUE(started);
    server_ = std::move(*started);
    const std::string url = server_->base_url();  // ws://127.0.0.1:<port>/<token>/
    const auto end = url.size() - 1;
    const auto from = url.rfind('/', end - 1) + 1;
    token_ = url.substr(from, end - from);
  }

  // One page handshake, tried until it is answered (the server may be pausing).
  bool page_handshake_answered() {
    for (int attempt = 0; attempt < 100; ++attempt) {
      if (page_handshake_at_once()) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

  // One page handshake at one try: answered with the upgrade, or not.
  bool page_handshake_at_once() {
    asio::io_context io;
    tcp::socket s(io);
    std::error_code ec;
    s.connect(tcp::endpoint(asio::ip::address_v4::loopback(), server_->port()), ec);
    if (ec) return false;
    const std::string request = "GET /" + token_ +
                                "/1/1 HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                                "Connection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
                                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                "Origin: app://localhost\r\n\r\n";
    asio::write(s, asio::buffer(request), ec);
    std::string head;
    if (!ec) asio::read_until(s, asio::dynamic_buffer(head), "\r\n\r\n", ec);
    return !ec && head.starts_with("HTTP/1.1 101 ");
  }

  bool file_saved(const test::TempDir& dir, const std::string& name) {
    const auto path = dir / name;
    if (!files::save_text_file(path, "kept")) return false;
    return test::read_file(path) == "kept";
  }

  std::unique_ptr<ByteSocketServer> server_;
  std::function<void()> on_open_;  // on the channels' thread, before the channel is finished
  std::string token_;
  std::atomic<int> opened_{0};
};

TEST_F(FloodedServer, ManyConnectionsWithoutTheTokenLeaveDescriptorsAndThePageChannel) {
  test::TempDir dir;
  Flooder flooder(server_->port(), 1500);
  ASSERT_TRUE(flooder.started());
  // Room for the test's own work and not for 1,500 connections.
  DescriptorLimit limit(static_cast<rlim_t>(open_descriptors() + 300));
  ASSERT_TRUE(limit.ok());
  ASSERT_TRUE(flooder.flood());

  EXPECT_TRUE(page_handshake_answered());
  // The channel is handed over right after the answer.
  for (int i = 0; i < 500 && opened_ == 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_GE(opened_.load(), 1);
  EXPECT_TRUE(file_saved(dir, "during-flood.txt"));
  EXPECT_LT(test::busy_share_over_a_second("pw-bytes"), 0.25);
}

TEST_F(FloodedServer, AcceptingPausesWhenTooFewDescriptorsAreLeft) {
  test::TempDir dir;
  Flooder flooder(server_->port(), 50);
  ASSERT_TRUE(flooder.started());
  DescriptorLimit limit(static_cast<rlim_t>(open_descriptors() + 200));
  ASSERT_TRUE(limit.ok());
  // Everything but a few descriptors taken by the program's own work.
  HeldDescriptors held(8);
  ASSERT_TRUE(flooder.flood());

  // The queued connections are not taken at the cost of the last descriptors, nor retried
  // in a loop.
  EXPECT_LT(test::busy_share_over_a_second("pw-bytes"), 0.25);
  EXPECT_TRUE(file_saved(dir, "short-of-descriptors.txt"));

  held.release();
  EXPECT_TRUE(page_handshake_answered());
}

// Another account connecting as fast as it can, idle and with a head begun: each of the page's
// handshakes is answered at its first try, and the connections cost no descriptors.
TEST_F(FloodedServer, AnotherAccountsFloodLeavesThePageEveryHandshake) {
  const int before = open_descriptors();
  test::ForeignFlood flood({server_->port()});
  if (!flood.started()) GTEST_SKIP() << "needs root to connect as another account";
  ASSERT_TRUE(flood.reached(5000));
  int answered = 0, most_descriptors = 0;
  for (int i = 0; i < 10; ++i) {
    answered += page_handshake_at_once();
    most_descriptors = std::max(most_descriptors, open_descriptors());
  }
  EXPECT_EQ(answered, 10);
  for (int i = 0; i < 500 && opened_ < 10; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(opened_.load(), 10);
  EXPECT_LT(most_descriptors, before + 40) << "descriptors held during the flood";
}

// A channel's work holding the channels' thread does not stop the refusing: another account's
// connections are reset on the gate's own thread meanwhile, and the channel came on "pw-bytes".
TEST_F(FloodedServer, AnotherAccountIsRefusedWhileTheChannelsThreadIsBusy) {
  constexpr std::uint64_t kRefusals = 500;
  std::string opened_on;
  std::uint64_t refused_while_busy = 0;
  on_open_ = [&] {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    opened_on = name;
    const std::uint64_t before = server_->refused_connections();
    // A guard, not a measure: before the gate had its own thread, nothing was refused here.
    for (int i = 0; i < 3000 && server_->refused_connections() - before < kRefusals; ++i)
      std::this_thread::sleep_for(10ms);
    refused_while_busy = server_->refused_connections() - before;
  };
  test::ForeignFlood flood({server_->port()});
  if (!flood.started()) GTEST_SKIP() << "needs root to connect as another account";
  ASSERT_TRUE(flood.reached(100));
  ASSERT_TRUE(page_handshake_at_once());
  for (int i = 0; i < 6000 && opened_ == 0; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(opened_.load(), 1);
  EXPECT_EQ(opened_on, "pw-bytes");
  EXPECT_GE(refused_while_busy, kRefusals);
  // And the channels' thread, free again, takes the page's next channel at once.
  on_open_ = {};
  EXPECT_TRUE(page_handshake_at_once());
}

}  // namespace
}  // namespace pallwyn::shell
