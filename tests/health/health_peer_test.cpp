// Server health sampling against real sshd instances on loopback: this machine sampled
// through the Linux script, and the Windows path through a stand-in (ours) for PowerShell.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/state.hpp"
#include "harness/sshd_harness.hpp"
#include "harness/temp_dir.hpp"
#include "harness/test_account_node.hpp"
#include "harness/test_app.hpp"
#include "health/sampler.hpp"
#include "health/windows_sample.hpp"

namespace pallwyn::test {
namespace {

Result<health::HealthSample> sample(TestApp& t, const std::string& key, std::uint16_t port,
                                    records::Protocol protocol = records::Protocol::Ssh) {
  return t.run(health::health_sample(t.app, key, test_account_node("srv", port, protocol),
                                     test_account_secret()));
}

std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::uint64_t meminfo_kib(const std::string& key) {
  std::istringstream in(read_text("/proc/meminfo"));
  std::string name;
  std::uint64_t value = 0;
  std::string unit;
  while (in >> name >> value >> unit) {
    if (name == key + ":") return value;
  }
  return 0;
}

double proc_uptime() { return std::stod(read_text("/proc/uptime")); }

TEST(HealthSample, ThisMachineThroughTheLinuxScript) {
  Sshd sshd;
  ASSERT_TRUE(sshd.ok());
  TestApp t;
  const double up_before = proc_uptime();
  auto s = sample(t, "pane-1", sshd.port());
  const double up_after = proc_uptime();
  ASSERT_TRUE(s) << display_app_error(s.error());
  std::string nproc;
  ASSERT_EQ(run_program({"/usr/bin/nproc", "--all"}, &nproc), 0);
  EXPECT_EQ(s->os, "linux");
  EXPECT_EQ(s->cores, std::stoul(nproc));
  EXPECT_EQ(s->mem_total, meminfo_kib("MemTotal") * 1024);
  EXPECT_GT(s->mem_used, 0u);
  EXPECT_LE(s->mem_used, s->mem_total);
  EXPECT_GE(s->uptime_secs, static_cast<std::uint64_t>(up_before));
  EXPECT_LE(s->uptime_secs, static_cast<std::uint64_t>(up_after) + 1);
  EXPECT_TRUE(s->kernel && s->kernel->starts_with("Linux "));
  EXPECT_TRUE(s->load.has_value()) << health::to_json(*s).dump();
  EXPECT_GE(s->cpu_pct, 0);
  EXPECT_LE(s->cpu_pct, 100);
  EXPECT_FALSE(s->disks.empty());

  // The second sample reuses the kept session; health_close drops it.
  auto kept = t.app->state->health_sessions.find("pane-1");
  ASSERT_TRUE(kept);
  EXPECT_FALSE((*kept)->windows);
  ASSERT_TRUE(sample(t, "pane-1", sshd.port()));
  EXPECT_EQ(t.app->state->health_sessions.find("pane-1"), kept);

  // A dropped connection is replaced within the same call.
  sshd.drop_connections();
  auto again = sample(t, "pane-1", sshd.port());
  ASSERT_TRUE(again) << display_app_error(again.error());
  EXPECT_NE(t.app->state->health_sessions.find("pane-1"), kept);

  health::health_close(*t.app->state, "pane-1");
  EXPECT_FALSE(t.app->state->health_sessions.contains("pane-1"));
  health::health_close(*t.app->state, "unknown");
}

TEST(HealthSample, RefusesConnectionsThatAreNotSsh) {
  TestApp t;
  for (auto p : {records::Protocol::Sftp, records::Protocol::Rdp}) {
    auto s = sample(t, "k", 1, p);
    ASSERT_FALSE(s);
    EXPECT_EQ(error_text(s.error()), "a saúde do servidor usa uma conexão SSH");
  }
}

// Our stand-in for a Windows server's OpenSSH: every command goes to this script, which fails
// "uname -s" the way a Windows shell does, checks the encoded PowerShell script byte for byte
// and answers with canned JSON; "darwin" in the mode file makes it a Unix that is not Linux.
struct FakeWindows {
  TempDir dir;
  std::unique_ptr<Sshd> sshd;
  FakeWindows(const std::string& mode) {
    std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
    write("mode", mode + "\n");
    write("expected", health::windows_health_command() + "\n");
    write("answer", R"({"hostname":"WINBOX","osName":"Microsoft Windows Server 2022 Standard ",)"
                    R"("kernel":"10.0.20348","uptimeSecs":7200,"cpuModel":"Fake CPU","cores":4,)"
                    R"("cpuPct":25.5,"memTotal":8589934592,"memFree":4294967296,"swapTotal":0,)"
                    R"("swapUsed":0,"disks":[{"mount":"C:","total":1000,"used":250}],"netRx":10.5,)"
                    R"("netTx":20,"procs":[{"pid":4,"name":"System","cpu":200,"mem":4096}]})"
                    "\r\n");
    const auto d = dir.path().string();
    write("force.sh",
          "#!/bin/sh\n"
          "case \"$SSH_ORIGINAL_COMMAND\" in\n"
          "  'uname -s')\n"
          "    if grep -q darwin " +
              d +
              "/mode; then echo Darwin; exit 0; fi\n"
              "    echo \"'uname' is not recognized as a command\" >&2; exit 1 ;;\n"
              "  powershell*)\n"
              "    if [ \"$SSH_ORIGINAL_COMMAND\" = \"$(cat " +
              d +
              "/expected)\" ]; then\n"
              "      cat " +
              d +
              "/answer; exit 0; fi\n"
              "    echo 'unexpected script' >&2; exit 1 ;;\n"
              "esac\n"
              "echo \"unexpected command\" >&2; exit 1\n");
    std::filesystem::permissions(dir.path() / "force.sh", std::filesystem::perms::owner_all |
                                                              std::filesystem::perms::group_read |
                                                              std::filesystem::perms::group_exec |
                                                              std::filesystem::perms::others_read |
                                                              std::filesystem::perms::others_exec);
    SshdOptions options;
    options.config = {"ForceCommand " + (dir.path() / "force.sh").string()};
    sshd = std::make_unique<Sshd>(options);
  }
  void write(const std::string& name, const std::string& text) {
    std::ofstream(dir.path() / name) << text;
    std::filesystem::permissions(dir.path() / name, std::filesystem::perms::owner_read |
                                                        std::filesystem::perms::owner_write |
                                                        std::filesystem::perms::group_read |
                                                        std::filesystem::perms::others_read);
  }
};

TEST(HealthSample, WindowsServerThroughTheEncodedPowerShellScript) {
  FakeWindows win("windows");
  ASSERT_TRUE(win.sshd->ok());
  TestApp t;
  auto s = sample(t, "w", win.sshd->port());
  ASSERT_TRUE(s) << display_app_error(s.error());
  EXPECT_EQ(s->os, "windows");
  EXPECT_EQ(s->hostname, "WINBOX");
  EXPECT_EQ(s->os_name, "Microsoft Windows Server 2022 Standard");
  EXPECT_EQ(s->cores, 4u);
  EXPECT_EQ(s->mem_used, 4294967296u);
  ASSERT_EQ(s->procs.size(), 1u);
  EXPECT_DOUBLE_EQ(s->procs[0].cpu, 50);
  EXPECT_FALSE(s->load || s->users || s->failed_services || s->temp_c);
  auto kept = t.app->state->health_sessions.find("w");
  ASSERT_TRUE(kept);
  EXPECT_TRUE((*kept)->windows);
}

TEST(HealthSample, AUnixThatIsNotLinuxIsRefusedAndNotKept) {
  FakeWindows mac("darwin");
  ASSERT_TRUE(mac.sshd->ok());
  TestApp t;
  auto s = sample(t, "m", mac.sshd->port());
  ASSERT_FALSE(s);
  EXPECT_EQ(error_text(s.error()), "sistema não suportado: Darwin (só Linux e Windows)");
  EXPECT_FALSE(t.app->state->health_sessions.contains("m"));
}

TEST(HealthSample, OutputOfTheSampleAndItsErrors) {
  ssh::ExecOutput uname;
  uname.exit_code = 0;
  for (std::string text : {"Linux\n", "  LINUX  "}) {
    uname.stdout_text = text;
    EXPECT_EQ(health::decide_windows(uname), false) << text;
  }
  uname.exit_code = 1;
  EXPECT_EQ(health::decide_windows(uname), true);
  uname.exit_code.reset();
  EXPECT_EQ(health::decide_windows(uname), true);

  ssh::ExecOutput run;
  run.stdout_text = "@@host\nx\n";
  run.stderr_text = "\n  sh: base64: not found\r\nsecond line\n";
  auto cut = health::read_sample_output(false, run);
  ASSERT_FALSE(cut);
  EXPECT_EQ(error_text(cut.error()),
            "o servidor não terminou de responder (sh: base64: not found)");
  run.stdout_text = "nothing";
  run.stderr_text = "powershell: not found\n";
  auto win = health::read_sample_output(true, run);
  ASSERT_FALSE(win);
  EXPECT_EQ(error_text(win.error()),
            "resposta inesperada do servidor Windows (powershell: not found)");
  run.timed_out = true;
  auto slow = health::read_sample_output(false, run);
  ASSERT_FALSE(slow);
  EXPECT_EQ(error_text(slow.error()), "o servidor demorou demais para responder");
}

}  // namespace
}  // namespace pallwyn::test
