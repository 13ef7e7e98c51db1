// A saved tunnel started from the tunnel manager in the real window: its status dot follows
// "tunnel://status", a curl request goes through its SOCKS port to a server reached over SSH,
// and it stops.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

#include "harness/e2e_workspace.hpp"
#include "harness/page.hpp"
#include "harness/sshd_harness.hpp"
#include "harness/temp_dir.hpp"
#include "harness/test_app.hpp"
#include "json/json.hpp"
#include "tunnels/net_helpers.hpp"

namespace pallwyn::test {
namespace {

// The row's buttons by their titles, in either language of the page.
const std::string kStart =
    "[data-tunnel-id='tun1'] button[title='Iniciar'], [data-tunnel-id='tun1'] "
    "button[title='Start']";
const std::string kStop =
    "[data-tunnel-id='tun1'] button[title='Parar'], [data-tunnel-id='tun1'] button[title='Stop']";

TEST(TunnelsEndToEnd, SavedDynamicTunnelStartsFromTheManagerCarriesCurlAndStops) {
  ASSERT_TRUE(require_program("/usr/bin/curl", "curl"));
  Sshd sshd;
  ASSERT_TRUE(sshd.ok());
  TempDir site;
  write_file(site.path() / "index.txt", "served behind the tunnel\n");
  HttpServer http(site.path(), free_loopback_port());
  ASSERT_TRUE(http.up());
  const auto socks_port = free_loopback_port();

  // A project with one SSH connection and one saved dynamic tunnel on it.
  TempDir data;
  write_e2e_workspace(data.path(),
                      Json::array({Json{{"kind", "connection"},
                                        {"id", "c1"},
                                        {"name", "loopback sshd"},
                                        {"protocol", "ssh"},
                                        {"ssh",
                                         {{"host", "127.0.0.1"},
                                          {"port", sshd.port()},
                                          {"username", ssh_test_account().user},
                                          {"auth", {{"method", "password"}}}}}}}),
                      {{"settings", Json::object()}, {"tabGroups", Json::array()}},
                      {{"tunnels", Json::array({Json{{"id", "tun1"},
                                                     {"name", "socks"},
                                                     {"kind", "dynamic"},
                                                     {"sshConnectionId", "c1"},
                                                     {"bindHost", "127.0.0.1"},
                                                     {"bindPort", socks_port}}})},
                       {"tunnelFolders", Json::array()}});

  Page page(data.path());
  ASSERT_TRUE(page.error().empty()) << page.error();
  ASSERT_DONE(page.pass_lock_screen());
  // The connection's password sits in the vault, as the connection editor would have left it.
  auto saved = page.invoke(
      "secret_patch",
      Json{{"id", "c1"},
           {"patch", {{"password", {{"op", "set"}, {"value", ssh_test_account().password}}}}}});
  ASSERT_TRUE(saved.has_value()) << saved.error();
  ASSERT_TRUE(saved->contains("ok")) << saved->dump();

  // The tunnel manager from the status bar, and the tunnel's start button.
  ASSERT_DONE(page.click(".status-bar button.link"));
  ASSERT_DONE(page.wait_for("[data-tunnel-id='tun1'] .status-dot.tunnel-stopped"));
  ASSERT_DONE(page.click(kStart));
  // First contact with this server: its key is shown and trusted.
  ASSERT_DONE(page.click("#hostkey-prompt button.primary"));
  ASSERT_DONE(page.wait_for("[data-tunnel-id='tun1'] .status-dot.tunnel-active"));
  page.save_screenshot("tunnel_manager_active.png");

  std::string out;
  const int rc = run_program({"/usr/bin/curl", "-sS", "--max-time", "60", "--socks5-hostname",
                              "127.0.0.1:" + std::to_string(socks_port),
                              "http://localhost:" + std::to_string(http.port()) + "/index.txt"},
                             &out);
  EXPECT_EQ(rc, 0) << out;
  EXPECT_EQ(out, "served behind the tunnel\n");

  auto listed = page.invoke("tunnel_list_active");
  ASSERT_TRUE(listed.has_value()) << listed.error();
  const Json& running = (*listed)["ok"];
  ASSERT_TRUE(running.is_array() && running.size() == 1) << listed->dump();
  EXPECT_EQ(running[0]["tunnelId"], "tun1");
  EXPECT_TRUE(running[0]["sessionId"].is_null()) << listed->dump();

  // Stopped behind the page's back: only "tunnel://status" can turn the dot.
  auto stopped = page.invoke("tunnel_stop", Json{{"tunnelId", "tun1"}});
  ASSERT_TRUE(stopped.has_value()) << stopped.error();
  EXPECT_EQ((*stopped)["ok"], true) << stopped->dump();
  ASSERT_DONE(page.wait_for("[data-tunnel-id='tun1'] .status-dot.tunnel-stopped"));
  EXPECT_TRUE(eventually([&] { return port_refuses(socks_port); }));

  // Started again and stopped with the manager's own button.
  ASSERT_DONE(page.click(kStart));
  ASSERT_DONE(page.wait_for("[data-tunnel-id='tun1'] .status-dot.tunnel-active"));
  EXPECT_FALSE(port_refuses(socks_port));
  ASSERT_DONE(page.click(kStop));
  ASSERT_DONE(page.wait_for("[data-tunnel-id='tun1'] .status-dot.tunnel-stopped"));
  EXPECT_TRUE(eventually([&] { return port_refuses(socks_port); }));
  auto empty = page.invoke("tunnel_list_active");
  ASSERT_TRUE(empty.has_value()) << empty.error();
  EXPECT_EQ((*empty)["ok"].dump(), "[]");
}

}  // namespace
}  // namespace pallwyn::test
