// The assistant in the real window. A provider stub of ours on loopback (no real provider can
// run here) scripts a tool call: the approval card appears, approving runs the command on the
// test sshd and its output goes back to the stub in the next request. And the MCP SDK client's
// tools/call reaches the same card, and the command's output returns to the client.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ai/provider_stub.hpp"
#include "harness/build_paths.hpp"
#include "harness/e2e_workspace.hpp"
#include "harness/loopback.hpp"
#include "harness/page.hpp"
#include "harness/sshd_harness.hpp"
#include "harness/temp_dir.hpp"
#include "json/json.hpp"
#include "lib/read_file.hpp"

namespace pallwyn::test {
namespace {

namespace fs = std::filesystem;

struct Server {
  TempDir keys;
  fs::path key = keys.path() / "id_ed25519";
  std::optional<Sshd> sshd;
  Server() {
    make_key(key);
    SshdOptions options;
    options.authorized_keys = {read_file(fs::path(key.string() + ".pub"))};
    sshd.emplace(options);
  }
  Json connection() const {
    return {{"kind", "connection"},
            {"id", "c-srv"},
            {"name", "srv"},
            {"protocol", "ssh"},
            {"ssh",
             {{"host", "127.0.0.1"},
              {"port", sshd->port()},
              {"username", ssh_test_account().user},
              {"auth", {{"method", "privateKey"}, {"keyPath", key.string()}}},
              {"connectTimeoutSecs", 15}}}};
  }
};

void write_workspace(const fs::path& data, const Json& connection, const Json& ai) {
  write_e2e_workspace(data, Json::array({connection}),
                      {{"settings", {{"ai", ai}}}, {"tabGroups", Json::array()}});
}

// Approves the card showing `command`, answering the unknown host key's question on the way.
void approve(Page& page, const std::string& command) {
  ASSERT_DONE(page.wait_true("document.querySelector('.ai-approval .ai-approval-command')", 90));
  EXPECT_EQ(js_value(page, "return document.querySelector('.ai-approval-command').value;"),
            command);
  ASSERT_DONE(page.js_click(".ai-approval .ai-confirm"));
  ASSERT_DONE(
      page.wait_true("document.querySelector('#hostkey-prompt') || "
                     "document.querySelector('.ai-tool[data-status=\"done\"]')",
                     90));
  if (js_value(page, "return !!document.querySelector('#hostkey-prompt');").get<bool>()) {
    ASSERT_DONE(page.click("#hostkey-prompt .dialog-footer button.primary"));
  }
  ASSERT_DONE(page.wait_true("document.querySelector('.ai-tool[data-status=\"done\"]')", 90));
}

Json openai_tool_call(const std::string& command) {
  const Json args = {{"connection", "srv"}, {"command", command}, {"reason", "teste"}};
  return {{"model", "stub-model"},
          {"choices",
           Json::array({{{"finish_reason", "tool_calls"},
                         {"message",
                          {{"role", "assistant"},
                           {"content", nullptr},
                           {"tool_calls", Json::array({{{"id", "call-1"},
                                                        {"type", "function"},
                                                        {"function",
                                                         {{"name", "run_command"},
                                                          {"arguments", args.dump()}}}}})}}}}})}};
}

TEST(AssistantEndToEnd, AnApprovedCommandRunsOnTheServerAndItsOutputGoesBack) {
  ASSERT_FALSE(ssh_test_account().user.empty());
  Server server;
  ASSERT_TRUE(server.sshd->ok()) << server.sshd->log();
  ProviderStub stub;
  const std::string command = "echo pallwyn-e2e-$USER";
  stub.set_reply({200, "application/json", openai_tool_call(command).dump()});

  TempDir data;
  write_workspace(data.path(), server.connection(),
                  {{"enabled", true},
                   {"provider", "openai"},
                   {"baseUrl", stub.base() + "/v1"},
                   {"model", "stub-model"},
                   {"privacyAccepted", true}});
  Page page(data.path());
  ASSERT_TRUE(page.error().empty()) << page.error();
  ASSERT_DONE(page.resize(1400, 900));
  ASSERT_DONE(page.pass_lock_screen({.portuguese = true}));

  ASSERT_DONE(page.js_click("button[title='Assistente de IA']"));
  ASSERT_DONE(page.wait_true("document.querySelector('.ai-suggestions button')"));
  ASSERT_DONE(page.js_click(".ai-suggestions button"));

  // The card shows the proposed command; the next reply of the stub ends the request.
  ASSERT_DONE(page.wait_true("document.querySelector('.ai-approval')", 90));
  stub.set_reply({200, "application/json",
                  R"({"choices":[{"finish_reason":"stop","message":{"role":"assistant",)"
                  R"("content":"Tudo **certo** <b>sem html</b>"}}]})"});
  approve(page, command);
  ASSERT_DONE(page.wait_true("document.querySelector('.ai-assistant')", 90));
  // Model text is only text: the markup it holds is shown, never made into elements.
  EXPECT_EQ(js_value(page, "return document.querySelector('.ai-assistant').textContent;"),
            "Tudo certo <b>sem html</b>");
  EXPECT_EQ(js_value(page, "return document.querySelectorAll('.ai-assistant b').length;"), 0);

  const auto seen = stub.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].target, "/v1/chat/completions");
  const Json second = Json::parse(seen[1].body);
  const Json& last = second["messages"].back();
  EXPECT_EQ(last["role"], "tool");
  EXPECT_EQ(last["tool_call_id"], "call-1");
  const std::string content = last["content"].get<std::string>();
  EXPECT_NE(content.find("$ " + command), std::string::npos) << content;
  EXPECT_NE(content.find("pallwyn-e2e-" + ssh_test_account().user), std::string::npos) << content;
  EXPECT_NE(content.find("código de saída: 0"), std::string::npos) << content;
  page.request_exit();
}

// Runs the SDK client's tools/call on its own thread: it waits for the user's approval.
struct SdkCall {
  std::string out;
  std::thread thread;
  SdkCall(const std::string& url, const std::string& token, const Json& arguments) {
    const std::string client = pallwyn::test::source_dir() + "/tests/mcp_client/client.mjs";
    const std::string line = "node '" + client + "' http '" + url + "' '" + token +
                             "' run_command '" + arguments.dump() + "'";
    thread = std::thread([this, line] {
      FILE* p = ::popen(line.c_str(), "r");
      if (!p) return;
      char buf[4096];
      while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
      ::pclose(p);
    });
  }
  Json result() {
    thread.join();
    Json parsed = Json::parse(out, nullptr, false);
    return parsed.is_discarded() ? Json{{"error", "not JSON: " + out}} : parsed;
  }
};

TEST(AssistantEndToEnd, AnMcpClientsToolCallIsApprovedOnTheCardAndAnswered) {
  ASSERT_FALSE(ssh_test_account().user.empty());
  Server server;
  ASSERT_TRUE(server.sshd->ok()) << server.sshd->log();
  auto probe = listen_on_loopback(1);
  const std::uint16_t port = probe.port;
  ::close(probe.fd);

  TempDir data;
  write_workspace(data.path(), server.connection(), {{"mcpEnabled", true}, {"mcpPort", port}});
  Page page(data.path());
  ASSERT_TRUE(page.error().empty()) << page.error();
  ASSERT_DONE(page.resize(1400, 900));
  ASSERT_DONE(page.pass_lock_screen({.portuguese = true}));
  const fs::path mcp_json = data.path() / "com.pallwyn.app" / "mcp.json";
  for (int i = 0; i < 600 && !fs::exists(mcp_json); ++i) ::usleep(100'000);
  ASSERT_TRUE(fs::exists(mcp_json));
  const Json config = Json::parse(read_whole_file(mcp_json).value());

  const std::string command = "echo pallwyn-mcp-$USER";
  SdkCall call("http://127.0.0.1:" + std::to_string(port) + "/mcp",
               config["token"].get<std::string>(),
               {{"connection", "srv"}, {"command", command}, {"reason", "pelo cliente"}});
  // The call opens the panel with its card, marked with the client's name.
  ASSERT_DONE(page.wait_true("document.querySelector('.ai-approval')", 90));
  EXPECT_EQ(js_value(page, "return document.querySelector('.ai-tool-source').textContent;"),
            "MCP · sdk-peer");
  approve(page, command);

  const Json got = call.result();
  ASSERT_FALSE(got.contains("error")) << got.dump();
  std::vector<std::string> names;
  for (const auto& t : got["tools"]) names.push_back(t["name"].get<std::string>());
  EXPECT_EQ(names,
            (std::vector<std::string>{"list_connections", "run_command", "ping", "check_ports",
                                      "scan_network", "traceroute", "open_terminal"}));
  EXPECT_EQ(got["call"]["isError"], false);
  const std::string text = got["call"]["content"][0]["text"].get<std::string>();
  EXPECT_NE(text.find("pallwyn-mcp-" + ssh_test_account().user), std::string::npos) << text;
  page.request_exit();
}

}  // namespace
}  // namespace pallwyn::test
