// The Linux health script's output read into a sample: sections, numbers and the rows of
// /proc, df and top, from fixed texts.
#include "health/unix_sample.hpp"

#include <gtest/gtest.h>

#include "text/base64.hpp"

namespace pallwyn::health {
namespace {

std::string output(const std::string& body) { return body + "@@end\n"; }

TEST(UnixSample, WithoutTheEndMarkerTheServerDidNotFinish) {
  for (std::string text : {"", "@@host\nbox\n", "banner\n@@host\nbox\n@@top\n"}) {
    auto s = parse_unix_sample(text);
    ASSERT_FALSE(s) << text;
    EXPECT_EQ(message(s.error()), "o servidor não terminou de responder");
  }
  EXPECT_TRUE(parse_unix_sample("@@end"));
}

TEST(UnixSample, SectionsIgnoreABannerAndContinueARepeatedName) {
  auto sec = split_sections("Welcome!\r\n@@ host \r\n  box  \r\n@@os\n@@host\nsecond\n@@end\n");
  ASSERT_TRUE(sec.contains("host"));
  EXPECT_EQ(sec["host"], (std::vector<std::string>{"  box  ", "second"}));
  EXPECT_TRUE(sec["os"].empty());
  EXPECT_EQ(section_first_line(sec, "host"), "box");
  EXPECT_EQ(section_first_line(sec, "missing"), "");
}

TEST(UnixSample, FieldsOfAWholeOutput) {
  const std::string text = output(
      "@@host\nweb1\n@@os\nDebian GNU/Linux 12 (bookworm)\n@@kernel\nLinux 6.1.0\n"
      "@@load\n0.15 0.10 0.05\n@@cpuinfo\nmodel name\t: Intel(R) Xeon(R)  \n4\n"
      "@@stat1\ncpu 100 0 100 800 0 0 0 0 0 0\n@@up1\n1000.00\n"
      "@@net1\nInter-|   Receive\n face |bytes\n  lo: 500 1 0 0 0 0 0 0 500 1 0 0 0 0 0 0\n"
      "  eth0: 1000 10 0 0 0 0 0 0 2000 20 0 0 0 0 0 0\n"
      "@@stat2\ncpu 150 0 150 900 0 0 0 0 0 0\n@@up2\n1002.00\n"
      "@@net2\n  lo: 9000 1 0 0 0 0 0 0 9000 1 0 0 0 0 0 0\n"
      "  eth0: 5000 10 0 0 0 0 0 0 3000 20 0 0 0 0 0 0\n"
      "@@top\ntop - 10:00:00 up 1 day\n\n    PID USER      PR  NI    VIRT    RES    SHR S  %CPU  "
      "%MEM     TIME+ COMMAND\n"
      "   1234 www-data  20   0  100000   1.5g   1000 S 200,0   1.0   0:01.00 nginx: worker "
      "process\n"
      "      1 root      20   0  100000   2048   1000 S   0.0   0.1   0:01.00 init\n"
      "@@mem\nMemTotal:       16000 kB\nMemFree:         1000 kB\nMemAvailable:    6000 kB\n"
      "SwapTotal:       2000 kB\nSwapFree:        1500 kB\n"
      "@@df\nFilesystem 1024-blocks Used Available Capacity Mounted on\n"
      "/dev/sda1 1000 400 600 40% /\ntmpfs 100 0 100 0% /run\n"
      "@@users\n3\n@@failed\n0\n@@temp\n45000\n");
  auto s = parse_unix_sample(text);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->os, "linux");
  EXPECT_EQ(s->hostname, "web1");
  EXPECT_EQ(s->os_name, "Debian GNU/Linux 12 (bookworm)");
  EXPECT_EQ(s->kernel, "Linux 6.1.0");
  EXPECT_EQ(s->cpu_model, "Intel(R) Xeon(R)");
  EXPECT_EQ(s->cores, 4u);
  ASSERT_TRUE(s->load);
  EXPECT_DOUBLE_EQ((*s->load)[0], 0.15);
  EXPECT_EQ(s->uptime_secs, 1002u);
  EXPECT_DOUBLE_EQ(s->cpu_pct, 50.0);
  EXPECT_DOUBLE_EQ(s->net_rx_bps, 2000.0);  // (5000 - 1000) / 2 s, loopback not counted
  EXPECT_DOUBLE_EQ(s->net_tx_bps, 500.0);
  EXPECT_EQ(s->mem_total, 16000u * 1024);
  EXPECT_EQ(s->mem_used, 10000u * 1024);
  EXPECT_EQ(s->swap_used, 500u * 1024);
  ASSERT_EQ(s->disks.size(), 1u);
  EXPECT_EQ(s->disks[0], (DiskInfo{"/", 1000 * 1024, 400 * 1024}));
  ASSERT_EQ(s->procs.size(), 2u);
  EXPECT_EQ(s->procs[0].pid, 1234u);
  EXPECT_EQ(s->procs[0].name, "nginx: worker process");
  EXPECT_EQ(s->procs[0].user, "www-data");
  EXPECT_DOUBLE_EQ(s->procs[0].cpu, 50.0);  // 200 % of one of four processors
  EXPECT_EQ(s->procs[0].mem, 1610612736u);
  EXPECT_EQ(s->procs[1].mem, 2097152u);
  EXPECT_EQ(s->users, 3u);
  EXPECT_EQ(s->failed_services, 0u);
  EXPECT_EQ(s->temp_c, 45.0);
}

TEST(UnixSample, EmptySectionsGiveEmptyValues) {
  auto s =
      parse_unix_sample(output("@@host\n@@os\n@@kernel\n\n@@cpuinfo\n8\n@@load\n0.15 0.10 abc\n"
                               "@@failed\n@@temp\n45\n"));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->hostname, "");
  EXPECT_EQ(s->os_name, "");
  EXPECT_FALSE(s->kernel);
  EXPECT_EQ(s->cpu_model, "");
  EXPECT_EQ(s->cores, 8u);
  EXPECT_FALSE(s->load);
  EXPECT_TRUE(s->procs.empty());
  EXPECT_FALSE(s->users);
  EXPECT_FALSE(s->failed_services);
  EXPECT_EQ(s->temp_c, 45.0);
  EXPECT_DOUBLE_EQ(s->cpu_pct, 0);
  EXPECT_EQ(s->uptime_secs, 0u);
}

TEST(UnixSample, CpuShareOfTwoCounterLines) {
  struct Case {
    const char* first;
    const char* second;
    double pct;
  };
  const Case cases[] = {
      {"cpu 100 0 100 800 0 0 0 0 0 0", "cpu 150 0 150 900 0 0 0 0 0 0", 50},
      {"cpu 100 0 100 800 0 0 0 0 0 0", "cpu 100 0 100 800 0 0 0 0 0 0", 0},
      {"cpu 1 2 3", "cpu 4 5 6", 0},
      // iowait counts as idle; guest fields after the eighth are not added.
      {"cpu 0 0 0 0 0 0 0 0 0", "cpu 50 0 0 25 25 0 0 0 1000", 50},
      // idle going back gives no negative idle time.
      {"cpu 0 0 0 100", "cpu 100 0 0 50", 100},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(cpu_percent(c.first, c.second), c.pct) << c.second;
}

TEST(UnixSample, UptimeIntervalHasAFloorAndRatesNeverGoNegative) {
  auto sample = [](const std::string& up1, const std::string& up2, int rx1, int rx2) {
    auto net = [](int rx) {
      return "  eth0: " + std::to_string(rx) + " 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n";
    };
    return parse_unix_sample(output("@@up1\n" + up1 + "\n@@net1\n" + net(rx1) + "@@up2\n" + up2 +
                                    "\n@@net2\n" + net(rx2)));
  };
  auto s = sample("1000.00", "1000.01", 0, 100);
  ASSERT_TRUE(s);
  EXPECT_DOUBLE_EQ(s->net_rx_bps, 2000.0);  // 0.05 s, not 0.01 s
  s = sample("x", "100", 0, 100);
  EXPECT_DOUBLE_EQ(s->net_rx_bps, 1.0);  // the whole uptime
  s = sample("1", "2", 500, 100);
  EXPECT_DOUBLE_EQ(s->net_rx_bps, 0.0);
}

TEST(UnixSample, InterfacesThatCount) {
  const std::vector<std::string> lines = {"Inter-|   Receive",
                                          " face |bytes",
                                          "lo: 1 0 0 0 0 0 0 0 1 0",
                                          "docker0: 1 0 0 0 0 0 0 0 1 0",
                                          "veth1a2b: 1 0 0 0 0 0 0 0 1 0",
                                          "br-3f2e: 1 0 0 0 0 0 0 0 1 0",
                                          "virbr0: 1 0 0 0 0 0 0 0 1 0",
                                          "lo0: 10 0 0 0 0 0 0 0 100 0",
                                          "eth0: 10 0 0 0 0 0 0 0 100 0",
                                          "wlan0: 10 0 0 0 0 0 0 0 100 0",
                                          "bond0: 10 0 0 0 0 0 0 0 100 0",
                                          "short: 1 2 3"};
  auto t = net_dev_totals(lines);
  EXPECT_EQ(t.rx, 40u);
  EXPECT_EQ(t.tx, 400u);
}

TEST(UnixSample, MemoryWithoutMemAvailable) {
  auto m = memory_figures({"MemTotal: 1000 kB", "MemFree: 100 kB", "Buffers: 50 kB",
                           "Cached: 250 kB", "SwapTotal: 0 kB", "SwapFree: 0 kB"});
  EXPECT_EQ(m.mem_used, 600u * 1024);
  EXPECT_EQ(m.swap_used, 0u);
  // A free count above the total gives 0, not a wrapped number.
  m = memory_figures(
      {"MemTotal: 100 kB", "MemAvailable: 200 kB", "SwapTotal: 1 kB", "SwapFree: 5 kB"});
  EXPECT_EQ(m.mem_used, 0u);
  EXPECT_EQ(m.swap_used, 0u);
}

TEST(UnixSample, DiskRows) {
  auto d = df_disks({"Filesystem 1024-blocks Used Available Capacity Mounted on",
                     "udev 100 0 100 0% /dev", "tmpfs 100 1 99 1% /run",
                     "overlay 100 1 99 1% /var/lib/docker/overlay2/x/merged",
                     "/dev/loop3 100 100 0 100% /snap/core/1", "/dev/sda1 1000 400 600 40% /",
                     "/dev/sda1 1000 400 600 40% /", "/dev/sda2 0 0 0 0% /empty",
                     "nas:/export 2000 1000 1000 50% /mnt/my share", "/dev/sdb1 10 x 5 1% /data",
                     "too few fields"});
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(d[0].mount, "/");
  EXPECT_EQ(d[1], (DiskInfo{"/mnt/my share", 2000 * 1024, 1000 * 1024}));
  EXPECT_EQ(d[2], (DiskInfo{"/data", 10 * 1024, 0}));
}

TEST(UnixSample, TopRows) {
  struct Case {
    const char* line;
    std::uint32_t cores;
    std::optional<std::uint64_t> mem;
    double cpu;
  };
  const Case cases[] = {
      {"1 root 20 0 1 1.5g 1 S 10.0 0 0:00 a", 1, 1610612736, 10},
      {"1 root 20 0 1 2048 1 S 10.0 0 0:00 a", 1, 2097152, 10},
      {"1 root 20 0 1 12,5m 1 S 10.0 0 0:00 a", 1, 13107200, 10},
      {"1 root 20 0 1 1t 1 S 400 0 0:00 a", 0, 1099511627776, 100},
      {"1 root 20 0 1 1 1 S 200 0 0:00 a", 4, 1024, 50},
      {"x root 20 0 1 1 1 S 1.0 0 0:00 a", 1, std::nullopt, 0},
      {"1 root 20 0 1 1 1 S abc 0 0:00 a", 1, std::nullopt, 0},
      {"1 root 20 0 1 1 1 S 1.0 0 0:00", 1, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    auto p = parse_top_process(c.line, c.cores);
    ASSERT_EQ(p.has_value(), c.mem.has_value()) << c.line;
    if (!p) continue;
    EXPECT_EQ(p->mem, *c.mem) << c.line;
    EXPECT_DOUBLE_EQ(p->cpu, c.cpu) << c.line;
  }
}

TEST(UnixSample, NumbersAreStrict) {
  EXPECT_EQ(read_unsigned("+12"), 12u);
  EXPECT_FALSE(read_unsigned("-1"));
  EXPECT_FALSE(read_unsigned("1.0"));
  EXPECT_FALSE(read_unsigned("18446744073709551616"));
  EXPECT_FALSE(read_unsigned32("4294967296"));
  EXPECT_EQ(read_float("1e3"), 1000.0);
  EXPECT_FALSE(read_float("1,5"));
}

TEST(UnixSample, CommandCarriesTheScriptAsOneWord) {
  const std::string cmd = unix_health_command();
  ASSERT_TRUE(cmd.starts_with("echo "));
  ASSERT_TRUE(cmd.ends_with(" | base64 -d | sh"));
  const auto b64 = cmd.substr(5, cmd.size() - 5 - 17);
  auto decoded = base64_decode(b64);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(std::string(decoded->begin(), decoded->end()), kUnixHealthScript);
  EXPECT_TRUE(kUnixHealthScript.ends_with("echo \"@@end\"\n"));
}

}  // namespace
}  // namespace pallwyn::health
