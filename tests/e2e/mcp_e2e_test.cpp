// The MCP server from the settings screen, in the real window: the box starts the server on
// the port of the settings, the status line says so and names the client once one has come
// in, and unticking it stops the server and removes "mcp.json".
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "harness/loopback.hpp"
#include "harness/page.hpp"
#include "harness/temp_dir.hpp"
#include "harness/test_app.hpp"
#include "json/json.hpp"
#include "lib/read_file.hpp"
#include "mcp/mcp_env.hpp"

namespace pallwyn::test {
namespace {

std::string status_text(Page& p) {
  return js_value(p, "return document.querySelector('#settings-mcp-status').textContent;")
      .get<std::string>();
}

TEST(McpEndToEnd, TheSettingsBoxStartsTheServerAndItsStatusShows) {
  // A free port for the settings: taken and let go again.
  auto probe = listen_on_loopback(1);
  const std::uint16_t port = probe.port;
  ::close(probe.fd);

  TempDir data;
  const auto app_dir = data.path() / "com.pallwyn.app";
  std::filesystem::create_directories(app_dir);
  Json workspace = {{"version", 1},
                    {"projects", Json::array()},
                    {"settings", {{"ai", {{"mcpEnabled", false}, {"mcpPort", port}}}}},
                    {"tabGroups", Json::array()}};
  write_file(app_dir / "workspace.json", workspace.dump(2));

  Page p(data.path());
  ASSERT_TRUE(p.error().empty()) << p.error();
  ASSERT_DONE(p.pass_lock_screen({.portuguese = true}));
  EXPECT_DONE(p.js_click("#activity-settings"));
  ASSERT_DONE(p.wait_true("document.querySelector('.dialog .tab-row')", 60));
  EXPECT_DONE(p.js("[...document.querySelectorAll('.dialog .tab-row button')].at(-1).click();"));
  ASSERT_DONE(p.wait_true("document.querySelector('#settings-mcp-enabled')", 60));
  EXPECT_EQ(js_value(p, "return document.querySelector('#settings-mcp-enabled').disabled;"), false);
  ASSERT_DONE(p.wait_true(
      "document.querySelector('#settings-mcp-status').textContent === 'Desligado'", 60));

  EXPECT_DONE(p.js_click("#settings-mcp-enabled"));
  const auto on = p.wait_true(
      "document.querySelector('#settings-mcp-status').textContent === "
      "'Ligado · aguardando um cliente'",
      60);
  ASSERT_TRUE(on.has_value()) << on.error() << ": " << status_text(p);
  const auto file = Json::parse(read_whole_file(app_dir / "mcp.json").value());
  EXPECT_EQ(file["port"], port);

  // A client comes in: the status names it.
  mcp::test::RawClient client(port);
  client.send(mcp::test::post(
      "/mcp",
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"clientInfo":{"name":"Cliente E2E"}}})",
      {"Authorization: Bearer " + file["token"].get<std::string>()}));
  EXPECT_EQ(client.read().status, 200);
  const auto named = p.wait_true(
      "document.querySelector('#settings-mcp-status').textContent"
      ".startsWith('Ligado · Cliente E2E conectado (último pedido ')",
      60);
  EXPECT_TRUE(named.has_value()) << status_text(p);

  EXPECT_DONE(p.js_click("#settings-mcp-enabled"));
  const auto off =
      p.wait_true("document.querySelector('#settings-mcp-status').textContent === 'Desligado'", 60);
  EXPECT_TRUE(off.has_value()) << status_text(p);
  EXPECT_FALSE(std::filesystem::exists(app_dir / "mcp.json"));
  p.request_exit();
}

}  // namespace
}  // namespace pallwyn::test
