// A saved tunnel started from the tunnel manager in the real window: its status dot follows
// "tunnel://status", a curl request goes through its SOCKS port to a server reached over SSH,
// and it stops.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

#include "harness/sshd_harness.hpp"
#include "harness/temp_dir.hpp"
#include "harness/test_app.hpp"
#include "harness/webdriver.hpp"
#include "json/json.hpp"
#include "tunnels/net_helpers.hpp"

namespace pallwyn::test {
namespace {

constexpr const char* kElementKey = "element-6066-11e4-a52e-4f735466cecf";
constexpr const char* kMasterPassword = "correct horse battery staple";

class Page {
 public:
  explicit Page(const std::filesystem::path& data) {
    auto d = WebDriver::start({{"XDG_DATA_HOME", data.string()}, {"LANG", "C.UTF-8"}});
    if (!d) {
      error_ = d.error();
      return;
    }
    driver_ = std::move(*d);
    auto session = driver_->new_session(WebDriver::capabilities_for(PALLWYN_EXE));
    if (!session) {
      error_ = session.error();
      return;
    }
    session_ = *session;
    (void)driver_->set_script_timeout(60000);
  }
  const std::string& error() const { return error_; }
  WebDriver& driver() { return *driver_; }

  Outcome<void> wait(const std::string& script) { return driver_->wait_until(script, 60); }
  Outcome<void> wait_for(const std::string& css) {
    return wait("return document.querySelector(" + Json(css).dump() + ") !== null");
  }
  Outcome<std::string> find(const std::string& css) {
    auto ready = wait_for(css);
    if (!ready) return std::unexpected(ready.error());
    auto v = driver_->command("POST", "/session/" + session_ + "/element",
                              Json{{"using", "css selector"}, {"value", css}});
    if (!v) return std::unexpected(v.error());
    if (!v->is_object() || !(*v)[kElementKey].is_string()) {
      return std::unexpected("no element for " + css + ": " + v->dump());
    }
    return (*v)[kElementKey].get<std::string>();
  }
  // A click; one that lands on a passing toast is tried again once it has gone.
  Outcome<void> click(const std::string& css) {
    Outcome<void> done = std::unexpected(std::string("not tried"));
    for (int attempt = 0; attempt < 40; ++attempt) {
      auto el = find(css);
      if (!el) return std::unexpected(el.error());
      auto r = driver_->command("POST", "/session/" + session_ + "/element/" + *el + "/click",
                                Json::object());
      if (r) return {};
      done = std::unexpected(r.error());
      if (r.error().find("intercepted") == std::string::npos) return done;
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    return done;
  }
  Outcome<void> type(const std::string& css, const std::string& text) {
    auto el = find(css);
    if (!el) return std::unexpected(el.error());
    auto r = driver_->command("POST", "/session/" + session_ + "/element/" + *el + "/value",
                              Json{{"text", text}});
    if (!r) return std::unexpected(r.error());
    return {};
  }
  Outcome<Json> invoke(const std::string& cmd, const Json& args = Json::object()) {
    return driver_->execute_async(R"(
      const done = arguments[arguments.length - 1];
      window.__PALLWYN__.invoke(arguments[0], arguments[1]).then(
        (v) => done({ ok: v === undefined ? null : v }), (e) => done({ rejected: String(e) }));)",
                                  Json::array({cmd, args}));
  }
  Outcome<void> pass_lock_screen() {
    auto loaded = wait("return document.readyState === 'complete' && !!window.__PALLWYN__");
    if (!loaded) return loaded;
    // This seeded workspace looks like an upgrade; the release notes would cover the manager.
    auto seen = driver_->execute("localStorage.setItem('pallwyn.lastVersion', arguments[0]);",
                                 Json::array({PALLWYN_VERSION}));
    if (!seen) return std::unexpected(seen.error());
    if (auto r = type("#lock-password", kMasterPassword); !r) return r;
    if (auto r = type("#lock-confirm", kMasterPassword); !r) return r;
    if (auto r = click("#lock-submit"); !r) return r;
    return wait_for("#connections-sidebar");
  }
  void save_screenshot(const std::string& name) {
    auto png = driver_->screenshot();
    if (!png) return;
    const std::string dir = std::string(PALLWYN_BINARY_DIR) + "/screenshots";
    std::filesystem::create_directories(dir);
    write_file(dir + "/" + name, std::string(png->begin(), png->end()));
  }

 private:
  std::unique_ptr<WebDriver> driver_;
  std::string session_;
  std::string error_;
};

// The row's buttons by their titles, in either language of the page.
const std::string kStart =
    "[data-tunnel-id='tun1'] button[title='Iniciar'], [data-tunnel-id='tun1'] "
    "button[title='Start']";
const std::string kStop =
    "[data-tunnel-id='tun1'] button[title='Parar'], [data-tunnel-id='tun1'] button[title='Stop']";

#define ASSERT_DONE(expr)                            \
  do {                                               \
    auto done_ = (expr);                             \
    ASSERT_TRUE(done_.has_value()) << done_.error(); \
  } while (0)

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
  const auto app_dir = data.path() / "com.pallwyn.app";
  std::filesystem::create_directories(app_dir);
  Json workspace = {
      {"version", 1},
      {"projects",
       Json::array({Json{{"id", "p1"},
                         {"name", "Lab"},
                         {"nodes", Json::array({Json{{"kind", "connection"},
                                                     {"id", "c1"},
                                                     {"name", "loopback sshd"},
                                                     {"protocol", "ssh"},
                                                     {"ssh",
                                                      {{"host", "127.0.0.1"},
                                                       {"port", sshd.port()},
                                                       {"username", ssh_test_account().user},
                                                       {"auth", {{"method", "password"}}}}}}})},
                         {"tunnels", Json::array({Json{{"id", "tun1"},
                                                       {"name", "socks"},
                                                       {"kind", "dynamic"},
                                                       {"sshConnectionId", "c1"},
                                                       {"bindHost", "127.0.0.1"},
                                                       {"bindPort", socks_port}}})},
                         {"tunnelFolders", Json::array()}}})},
      {"settings", Json::object()},
      {"tabGroups", Json::array()}};
  write_file(app_dir / "workspace.json", workspace.dump(2));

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
