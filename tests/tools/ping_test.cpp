// Name resolution, the single ping, the hop probe and the reverse lookup against the loopback
// addresses, through the commands as the page calls them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "harness/temp_dir.hpp"
#include "tool_call.hpp"
#include "tools/child_output.hpp"

namespace pallwyn::test {
namespace {

TEST(ToolPing, ResolvesLiteralsAndNames) {
  TestApp t;
  EXPECT_EQ(resolved(call_tool(t, "tool_resolve", {{"host", "  10.0.0.5 "}})), Json("10.0.0.5"));
  EXPECT_EQ(resolved(call_tool(t, "tool_resolve", {{"host", "[::1]"}})), Json("::1"));
  EXPECT_EQ(resolved(call_tool(t, "tool_resolve", {{"host", "localhost"}})), Json("127.0.0.1"));
  EXPECT_EQ(rejection(call_tool(t, "tool_resolve", {{"host", "   "}})), "informe o host");
  EXPECT_TRUE(rejection(call_tool(t, "tool_resolve", {{"host", "no-such-host.invalid"}}))
                  .starts_with("não foi possível resolver no-such-host.invalid: "));
  // Brackets around a name are kept for the resolver, which refuses it.
  EXPECT_TRUE(rejection(call_tool(t, "tool_resolve", {{"host", "[srv.invalid]"}}))
                  .starts_with("não foi possível resolver [srv.invalid]"));
}

TEST(ToolPing, PingsLoopbackOverBothFamilies) {
  TestApp t;
  for (const char* host : {"127.0.0.1", "[::1]"}) {
    auto r = resolved(call_tool(t, "tool_ping", {{"host", host}, {"timeoutMs", 0}}));
    ASSERT_TRUE(r.is_object()) << r;
    EXPECT_EQ(r["ip"], std::string(host) == "127.0.0.1" ? "127.0.0.1" : "::1");
    EXPECT_TRUE(r["ms"].is_number_unsigned()) << r;
    EXPECT_TRUE(r["ttl"].is_number_unsigned()) << r;
    EXPECT_TRUE(r["error"].is_null()) << r;
  }
  EXPECT_EQ(rejection(call_tool(t, "tool_ping", {{"host", ""}, {"timeoutMs", 1000}})),
            "informe o host");
}

// A "ping" earlier in the user's PATH (such as one planted in ~/.local/bin) is never run: the
// system's own ping is.
TEST(ToolPing, RunsTheSystemPingWhateverPathSays) {
  TestApp t;
  TempDir planted;
  const auto marker = planted.path() / "ran";
  const auto fake = planted.path() / "ping";
  write_file(fake, "#!/bin/sh\ntouch '" + marker.string() + "'\n");
  std::filesystem::permissions(fake, std::filesystem::perms::owner_all);
  const char* old = std::getenv("PATH");
  const std::string saved = old ? old : "";
  setenv("PATH", (planted.path().string() + ":" + saved).c_str(), 1);
  auto r = resolved(call_tool(t, "tool_ping", {{"host", "127.0.0.1"}, {"timeoutMs", 0}}));
  setenv("PATH", saved.c_str(), 1);
  EXPECT_FALSE(std::filesystem::exists(marker));
  EXPECT_TRUE(r["error"].is_null()) << r;

  EXPECT_TRUE(tools::system_program("sh").has_value());
  for (const char* name : {"", "../bin/sh", "/bin/sh", "no-such-program-here"}) {
    EXPECT_FALSE(tools::system_program(name).has_value()) << name;
  }
}

TEST(ToolPing, ProbesHopsAndLooksNamesUp) {
  TestApp t;
  // TTL 0 is raised to 1; loopback is reached at once.
  auto r =
      resolved(call_tool(t, "tool_mtr_probe", {{"ip", " [::1] "}, {"ttl", 0}, {"timeoutMs", 50}}));
  EXPECT_EQ(r["ip"], "::1") << r;
  EXPECT_EQ(r["reached"], true) << r;
  r = resolved(
      call_tool(t, "tool_mtr_probe", {{"ip", "127.0.0.1"}, {"ttl", 200}, {"timeoutMs", 1000}}));
  EXPECT_EQ(r["ip"], "127.0.0.1") << r;
  EXPECT_EQ(r["reached"], true) << r;
  EXPECT_EQ(rejection(call_tool(t, "tool_mtr_probe",
                                {{"ip", "example"}, {"ttl", 1}, {"timeoutMs", 100}})),
            "endereço IP inválido");
  EXPECT_TRUE(rejection(call_tool(t, "tool_mtr_probe",
                                  {{"ip", "127.0.0.1"}, {"ttl", 256}, {"timeoutMs", 100}}))
                  .starts_with("invalid args `ttl`"));
  EXPECT_EQ(resolved(call_tool(t, "tool_reverse_dns", {{"ip", "example"}})), Json(nullptr));
  EXPECT_EQ(resolved(call_tool(t, "tool_reverse_dns", {{"ip", "[127.0.0.1]"}})), Json(nullptr));
  auto name = resolved(call_tool(t, "tool_reverse_dns", {{"ip", " 127.0.0.1 "}}));
  // Loopback has a name in every hosts file this runs with; never its numeric form.
  ASSERT_TRUE(name.is_string()) << name;
  EXPECT_NE(name, "127.0.0.1");
}

TEST(ToolPing, ColourPickerRefusesAndSendsNothing) {
  TestApp t;
  auto hover = t.shell->add_recording_channel(7);
  EXPECT_EQ(rejection(call_tool(t, "pick_screen_color", {{"onHover", channel_ref(7)}})),
            "O conta-gotas da tela está disponível só no Windows");
  EXPECT_TRUE(hover->messages().empty());
}

}  // namespace
}  // namespace pallwyn::test
