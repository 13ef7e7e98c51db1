// Every byte through every kind of forward, on a loaded machine: many short and long transfers
// in both directions at once through a local, a remote and a dynamic tunnel of a real sshd,
// each checked whole (its length and its SHA-256) as it arrives at the far end. The server
// re-keys often, so that the ends of streams meet key exchanges, half-closes and full windows.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/state.hpp"
#include "harness/busy_load.hpp"
#include "harness/sshd_harness.hpp"
#include "harness/test_account_node.hpp"
#include "harness/test_app.hpp"
#include "tunnels/net_helpers.hpp"
#include "tunnels/tunnels.hpp"

namespace pallwyn::tunnels {
namespace {

using namespace std::chrono_literals;
using Digest = std::array<unsigned char, 32>;

// The bytes of one transfer: a block of a prime length (so that no power-of-two piece lines up
// with it) filled from the transfer's seed, repeated from an offset the seed picks.
class Stream {
 public:
  static constexpr std::size_t kBlock = 1'000'003;
  explicit Stream(std::uint64_t seed) : block_(kBlock), start_(seed % kBlock) {
    std::uint64_t x = seed * 0x9e3779b97f4a7c15ULL + 1;
    for (auto& c : block_) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      c = static_cast<char>(x >> 24);
    }
  }
  // Calls `piece(data, n)` over the first `total` bytes, in order.
  template <class F>
  void each(std::size_t total, F piece) const {
    std::size_t at = start_;
    while (total > 0) {
      const std::size_t n = std::min(total, kBlock - at);
      piece(block_.data() + at, n);
      total -= n;
      at = (at + n) % kBlock;
    }
  }

 private:
  std::vector<char> block_;
  std::size_t start_;
};

class Sha256 {
 public:
  Sha256() : ctx_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr); }
  ~Sha256() { EVP_MD_CTX_free(ctx_); }
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void add(const char* data, std::size_t n) { EVP_DigestUpdate(ctx_, data, n); }
  Digest done() {
    Digest d{};
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx_, d.data(), &len);
    return d;
  }

 private:
  EVP_MD_CTX* ctx_;
};

Digest digest_of(std::uint64_t seed, std::size_t total) {
  Sha256 sha;
  Stream(seed).each(total, [&](const char* p, std::size_t n) { sha.add(p, n); });
  return sha.done();
}

bool send_all(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    const auto w = ::send(fd, data, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

bool recv_all(int fd, char* data, std::size_t n) {
  while (n > 0) {
    const auto r = ::recv(fd, data, n, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    data += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

// What a client asks of the peer: 'd' (send me `size` bytes of the seed's stream, then close)
// or 'u' (take my bytes until I end, then answer their count and digest).
struct Request {
  char mode = 'd';
  std::uint64_t size = 0;
  std::uint64_t seed = 0;
};
constexpr std::size_t kRequestBytes = 17;
constexpr std::size_t kAnswerBytes = 8 + 32;

std::string encode(const Request& r) {
  std::string out(kRequestBytes, '\0');
  out[0] = r.mode;
  std::memcpy(out.data() + 1, &r.size, 8);
  std::memcpy(out.data() + 9, &r.seed, 8);
  return out;
}

// The far end of every transfer, one thread per connection.
class TransferPeer {
 public:
  TransferPeer() {
    const auto listener = test::listen_on_loopback(128);
    fd_ = listener.fd;
    port_ = listener.port;
    thread_ = std::thread([this] { accept_loop(); });
  }
  ~TransferPeer() {
    stopping_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
    std::lock_guard lock(mutex_);
    for (auto& w : workers_) w.join();
  }
  std::uint16_t port() const { return port_; }

 private:
  void accept_loop() {
    for (;;) {
      const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) {
        if (stopping_) return;
        continue;
      }
      timeval guard{120, 0};
      setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
      std::lock_guard lock(mutex_);
      workers_.emplace_back([c] {
        serve(c);
        ::close(c);
      });
    }
  }
  static void serve(int c) {
    std::string head(kRequestBytes, '\0');
    if (!recv_all(c, head.data(), head.size())) return;
    Request r;
    r.mode = head[0];
    std::memcpy(&r.size, head.data() + 1, 8);
    std::memcpy(&r.seed, head.data() + 9, 8);
    if (r.mode == 'd') {
      // All of it, then the close at once: the end of the stream follows its last bytes as
      // closely as it can.
      Stream(r.seed).each(r.size, [&](const char* p, std::size_t n) {
        if (!send_all(c, p, n)) return;
      });
      return;
    }
    Sha256 sha;
    std::uint64_t got = 0;
    std::vector<char> buf(256 * 1024);
    for (;;) {
      const auto n = ::recv(c, buf.data(), buf.size(), 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      sha.add(buf.data(), static_cast<std::size_t>(n));
      got += static_cast<std::uint64_t>(n);
    }
    const Digest d = sha.done();
    std::string answer(kAnswerBytes, '\0');
    std::memcpy(answer.data(), &got, 8);
    std::memcpy(answer.data() + 8, d.data(), d.size());
    (void)send_all(c, answer.data(), answer.size());
  }

  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::thread> workers_;
};

enum class Via { Local, Remote, Socks };

struct Job {
  Via via;
  Request request;
  // A download whose client ends its side right after the request: the end of one direction
  // meets the whole stream of the other.
  bool half_close = false;
};

std::string name_of(const Job& job) {
  const char* via = job.via == Via::Local ? "local" : job.via == Via::Remote ? "remote" : "socks";
  return std::string(via) +
         (job.request.mode == 'u' ? " upload "
          : job.half_close        ? " download after a half-close "
                                  : " download ") +
         std::to_string(job.request.size) + " bytes (seed " + std::to_string(job.request.seed) +
         ")";
}

// One transfer; empty when every byte arrived, else what went wrong.
std::string run_job(const Job& job, std::uint16_t port, std::uint16_t peer_port) {
  test::Client c(port);
  if (!c.ok()) return "cannot connect";
  timeval guard{120, 0};
  setsockopt(c.fd(), SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
  if (job.via == Via::Socks) {
    std::string hello = {5, 1, 0, 5, 1, 0, 1, 127, 0, 0, 1};
    hello.push_back(static_cast<char>(peer_port >> 8));
    hello.push_back(static_cast<char>(peer_port & 0xff));
    if (!c.send(hello) || c.recv_exact(2) != std::string("\x05\x00", 2)) return "SOCKS greeting";
    const auto reply = c.recv_exact(10);
    if (reply.size() != 10 || reply[1] != 0) return "SOCKS refused the connection";
  }
  const auto& r = job.request;
  if (!c.send(encode(r))) return "cannot send the request";
  if (job.half_close) c.shutdown_write();
  if (r.mode == 'd') {
    Sha256 sha;
    std::uint64_t got = 0;
    std::vector<char> buf(256 * 1024);
    for (;;) {
      const auto n = ::recv(c.fd(), buf.data(), buf.size(), 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return "read failed after " + std::to_string(got) + " bytes: " + strerror(errno);
      if (n == 0) break;
      sha.add(buf.data(), static_cast<std::size_t>(n));
      got += static_cast<std::uint64_t>(n);
    }
    if (got != r.size) return "received " + std::to_string(got) + " bytes";
    if (sha.done() != digest_of(r.seed, r.size)) return "the bytes differ (digest)";
    return {};
  }
  bool sent = true;
  Stream(r.seed).each(r.size, [&](const char* p, std::size_t n) {
    if (sent) sent = send_all(c.fd(), p, n);
  });
  if (!sent) return "send failed";
  c.shutdown_write();
  const auto answer = c.recv_exact(kAnswerBytes);
  if (answer.size() != kAnswerBytes) return "no answer from the peer";
  std::uint64_t got = 0;
  std::memcpy(&got, answer.data(), 8);
  Digest d{};
  std::memcpy(d.data(), answer.data() + 8, d.size());
  if (got != r.size) return "the peer received " + std::to_string(got) + " bytes";
  if (d != digest_of(r.seed, r.size)) return "the peer received other bytes (digest)";
  return {};
}

class TunnelIntegrityTest : public ::testing::Test {
 protected:
  static test::SshdOptions sshd_options() {
    test::SshdOptions o;
    // A key exchange every few megabytes, and every few seconds: each long transfer meets
    // several, and the ends of many short ones do too.
    o.config = {"RekeyLimit 4M 2s"};
    return o;
  }
  TunnelIntegrityTest() : sshd_(sshd_options()) {}

  // The loaded machine may take a while to sign in.
  records::ConnectionNode node() {
    auto n = test::test_account_node("c1", sshd_.port());
    n.ssh->connect_timeout_secs = 30;
    return n;
  }
  records::Secret secret() { return test::test_account_secret(); }
  records::Tunnel tunnel(std::string id, records::TunnelKind kind, std::uint16_t bind_port,
                         std::optional<std::uint16_t> dest_port) {
    return test::loopback_tunnel(id, id, kind, bind_port, dest_port);
  }
  VoidResult start(records::Tunnel t) {
    return t_.run(tunnel_start(t_.app, std::move(t), node(), secret()));
  }
  // The port the server listens on for a remote tunnel.
  std::uint16_t server_port(const std::string& id) {
    std::uint16_t port = 0;
    t_.app->state->tunnels.update(id, [&](const std::shared_ptr<ActiveTunnel>& entry) {
      if (auto* own = std::get_if<OwnConnection>(&entry->owner)) {
        std::lock_guard lock(own->connection->remote_forwards().mutex);
        for (auto& [p, target] : own->connection->remote_forwards().entries)
          port = static_cast<std::uint16_t>(p);
      }
    });
    return port;
  }

  test::Sshd sshd_;
  test::TestApp t_{{.workers = 0, .blocking_threads = 0}};  // as many workers as the program has
  TransferPeer peer_;
};

TEST_F(TunnelIntegrityTest, EveryTransferArrivesWholeThroughEachKindOfForwardOnALoadedMachine) {
  ASSERT_TRUE(sshd_.ok());
  const auto local_port = test::free_loopback_port();
  const auto socks_port = test::free_loopback_port();
  auto started = start(tunnel("local", records::TunnelKind::Local, local_port, peer_.port()));
  ASSERT_TRUE(started) << error_text(started.error());
  started = start(tunnel("socks", records::TunnelKind::Dynamic, socks_port, std::nullopt));
  ASSERT_TRUE(started) << error_text(started.error());
  started = start(tunnel("remote", records::TunnelKind::Remote, 0, peer_.port()));
  ASSERT_TRUE(started) << error_text(started.error());
  const auto remote_port = server_port("remote");
  ASSERT_NE(remote_port, 0);

  // Short ones around the sizes where packets, windows and buffers end, and long ones that
  // fill every window and buffer on the way; both directions, through each kind.
  const std::vector<std::uint64_t> sizes = {
      0,     1,       2,         4095,      4096,    32767,         32768,   32769,    65535,
      65536, 262'144, 1'000'003, 1'280'000, 2 << 20, (2 << 20) + 1, 8 << 20, 24 << 20, 48 << 20};
  std::vector<Job> jobs;
  std::uint64_t seed = 1;
  for (Via via : {Via::Local, Via::Remote, Via::Socks}) {
    for (char mode : {'d', 'u'}) {
      for (auto size : sizes) {
        jobs.push_back({via, {mode, size, seed}, mode == 'd' && seed % 2 == 0});
        ++seed;
      }
    }
  }
  // Long and short ones interleaved, so that short transfers end while long ones stream.
  std::vector<Job> order;
  for (std::size_t i = 0, j = jobs.size(); i < j; ++i) {
    order.push_back(jobs[i]);
    if (--j > i) order.push_back(jobs[j]);
  }

  std::mutex mutex;
  std::vector<std::string> faults;
  std::atomic<std::size_t> next{0};
  {
    test::BusyLoad load;
    std::vector<std::thread> clients;
    for (int i = 0; i < 8; ++i) {
      clients.emplace_back([&] {
        for (;;) {
          const std::size_t k = next++;
          if (k >= order.size()) return;
          const Job& job = order[k];
          const std::uint16_t port = job.via == Via::Local    ? local_port
                                     : job.via == Via::Remote ? remote_port
                                                              : socks_port;
          const std::string fault = run_job(job, port, peer_.port());
          if (fault.empty()) continue;
          std::lock_guard lock(mutex);
          faults.push_back(name_of(job) + ": " + fault);
        }
      });
    }
    for (auto& c : clients) c.join();
  }
  std::string all;
  for (const auto& f : faults) all += f + "\n";
  EXPECT_TRUE(faults.empty()) << faults.size() << " of " << order.size() << " transfers broken:\n"
                              << all;
  // Each tunnel is still the one that was started: no transfer broke a connection.
  for (const char* id : {"local", "socks", "remote"}) {
    EXPECT_TRUE(t_.app->state->tunnels.contains(id)) << id;
    EXPECT_TRUE(stop_tunnel(t_.app, id)) << id;
  }
}

}  // namespace
}  // namespace pallwyn::tunnels
