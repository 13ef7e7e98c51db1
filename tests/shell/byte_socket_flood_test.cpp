// A flood of connections without the token on the byte channels' port: the program keeps its
// descriptors, the page still gets its channel, and the server's thread does not spin. The
// flood comes from a separate process (Debian's Python), so that its sockets do not count
// against this process's lowered descriptor limit.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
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
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "files/local.hpp"
#include "harness/temp_dir.hpp"
#include "shell/byte_socket.hpp"

extern char** environ;

namespace pallwyn::shell {
namespace {

using asio::ip::tcp;
using namespace std::chrono_literals;

// Waits for a line on stdin, opens `n` connections and keeps them, says "ready", then sleeps.
constexpr const char* kFlooder = R"(
import resource, socket, sys, time
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
port, n = int(sys.argv[1]), int(sys.argv[2])
sys.stdin.readline()
kept = []
for _ in range(n):
    c = socket.socket()
    c.settimeout(30)
    c.connect(("127.0.0.1", port))
    kept.append(c)
print("ready", flush=True)
time.sleep(600)
)";

class Flooder {
 public:
  Flooder(std::uint16_t port, int connections) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const std::string p = std::to_string(port), n = std::to_string(connections);
    const char* argv[] = {"/usr/bin/python3", "-c", kFlooder, p.c_str(), n.c_str(), nullptr};
    if (::posix_spawn(&pid_, argv[0], &actions, nullptr, const_cast<char**>(argv), environ) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    to_ = in[1];
    from_ = out[0];
  }
  ~Flooder() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (to_ >= 0) ::close(to_);
    if (from_ >= 0) ::close(from_);
  }
  bool started() const { return pid_ > 0; }
  // Starts the flood and waits until every connection is made.
  bool flood() {
    if (::write(to_, "go\n", 3) != 3) return false;
    std::string line;
    char c = 0;
    while (::read(from_, &c, 1) == 1 && c != '\n') line += c;
    return line == "ready";
  }

 private:
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
};

int open_descriptors() {
  int n = 0;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (const dirent* e = ::readdir(d)) n += e->d_name[0] != '.';
    ::closedir(d);
    --n;  // the listing's own
  }
  return n;
}

// The process's soft descriptor limit for as long as it lives.
class DescriptorLimit {
 public:
  explicit DescriptorLimit(rlim_t soft) {
    ::getrlimit(RLIMIT_NOFILE, &old_);
    rlimit lowered = old_;
    lowered.rlim_cur = soft;
    ok_ = ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
  }
  ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &old_); }
  bool ok() const { return ok_; }

 private:
  rlimit old_{};
  bool ok_ = false;
};

// User and system clock ticks of this process's thread named `name`.
long thread_ticks(const std::string& name) {
  long ticks = -1;
  DIR* d = ::opendir("/proc/self/task");
  if (!d) return ticks;
  while (const dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    const std::string dir = std::string("/proc/self/task/") + e->d_name;
    std::string comm;
    std::getline(std::ifstream(dir + "/comm"), comm);
    if (comm != name) continue;
    std::string stat;
    std::getline(std::ifstream(dir + "/stat"), stat);
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::vector<std::string> f{std::istream_iterator<std::string>(fields), {}};
    if (f.size() > 12) ticks = std::stol(f[11]) + std::stol(f[12]);  // utime, stime
  }
  ::closedir(d);
  return ticks;
}

// The share of one second the server's thread spent on a CPU while the flood waited.
double busy_share_over_a_second() {
  const long before = thread_ticks("pw-bytes");
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(1s);
  const long after = thread_ticks("pw-bytes");
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(before, 0) << "no pw-bytes thread";
  return double(after - before) / double(::sysconf(_SC_CLK_TCK)) / seconds;
}

class FloodedServer : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = ByteSocketServer::start(
        [this](std::uint32_t, std::uint32_t, std::shared_ptr<ByteSocket> socket) {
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
      asio::io_context io;
      tcp::socket s(io);
      std::error_code ec;
      s.connect(tcp::endpoint(asio::ip::address_v4::loopback(), server_->port()), ec);
      if (!ec) {
        const std::string request = "GET /" + token_ +
                                    "/1/1 HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                                    "Connection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
                                    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                    "Origin: app://localhost\r\n\r\n";
        asio::write(s, asio::buffer(request), ec);
        std::string head;
        if (!ec) asio::read_until(s, asio::dynamic_buffer(head), "\r\n\r\n", ec);
        if (!ec && head.starts_with("HTTP/1.1 101 ")) return true;
      }
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

  bool file_saved(const test::TempDir& dir, const std::string& name) {
    const auto path = dir / name;
    if (!files::save_text_file(path, "kept")) return false;
    return test::read_file(path) == "kept";
  }

  std::unique_ptr<ByteSocketServer> server_;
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
  EXPECT_LT(busy_share_over_a_second(), 0.25);
}

TEST_F(FloodedServer, AcceptingPausesWhenTooFewDescriptorsAreLeft) {
  test::TempDir dir;
  Flooder flooder(server_->port(), 50);
  ASSERT_TRUE(flooder.started());
  DescriptorLimit limit(static_cast<rlim_t>(open_descriptors() + 200));
  ASSERT_TRUE(limit.ok());
  // Everything but a few descriptors taken by the program's own work.
  std::vector<int> held;
  for (;;) {
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0) break;
    held.push_back(fd);
  }
  for (int i = 0; i < 8 && !held.empty(); ++i) {
    ::close(held.back());
    held.pop_back();
  }
  ASSERT_TRUE(flooder.flood());

  // The queued connections are not taken at the cost of the last descriptors, nor retried
  // in a loop.
  EXPECT_LT(busy_share_over_a_second(), 0.25);
  EXPECT_TRUE(file_saved(dir, "short-of-descriptors.txt"));

  for (int fd : held) ::close(fd);
  EXPECT_TRUE(page_handshake_answered());
}

}  // namespace
}  // namespace pallwyn::shell
