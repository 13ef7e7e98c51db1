// The network tools in the real window, on loopback: a port check opened from a connection's
// menu shows open and closed ports in the order asked, a ping tab counts replies, and the route
// view shows the loopback address as its first hop.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "harness/e2e_workspace.hpp"
#include "harness/loopback.hpp"
#include "harness/page.hpp"
#include "harness/temp_dir.hpp"
#include "harness/test_app.hpp"
#include "json/json.hpp"

namespace pallwyn::test {
namespace {

// Opens the context menu of the connection row and picks the entry with this label.
std::string pick_menu_entry(const std::string& label) {
  return R"(
    const row = document.querySelector("[data-kind='connection']");
    const r = row.getBoundingClientRect();
    row.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true,
      clientX: r.left + 10, clientY: r.top + 5 }));
    const item = [...document.querySelectorAll('.menu .menu-item')]
      .find((i) => i.querySelector('.menu-label')?.textContent === ')" +
         label + R"(');
    if (!item || item.getAttribute('aria-disabled')) return false;
    item.click();
    return true;)";
}

TEST(ToolsEndToEnd, PortCheckPingAndRouteFromAConnectionMenu) {
  auto open_a = listen_on_loopback(16);
  auto open_b = listen_on_loopback(16);
  auto [closed_fd, closed_port] = bound_on_loopback();

  TempDir data;
  write_e2e_workspace(data.path(),
                      Json::array({Json{{"kind", "connection"},
                                        {"id", "c1"},
                                        {"name", "loopback"},
                                        {"protocol", "ssh"},
                                        {"ssh",
                                         {{"host", "127.0.0.1"},
                                          {"port", open_a.port},
                                          {"username", "u"},
                                          {"auth", {{"method", "password"}}}}}}}),
                      {{"settings", Json::object()}, {"tabGroups", Json::array()}});

  Page page(data.path());
  ASSERT_TRUE(page.error().empty()) << page.error();
  ASSERT_DONE(page.pass_lock_screen({.portuguese = true}));
  ASSERT_DONE(page.wait_for("[data-kind='connection']"));

  // The connection's entry opens the dialog with its host and its own port first.
  ASSERT_DONE(page.wait(pick_menu_entry("Testar portas…")));
  ASSERT_DONE(page.wait_for("#port-check-dialog #ports-list"));
  auto host = page.js("return document.querySelector('#ports-host').value");
  ASSERT_TRUE(host.has_value()) << host.error();
  EXPECT_EQ(*host, Json("127.0.0.1"));
  auto list = page.js("return document.querySelector('#ports-list').value");
  ASSERT_TRUE(list.has_value()) << list.error();
  EXPECT_TRUE(list->get<std::string>().starts_with(std::to_string(open_a.port) + ", 22"));

  const std::string ports = std::to_string(closed_port) + ", " + std::to_string(open_a.port) + " " +
                            std::to_string(open_b.port);
  ASSERT_DONE(page.replace("#ports-list", ports));
  ASSERT_DONE(page.click("#ports-run"));
  // Done once the run button is back.
  ASSERT_DONE(
      page.wait_true("document.querySelectorAll('#ports-table tbody tr').length === 3 && "
                     "document.querySelector('#port-check-dialog #ports-run') !== null"));
  auto rows = page.js(
      "return [...document.querySelectorAll('#ports-table tbody tr')]"
      ".map((r) => r.dataset.port + ':' + r.dataset.status)");
  ASSERT_TRUE(rows.has_value()) << rows.error();
  EXPECT_EQ(*rows, Json::array({std::to_string(closed_port) + ":closed",
                                std::to_string(open_a.port) + ":open",
                                std::to_string(open_b.port) + ":open"}));
  page.save_screenshot("tools_port_check.png");

  // "Ping neste host" closes the dialog and opens a ping tab that counts replies.
  ASSERT_DONE(page.click_xpath("//div[@id='port-check-dialog']//button[text()='Ping neste host']"));
  ASSERT_DONE(page.wait_true(
      "Number(document.querySelector(\".ping-tab [data-stat='received'] b\")?.textContent) >= 2"));
  auto lines = page.js("return document.querySelector('.ping-lines').textContent");
  ASSERT_TRUE(lines.has_value()) << lines.error();
  EXPECT_NE(lines->get<std::string>().find("Resposta de 127.0.0.1"), std::string::npos) << *lines;
  page.save_screenshot("tools_ping_tab.png");

  // The connection's "Rota (MTR)" opens the route view, which starts probing at once: the
  // loopback address answers as the first hop.
  ASSERT_DONE(page.wait(pick_menu_entry("Rota (MTR)")));
  ASSERT_DONE(
      page.wait_true("(() => { const r = document.querySelector(\".mtr-table tr[data-hop='1']\");"
                     " return !!r && Number(r.children[4].textContent) >= 1; })()"));
  auto hop = page.js(
      "return document.querySelector(\".mtr-table tr[data-hop='1']\").children[1].textContent");
  ASSERT_TRUE(hop.has_value()) << hop.error();
  EXPECT_NE(hop->get<std::string>().find("127.0.0.1"), std::string::npos) << *hop;
  page.save_screenshot("tools_route_tab.png");

  ::close(open_a.fd);
  ::close(open_b.fd);
  ::close(closed_fd);
}

}  // namespace
}  // namespace pallwyn::test
