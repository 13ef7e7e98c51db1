// Hop probes, unreachable reports, silence and a missing route, in three network namespaces
// this test makes (client, router, server) with no route out of them: nothing leaves the
// machine. Skipped where namespaces cannot be made (no root, no "ip").
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "harness/test_app.hpp"
#include "lib/unique_fd.hpp"
#include "tools/ping.hpp"
#include "tools/port_check.hpp"

namespace pallwyn::test {
namespace {

bool sh(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// client 10.201.1.2 -- 10.201.1.1 router 10.201.2.1 -- 10.201.2.2 server; the router drops
// 10.201.3.0/24 silently; the client has no route to anything else.
class Topology {
 public:
  Topology() {
    const std::string id = std::to_string(::getpid());
    a_ = "pwa" + id;
    r_ = "pwr" + id;
    b_ = "pwb" + id;
    const std::string va = "pw" + id + "a", vr1 = "pw" + id + "r", vb = "pw" + id + "b",
                      vr2 = "pw" + id + "s";
    const std::vector<std::string> steps = {
        "ip netns add " + a_,
        "ip netns add " + r_,
        "ip netns add " + b_,
        "ip link add " + va + " netns " + a_ + " type veth peer name " + vr1 + " netns " + r_,
        "ip link add " + vb + " netns " + b_ + " type veth peer name " + vr2 + " netns " + r_,
        in(a_, "ip addr add 10.201.1.2/24 dev " + va),
        in(a_, "ip link set " + va + " up"),
        in(a_, "ip link set lo up"),
        in(a_, "ip route add 10.201.2.0/24 via 10.201.1.1"),
        in(a_, "ip route add 10.201.3.0/24 via 10.201.1.1"),
        in(r_, "ip addr add 10.201.1.1/24 dev " + vr1),
        in(r_, "ip addr add 10.201.2.1/24 dev " + vr2),
        in(r_, "ip link set " + vr1 + " up"),
        in(r_, "ip link set " + vr2 + " up"),
        in(r_, "sysctl -w net.ipv4.ip_forward=1"),
        in(r_, "ip route add blackhole 10.201.3.0/24"),
        in(b_, "ip addr add 10.201.2.2/24 dev " + vb),
        in(b_, "ip link set " + vb + " up"),
        in(b_, "ip route add 10.201.1.0/24 via 10.201.2.1"),
    };
    for (const auto& s : steps) {
      if (!sh(s)) {
        failed_ = s;
        return;
      }
    }
  }
  ~Topology() {
    for (const auto& n : {a_, r_, b_}) sh("ip netns del " + n);
  }
  const std::string& failed() const { return failed_; }
  const std::string& client() const { return a_; }

 private:
  static std::string in(const std::string& ns, const std::string& cmd) {
    return "ip netns exec " + ns + " " + cmd;
  }
  std::string a_, r_, b_, failed_;
};

// Moves the calling thread into a namespace for the scope, and back; threads it starts
// meanwhile (the runtime's) stay in it.
class InNamespace {
 public:
  explicit InNamespace(const std::string& name)
      : home_(::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC)) {
    UniqueFd target(::open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC));
    ok_ = home_ && target && ::setns(target.get(), CLONE_NEWNET) == 0;
  }
  ~InNamespace() {
    if (home_) ::setns(home_.get(), CLONE_NEWNET);
  }
  bool ok() const { return ok_; }

 private:
  UniqueFd home_;
  bool ok_ = false;
};

asio::ip::address ip(const char* text) { return asio::ip::make_address(text); }

TEST(RouteNamespaces, HopsUnreachableSilenceAndNoRoute) {
  if (::geteuid() != 0 || !sh("command -v ip"))
    GTEST_SKIP() << "network namespaces need root and ip";
  Topology net;
  if (!net.failed().empty()) GTEST_SKIP() << "could not build the namespaces: " << net.failed();
  InNamespace inside(net.client());
  ASSERT_TRUE(inside.ok());

  // The router answers at hop 1, the server at hop 2.
  auto hop1 = tools::run_ping_hop(ip("10.201.2.2"), 1, 2000);
  ASSERT_TRUE(hop1);
  EXPECT_EQ(hop1->ip, "10.201.1.1");
  EXPECT_FALSE(hop1->reached);
  EXPECT_FALSE(hop1->error);
  EXPECT_TRUE(hop1->ms);
  auto hop2 = tools::run_ping_hop(ip("10.201.2.2"), 2, 2000);
  ASSERT_TRUE(hop2);
  EXPECT_EQ(hop2->ip, "10.201.2.2");
  EXPECT_TRUE(hop2->reached);

  // A host missing behind the router: its unreachable report.
  auto missing = tools::run_ping_once(ip("10.201.2.99"), 5000);
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->ms);
  ASSERT_TRUE(missing->error) << "no unreachable line";
  EXPECT_NE(missing->error->find("Unreachable"), std::string::npos) << *missing->error;
  auto missing_hop = tools::run_ping_hop(ip("10.201.2.99"), 5, 5000);
  ASSERT_TRUE(missing_hop);
  EXPECT_EQ(missing_hop->ip, "10.201.1.1");
  EXPECT_TRUE(missing_hop->error);

  // Dropped silently: no answer at all.
  auto silent = tools::run_ping_once(ip("10.201.3.1"), 1000);
  ASSERT_TRUE(silent);
  EXPECT_EQ(tools::to_json(*silent),
            (Json{{"ip", "10.201.3.1"}, {"ms", nullptr}, {"ttl", nullptr}, {"error", nullptr}}));
  EXPECT_EQ(tools::to_json(*tools::run_ping_hop(ip("10.201.3.1"), 3, 1000)),
            (Json{{"ip", nullptr}, {"ms", nullptr}, {"reached", false}, {"error", nullptr}}));

  // No route from the client: the echo is simply lost.
  auto unrouted = tools::run_ping_once(ip("10.201.9.1"), 1000);
  ASSERT_TRUE(unrouted);
  EXPECT_FALSE(unrouted->ms);

  // The TCP probe sees the same four cases (the runtime's threads start inside the namespace).
  TestApp t;
  auto probe = [&](const char* addr, std::uint16_t port, int ms) {
    return t.run(tools::tcp_port_probe(ip(addr), port, std::chrono::milliseconds(ms)));
  };
  EXPECT_EQ(probe("10.201.2.2", 9, 2000).status, "closed");
  EXPECT_EQ(probe("10.201.3.1", 80, 300).status, "timeout");
  auto no_route = probe("10.201.9.1", 80, 2000);
  EXPECT_EQ(no_route.status, "error");
  EXPECT_EQ(no_route.error, "Rede inalcançável");  // the window's language, not the C library's
  EXPECT_FALSE(no_route.ms);
}

}  // namespace
}  // namespace pallwyn::test
