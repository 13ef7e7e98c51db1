// The port check and the private network scan on loopback: streamed results, request order,
// the bounds on sockets and ping children at once, cancelling, and refusals that send nothing.
#include "tools/port_check.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <atomic>
#include <set>

#include "harness/loopback.hpp"
#include "runtime/cancellation.hpp"
#include "tool_call.hpp"
#include "tools/net_scan.hpp"

namespace pallwyn::test {
namespace {

using tools::PortProbeResult;

// How many calls run at once, at most.
struct Gauge {
  std::atomic<int> now{0};
  std::atomic<int> most{0};
  std::atomic<int> calls{0};
  void enter() {
    ++calls;
    const int n = ++now;
    int seen = most.load();
    while (n > seen && !most.compare_exchange_weak(seen, n)) {
    }
  }
  void leave() { --now; }
};

asio::awaitable<PortProbeResult> gauged_probe(std::shared_ptr<Gauge> g, asio::ip::address a,
                                              std::uint16_t port, std::chrono::milliseconds t) {
  g->enter();
  auto r = co_await tools::tcp_port_probe(a, port, t);
  g->leave();
  co_return r;
}

// Even ports answer at once; odd ones hang until dropped.
asio::awaitable<PortProbeResult> half_hanging(asio::ip::address, std::uint16_t port,
                                              std::chrono::milliseconds) {
  if (port % 2 == 0) co_return PortProbeResult{port, "closed", 0, std::nullopt};
  asio::steady_timer forever(co_await asio::this_coro::executor, std::chrono::hours(1));
  co_await forever.async_wait(asio::use_awaitable);
  co_return PortProbeResult{port, "open", 0, std::nullopt};
}

// A port that refuses: bound, never listening, held for the test's life.
struct RefusingPort {
  int fd = -1;
  std::uint16_t port = 0;
  RefusingPort() {
    const auto bound = bound_on_loopback();
    fd = bound.fd;
    port = bound.port;
  }
  ~RefusingPort() { ::close(fd); }
};

TEST(PortCheck, StreamsEveryPortAndAnswersInRequestOrder) {
  TestApp t;
  auto a = listen_on_loopback(16);
  auto b = listen_on_loopback(16);
  RefusingPort closed;
  auto channel = t.shell->add_recording_channel(3);
  const std::vector<int> ports = {a.port, closed.port, b.port, a.port};
  auto r = resolved(call_tool(t, "tool_port_check",
                              {{"scanId", "s1"},
                               {"host", " 127.0.0.1 "},
                               {"ports", ports},
                               {"timeoutMs", 0},
                               {"onResult", channel_ref(3)}}));
  ASSERT_TRUE(r.is_array()) << r;
  ASSERT_EQ(r.size(), 4u);
  const std::vector<std::string> status = {"open", "closed", "open", "open"};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(r[i]["port"], ports[i]);
    EXPECT_EQ(r[i]["status"], status[i]) << r[i];
    EXPECT_TRUE(r[i]["ms"].is_number_unsigned());
    EXPECT_TRUE(r[i]["error"].is_null());
  }
  EXPECT_EQ(channel->messages().size(), 4u);
  EXPECT_TRUE(t.app->state->scan_cancels.empty());
  ::close(a.fd);
  ::close(b.fd);
}

// A check started under the id of one still running takes its place: the older one, whose
// cancel nothing can reach any more, is cancelled.
TEST(PortCheck, AReplacedRunIsCancelled) {
  TestApp t;
  RefusingPort closed;
  auto older = std::make_shared<runtime::CancellationToken>();
  auto channel = t.shell->add_recording_channel(3);
  (void)t.app->state->scan_cancels.insert_or_replace("s1", older);
  auto r = resolved(call_tool(t, "tool_port_check",
                              {{"scanId", "s1"},
                               {"host", "127.0.0.1"},
                               {"ports", {closed.port}},
                               {"timeoutMs", 0},
                               {"onResult", channel_ref(3)}}));
  ASSERT_EQ(r.size(), 1u) << r;
  EXPECT_TRUE(older->is_cancelled());
  EXPECT_TRUE(t.app->state->scan_cancels.empty());
}

TEST(PortCheck, RefusesBadRequestsBeforeAnyLookup) {
  TestApp t;
  t.shell->add_recording_channel(3);
  auto args = [](Json ports, const char* host) {
    return Json{{"scanId", "s"},
                {"host", host},
                {"ports", std::move(ports)},
                {"timeoutMs", 100},
                {"onResult", channel_ref(3)}};
  };
  EXPECT_EQ(rejection(call_tool(t, "tool_port_check", args(Json::array(), "x.invalid"))),
            "informe ao menos uma porta");
  EXPECT_EQ(
      rejection(call_tool(t, "tool_port_check", args(std::vector<int>(1025, 80), "x.invalid"))),
      "no máximo 1024 portas por teste");
  EXPECT_TRUE(rejection(call_tool(t, "tool_port_check", args(Json::array({80}), "x.invalid")))
                  .starts_with("não foi possível resolver x.invalid"));
  EXPECT_TRUE(t.app->state->scan_cancels.empty());
  // Cancelling what never registered does nothing.
  EXPECT_EQ(resolved(call_tool(t, "tool_port_cancel", {{"scanId", "s"}})), Json(nullptr));
}

TEST(PortCheck, ChecksTheMostPortsWithAtMostAHundredSocketsAtOnce) {
  TestApp t({.workers = 4, .blocking_threads = 4});
  std::vector<LoopbackListener> open;
  for (int i = 0; i < 8; ++i) open.push_back(listen_on_loopback(64));
  std::vector<std::uint16_t> ports;
  for (const auto& l : open) ports.push_back(l.port);
  for (std::uint16_t p = 1; ports.size() < tools::kMaxCheckPorts; ++p) ports.push_back(p);
  auto gauge = std::make_shared<Gauge>();
  tools::PortProbe probe = [gauge](auto a, auto p, auto ms) {
    return gauged_probe(gauge, a, p, ms);
  };
  auto channel = std::make_shared<RecordingChannel>();
  auto r = t.run(tools::port_check(*t.app->state, t.app->runtime->blocking_executor(),
                                   {"big", "127.0.0.1", ports, 2000, channel}, probe));
  ASSERT_TRUE(r) << display_app_error(r.error());
  ASSERT_EQ(r->size(), ports.size());
  for (std::size_t i = 0; i < ports.size(); ++i) {
    EXPECT_EQ((*r)[i]["port"], ports[i]);
    if (i < open.size()) {
      EXPECT_EQ((*r)[i]["status"], "open");
    }
    // Loopback answers every port: open where something listens, refused elsewhere.
    EXPECT_TRUE((*r)[i]["status"] == "open" || (*r)[i]["status"] == "closed") << (*r)[i];
  }
  EXPECT_EQ(channel->messages().size(), ports.size());
  EXPECT_EQ(gauge->calls.load(), 1024);
  EXPECT_LE(gauge->most.load(), 100);
  for (auto& l : open) ::close(l.fd);
}

TEST(PortCheck, CancelGivesTheFinishedPortsInRequestOrderAndThenSilence) {
  TestApp t;
  std::vector<std::uint16_t> ports;
  for (std::uint16_t p = 40; p > 0; --p) ports.push_back(p);  // descending: order is the request's
  auto channel = std::make_shared<RecordingChannel>();
  auto state = t.app->state;
  auto running =
      asio::co_spawn(t.app->runtime->executor(),
                     tools::port_check(*state, t.app->runtime->blocking_executor(),
                                       {"c", "127.0.0.1", ports, 1000, channel}, half_hanging),
                     asio::use_future);
  ASSERT_TRUE(channel->wait_messages(20));
  ASSERT_TRUE(eventually([&] { return state->scan_cancels.contains("c"); }));
  tools::cancel_scan(*state, "c");
  auto r = running.get();
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 20u);
  for (std::size_t i = 0; i < 20; ++i) EXPECT_EQ((*r)[i]["port"], 40 - 2 * i);
  EXPECT_EQ(channel->messages().size(), 20u);
  EXPECT_FALSE(state->scan_cancels.contains("c"));
}

TEST(NetScan, ScansLoopbackWithAtMostThirtyTwoPingsAtOnce) {
  TestApp t({.workers = 4, .blocking_threads = 64});
  auto listener = listen_on_loopback(16);
  auto pings = std::make_shared<Gauge>();
  tools::ScanProbes probes;
  probes.ping = [pings](const asio::ip::address& a, std::uint32_t ms) {
    pings->enter();
    auto r = tools::run_ping_once(a, ms);
    pings->leave();
    return r;
  };
  std::vector<std::string> ips;
  for (int i = 254; i >= 1; --i) ips.push_back("127.0.0." + std::to_string(i));
  auto channel = std::make_shared<RecordingChannel>();
  auto r = t.run(tools::net_scan(*t.app->state, t.app->runtime->blocking_executor(),
                                 {"scan", ips, {listener.port, 1}, 1000, channel}, probes));
  ASSERT_TRUE(r) << display_app_error(r.error());
  ASSERT_EQ(r->size(), 254u);
  for (std::size_t i = 0; i < ips.size(); ++i) {
    const auto& host = (*r)[i];
    EXPECT_EQ(host["ip"], ips[i]);
    EXPECT_EQ(host["alive"], true) << host;
    EXPECT_TRUE(host["ms"].is_number_unsigned()) << host;
  }
  // Only 127.0.0.1 has the listener (the others refuse it).
  EXPECT_EQ((*r)[253]["openPorts"], Json::array({listener.port}));
  EXPECT_EQ((*r)[0]["openPorts"], Json::array());
  EXPECT_EQ(channel->messages().size(), 254u);
  EXPECT_EQ(pings->calls.load(), 254);
  EXPECT_LE(pings->most.load(), 32);
  ::close(listener.fd);
}

TEST(NetScan, RefusesOutsideThePrivateRangesBeforeSendingAnything) {
  TestApp t;
  auto sent = std::make_shared<Gauge>();
  tools::ScanProbes probes;
  probes.ping = [sent](const asio::ip::address&, std::uint32_t) -> Result<tools::PingResult> {
    sent->enter();
    return tools::PingResult{};
  };
  probes.probe = [sent](auto a, auto p, auto ms) { return gauged_probe(sent, a, p, ms); };
  auto scan = [&](std::vector<std::string> ips, std::vector<std::uint16_t> ports = {}) {
    auto r = t.run(tools::net_scan(*t.app->state, t.app->runtime->blocking_executor(),
                                   {"s", std::move(ips), std::move(ports), 100, nullptr}, probes));
    return r ? std::string("(scanned)") : display_app_error(r.error());
  };
  const std::string refused = "a varredura de rede só aceita endereços de redes privadas ";
  EXPECT_EQ(scan({"10.0.0.1", "8.8.8.8"}), refused + "(8.8.8.8 não é)");
  for (const char* ip : {"172.15.0.1", "172.32.0.1", "100.63.255.255", "192.169.0.1", "1.1.1.1"})
    EXPECT_EQ(scan({"127.0.0.1", ip}, {22}), refused + "(" + ip + " não é)");
  EXPECT_EQ(scan({"127.0.0.1", " 10.0.0.x"}), "endereço inválido:  10.0.0.x");
  EXPECT_EQ(scan({"::1"}), "endereço inválido: ::1");
  EXPECT_EQ(scan({}), "informe a faixa de endereços");
  EXPECT_EQ(scan(std::vector<std::string>(1025, "127.0.0.1")),
            "no máximo 1024 endereços por varredura");
  EXPECT_EQ(scan({"127.0.0.1"}, std::vector<std::uint16_t>(17, 22)),
            "no máximo 16 portas por host na varredura de rede");
  EXPECT_EQ(sent->calls.load(), 0);
  EXPECT_TRUE(t.app->state->scan_cancels.empty());

  // The accepted edges of every range.
  auto ok = tools::validate_scan({"172.16.0.1", "172.31.255.254", "100.64.0.1", "100.127.0.1",
                                  "169.254.1.1", " 127.0.0.1 ", "192.168.1.1", "10.255.255.255"},
                                 16);
  ASSERT_TRUE(ok);
  EXPECT_EQ((*ok)[5].to_string(), "127.0.0.1");
}

TEST(NetScan, CancelKeepsTheFinishedHostsInRequestOrder) {
  TestApp t({.workers = 2, .blocking_threads = 40});
  tools::ScanProbes probes;
  auto release = std::make_shared<std::atomic<bool>>(false);
  probes.ping = [release](const asio::ip::address& a, std::uint32_t) -> Result<tools::PingResult> {
    // Odd hosts stall until the test ends: the scan drops their wait, not the thread.
    while (a.to_v4().to_bytes()[3] % 2 == 1 && !release->load()) ::usleep(1000);
    return tools::PingResult{a.to_string(), 1, 64, std::nullopt};
  };
  std::vector<std::string> ips;
  for (int i = 1; i <= 20; ++i) ips.push_back("127.0.1." + std::to_string(i));
  auto channel = std::make_shared<RecordingChannel>();
  auto state = t.app->state;
  auto running = asio::co_spawn(t.app->runtime->executor(),
                                tools::net_scan(*state, t.app->runtime->blocking_executor(),
                                                {"n", ips, {}, 100, channel}, probes),
                                asio::use_future);
  ASSERT_TRUE(channel->wait_messages(10));
  tools::cancel_scan(*state, "n");
  auto r = running.get();
  ASSERT_TRUE(r);
  std::vector<std::string> got;
  for (const auto& h : *r) got.push_back(h["ip"]);
  release->store(true);
  // Even hosts answer at once, odd ones never: whatever finished before the cancel is even.
  ASSERT_FALSE(got.empty());
  ASSERT_LE(got.size(), 10u);
  for (const auto& ip : got) EXPECT_EQ(std::stoi(ip.substr(8)) % 2, 0) << ip;
  EXPECT_TRUE(std::is_sorted(got.begin(), got.end(), [](const auto& a, const auto& b) {
    return std::stoi(a.substr(8)) < std::stoi(b.substr(8));
  }));
  EXPECT_LE(got.size(), channel->messages().size());
}

}  // namespace
}  // namespace pallwyn::test
