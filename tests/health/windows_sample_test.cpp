// The Windows health script's JSON read strictly into a sample, and its encoded command line.
#include "health/windows_sample.hpp"

#include <gtest/gtest.h>

#include "text/base64.hpp"

namespace pallwyn::health {
namespace {

const std::string kFull =
    R"({"hostname":"WIN1","osName":"Microsoft Windows Server 2022 ","kernel":"10.0.20348",)"
    R"("uptimeSecs":3600,"cpuModel":"  AMD EPYC  ","cores":8,"cpuPct":12.5,)"
    R"("memTotal":8000,"memFree":3000,"swapTotal":100,"swapUsed":10,)"
    R"("disks":[{"mount":"C:","total":1000,"used":400}],"netRx":1.5,"netTx":2.5,)"
    R"("procs":[{"pid":4,"name":"System","cpu":400,"mem":100},)"
    R"({"pid":8,"name":"svchost","cpu":1000,"mem":200,"user":"x"}],"extra":[1,2]})";

TEST(WindowsSample, ReadsTheObjectAfterABanner) {
  auto s = parse_windows_sample("Windows PowerShell\r\n" + kFull + "\r\n");
  ASSERT_TRUE(s) << message(s.error());
  EXPECT_EQ(s->os, "windows");
  EXPECT_EQ(s->hostname, "WIN1");
  EXPECT_EQ(s->os_name, "Microsoft Windows Server 2022");
  EXPECT_EQ(s->cpu_model, "AMD EPYC");
  EXPECT_EQ(s->kernel, "10.0.20348");
  EXPECT_EQ(s->mem_used, 5000u);
  ASSERT_EQ(s->procs.size(), 2u);
  EXPECT_DOUBLE_EQ(s->procs[0].cpu, 50);
  EXPECT_DOUBLE_EQ(s->procs[1].cpu, 100);
  EXPECT_FALSE(s->procs[1].user);
  EXPECT_FALSE(s->load || s->users || s->failed_services || s->temp_c);
  EXPECT_EQ(s->disks.at(0), (DiskInfo{"C:", 1000, 400}));
}

TEST(WindowsSample, RulesOfTheConversion) {
  struct Case {
    std::string json;
    std::uint32_t cores;
    double cpu_pct;
    std::uint64_t mem_used;
  };
  const Case cases[] = {
      {R"({})", 1, 0, 0},
      {R"({"cores":0,"procs":[{"pid":1,"name":"a","cpu":50,"mem":1}]})", 1, 0, 0},
      {R"({"cpuPct":104})", 1, 100, 0},
      {R"({"cpuPct":-3})", 1, 0, 0},
      {R"({"memTotal":10,"memFree":20})", 1, 0, 0},
      {R"({"kernel":null})", 1, 0, 0},
  };
  for (const auto& c : cases) {
    auto s = parse_windows_sample(c.json);
    ASSERT_TRUE(s) << c.json << ": " << message(s.error());
    EXPECT_EQ(s->cores, c.cores) << c.json;
    EXPECT_DOUBLE_EQ(s->cpu_pct, c.cpu_pct) << c.json;
    EXPECT_EQ(s->mem_used, c.mem_used) << c.json;
  }
}

TEST(WindowsSample, RefusesWhatIsNotItsObject) {
  auto none = parse_windows_sample("powershell: command not found\n");
  ASSERT_FALSE(none);
  EXPECT_EQ(message(none.error()), "resposta inesperada do servidor Windows");
  for (std::string bad :
       {R"({"disks":null})", R"({"procs":[{"pid":-1,"name":"a","cpu":1,"mem":1}]})",
        R"({"uptimeSecs":12.5})", R"({"hostname":null})", R"({"cores":1,"cores":2})",
        R"({"disks":[{"mount":"C:","total":1}]})", R"({"memTotal":1} trailing)", R"({"a":)"}) {
    auto s = parse_windows_sample(bad);
    ASSERT_FALSE(s) << bad;
    EXPECT_TRUE(message(s.error()).starts_with("resposta inesperada do servidor Windows: "))
        << bad << " -> " << message(s.error());
  }
}

TEST(WindowsSample, CommandIsTheScriptInUtf16LittleEndianBase64) {
  const std::string cmd = windows_health_command();
  const std::string prefix =
      "powershell -NoProfile -NonInteractive -ExecutionPolicy Bypass -EncodedCommand ";
  ASSERT_TRUE(cmd.starts_with(prefix));
  auto bytes = base64_decode(cmd.substr(prefix.size()));
  ASSERT_TRUE(bytes);
  ASSERT_EQ(bytes->size(), kWindowsHealthScript.size() * 2);
  std::string back;
  for (std::size_t i = 0; i < bytes->size(); i += 2) {
    EXPECT_EQ((*bytes)[i + 1], 0);
    back += static_cast<char>((*bytes)[i]);
  }
  EXPECT_EQ(back, kWindowsHealthScript);
  // CR LF becomes LF; a character beyond U+FFFF becomes its surrogate pair.
  EXPECT_EQ(encode_powershell("a\r\nb"), base64_encode(std::string("a\0\n\0b\0", 6)));
  EXPECT_EQ(encode_powershell("\xF0\x9F\x98\x80"),
            base64_encode(std::string("\x3D\xD8\x00\xDE", 4)));
}

}  // namespace
}  // namespace pallwyn::health
