// Reading the ping program's output (IPv4 and IPv6, replies, router reports, silence) and the
// argument vector it is started with.
#include "tools/ping_output.hpp"

#include <gtest/gtest.h>

namespace pallwyn::tools {
namespace {

constexpr const char* kHeader4 = "PING 10.0.0.5 (10.0.0.5) 56(84) bytes of data.\n";
constexpr const char* kStats =
    "\n--- 10.0.0.5 ping statistics ---\n1 packets transmitted, 0 received, 100% packet loss\n";

TEST(PingOutput, ReadsOneEcho) {
  struct Case {
    std::string output;
    const char* target;
    bool ipv6;
    Json expected;
  };
  const std::vector<Case> cases = {
      {std::string(kHeader4) + "64 bytes from 10.0.0.5: icmp_seq=1 ttl=64 time=0.045 ms\n" + kStats,
       "10.0.0.5",
       false,
       {{"ip", "10.0.0.5"}, {"ms", 0}, {"ttl", 64}, {"error", nullptr}}},
      {"64 bytes from 10.0.0.5: icmp_seq=1 ttl=300 time=2.5 ms\r\n",
       "10.0.0.5",
       false,
       {{"ip", "10.0.0.5"}, {"ms", 3}, {"ttl", nullptr}, {"error", nullptr}}},
      {"64 bytes from 10.0.0.5: icmp_seq=1 ttl=+7 time=12.3 ms\n",
       "10.0.0.5",
       false,
       {{"ip", "10.0.0.5"}, {"ms", 12}, {"ttl", 7}, {"error", nullptr}}},
      {"64 bytes from 10.0.0.5: icmp_seq=1 ttl=64 time=fast ms\n",
       "10.0.0.5",
       false,
       {{"ip", "10.0.0.5"}, {"ms", nullptr}, {"ttl", 64}, {"error", nullptr}}},
      {std::string(kHeader4) + kStats,
       "10.0.0.5",
       false,
       {{"ip", "10.0.0.5"}, {"ms", nullptr}, {"ttl", nullptr}, {"error", nullptr}}},
      {std::string(kHeader4) + "From 10.0.0.1 icmp_seq=1 Destination Net Unreachable\n" +
           "  From 10.0.0.1 icmp_seq=1 Destination Host Unreachable  \n" + kStats,
       "10.0.0.5",
       false,
       {{"ip", "10.0.0.5"},
        {"ms", nullptr},
        {"ttl", nullptr},
        {"error", "From 10.0.0.1 icmp_seq=1 Destination Host Unreachable"}}},
      {"From 10.0.0.1 icmp_seq=1 Destination Host Unreachable\n"
       "64 bytes from 10.0.0.5: icmp_seq=2 ttl=63 time=1.5 ms\n",
       "10.0.0.5",
       false,
       {{"ip", "10.0.0.5"},
        {"ms", 2},
        {"ttl", 63},
        {"error", "From 10.0.0.1 icmp_seq=1 Destination Host Unreachable"}}},
      {"PING ::1(::1) 56 data bytes\n64 bytes from ::1: icmp_seq=1 ttl=64 time=0.055 ms\n",
       "::1",
       true,
       {{"ip", "::1"}, {"ms", 0}, {"ttl", 64}, {"error", nullptr}}},
      {"64 bytes from 2001:db8::1: icmp_seq=1 ttl=58 time=20.5 ms\n",
       "2001:db8::1",
       true,
       {{"ip", "2001:db8::1"}, {"ms", 21}, {"ttl", 58}, {"error", nullptr}}},
      {"64 bytes from : icmp_seq=1 ttl=1 time=1 ms\n",
       "10.0.0.5",
       false,
       {{"ip", "10.0.0.5"}, {"ms", 1}, {"ttl", 1}, {"error", nullptr}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_json(read_ping_output(c.output, c.target, c.ipv6)), c.expected) << c.output;
  }
}

TEST(PingOutput, ReadsOneHop) {
  struct Case {
    std::string output;
    bool ipv6;
    Json expected;
  };
  const std::vector<Case> cases = {
      {"64 bytes from 10.0.0.9: icmp_seq=1 ttl=64 time=0.46 ms\n",
       false,
       {{"ip", "10.0.0.9"}, {"ms", 0}, {"reached", true}, {"error", nullptr}}},
      {"64 bytes from 10.0.0.9: icmp_seq=1 ttl=64 time=12.5 ms\n",
       false,
       {{"ip", "10.0.0.9"}, {"ms", 13}, {"reached", true}, {"error", nullptr}}},
      {"64 bytes from 10.0.0.9: icmp_seq=1 ttl=64\n",
       false,
       {{"ip", "10.0.0.9"}, {"ms", nullptr}, {"reached", true}, {"error", nullptr}}},
      {"PING x\nFrom 192.168.1.1 icmp_seq=1 Time to live exceeded\n",
       false,
       {{"ip", "192.168.1.1"}, {"ms", 77}, {"reached", false}, {"error", nullptr}}},
      {"From gateway (192.168.1.1) icmp_seq=1 Time to live exceeded\n",
       false,
       {{"ip", "192.168.1.1"}, {"ms", 77}, {"reached", false}, {"error", nullptr}}},
      {"From 192.168.1.1: icmp_seq=1 Destination Host Unreachable\n",
       false,
       {{"ip", "192.168.1.1"},
        {"ms", 77},
        {"reached", false},
        {"error", "From 192.168.1.1: icmp_seq=1 Destination Host Unreachable"}}},
      {"64 bytes from 2001:db8::1: icmp_seq=1 ttl=64 time=3.2 ms\n",
       true,
       {{"ip", "2001:db8::1"}, {"ms", 3}, {"reached", true}, {"error", nullptr}}},
      {"From fd00::1 icmp_seq=1 Time exceeded: Hop limit\n",
       true,
       {{"ip", "fd00::1"}, {"ms", 77}, {"reached", false}, {"error", nullptr}}},
      {"\n--- 10.0.0.9 ping statistics ---\n1 packets transmitted, 0 received\n",
       false,
       {{"ip", nullptr}, {"ms", nullptr}, {"reached", false}, {"error", nullptr}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_json(read_hop_output(c.output, c.ipv6, 77)), c.expected) << c.output;
  }
}

TEST(PingOutput, WaitsAndArgumentsEndOptionsBeforeTheTarget) {
  for (auto [ms, s] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{
           {0, 1}, {100, 1}, {1000, 1}, {1001, 2}, {10000, 10}}) {
    EXPECT_EQ(wait_seconds(ms), s) << ms;
  }
  EXPECT_EQ(*ping_arguments("10.0.0.5", 2),
            (std::vector<std::string>{"-n", "-c", "1", "-W", "2", "--", "10.0.0.5"}));
  EXPECT_EQ(*ping_arguments("::1", 1, 7),
            (std::vector<std::string>{"-n", "-c", "1", "-W", "1", "-t", "7", "--", "::1"}));
  // A target that reads as an option never reaches the program.
  EXPECT_FALSE(ping_arguments("-f", 1));
  EXPECT_FALSE(ping_arguments("", 1));
}

}  // namespace
}  // namespace pallwyn::tools
