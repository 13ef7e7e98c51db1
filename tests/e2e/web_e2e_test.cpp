// A web connection in the real window: its tab shows a local page in a child view laid over
// the page (seen on the X screen), a dialog hides the view and it comes back, and the
// connection's timed action runs and its window request is captured into a hidden view; keys
// typed fast into a page's login form stay in the field they were typed into.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "harness/busy_load.hpp"
#include "harness/e2e_workspace.hpp"
#include "harness/page.hpp"
#include "harness/rdp_harness.hpp"
#include "harness/sshd_harness.hpp"
#include "harness/temp_dir.hpp"
#include "harness/test_app.hpp"
#include "harness/web_server.hpp"
#include "harness/x_input.hpp"

namespace pallwyn::test {
namespace {

constexpr int kGuardSeconds = 60;

// Pixels of the X screen in the page's colour 11c953: only the child view paints it.
long colour_pixels(const std::filesystem::path& file) {
  const char* display = std::getenv("DISPLAY");
  std::string error;
  RgbPicture picture = capture_root_window(display ? display : ":0", file, &error);
  if (picture.width == 0) {
    ADD_FAILURE() << error;
    return -1;
  }
  long n = 0;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      const std::uint8_t* p = picture.at(x, y);
      if (p[0] == 0x11 && p[1] == 0xc9 && p[2] == 0x53) ++n;
    }
  }
  return n;
}

TEST(WebEndToEnd, ViewStepsAsideForADialogAndATimedActionsPopupIsCaptured) {
  WebTestServer server;
  ASSERT_TRUE(server.ok());
  TempDir data;
  Json web = {{"url", server.http() + "/color/11c953"},
              {"ignoreCertErrors", false},
              {"isolatedSession", true},
              {"actions", Json::array({Json{{"id", "a1"},
                                            {"name", "Popup"},
                                            {"code", "window.open('/page/popped')"},
                                            {"everyMinutes", 1}}})}};
  write_e2e_workspace(data.path(),
                      Json::array({Json{{"kind", "connection"},
                                        {"id", "w1"},
                                        {"name", "panel"},
                                        {"protocol", "web"},
                                        {"web", web}}}),
                      {{"settings", Json::object()}, {"tabGroups", Json::array()}});

  Page page(data.path());
  ASSERT_TRUE(page.error().empty()) << page.error();
  ASSERT_DONE(page.pass_lock_screen());
  ASSERT_DONE(page.wait_for("[data-kind='connection']"));
  ASSERT_DONE(page.wait("return document.querySelector('.dialog-backdrop') === null"));
  // The page's clock for the timers: their 30-second tick comes every quarter second, and the
  // minute of the action passes when the test says so (below), not in real time.
  ASSERT_DONE(page.driver().execute(R"js(
    const setIntervalReal = window.setInterval.bind(window);
    window.setInterval = (f, ms, ...rest) => setIntervalReal(f, ms === 30000 ? 250 : ms, ...rest);
    const nowReal = Date.now;
    window.__pallwynClockAhead = 0;
    Date.now = () => nowReal() + window.__pallwynClockAhead;
    return true;)js"));
  ASSERT_DONE(page.driver().execute(R"js(
    const row = document.querySelector("[data-kind='connection']");
    row.dispatchEvent(new MouseEvent('dblclick', { bubbles: true, cancelable: true }));
    return true;)js"));
  auto shown = page.wait_true(
      "document.querySelector(\".web-pane[data-status='connected'][data-shown='yes']\")",
      kGuardSeconds);
  if (!shown) page.save_screenshot("web_not_connected.png");
  ASSERT_TRUE(shown) << shown.error();

  TempDir shots;
  const auto shot = shots.path() / "screen.xwd";
  ASSERT_TRUE(eventually([&] { return colour_pixels(shot) > 20000; }))
      << "the child view never showed its page on the screen";

  ASSERT_DONE(page.js_click("#activity-settings"));
  ASSERT_DONE(page.wait_true("document.getElementById('settings-dialog')", kGuardSeconds));
  ASSERT_DONE(
      page.wait_true("document.querySelector(\".web-pane[data-shown='no']\")", kGuardSeconds));
  EXPECT_TRUE(eventually([&] { return colour_pixels(shot) == 0; }))
      << "the child view stayed over the dialog";
  ASSERT_DONE(page.js_click("#settings-close"));
  ASSERT_DONE(
      page.wait_true("document.querySelector(\".web-pane[data-shown='yes']\")", kGuardSeconds));
  EXPECT_TRUE(eventually([&] { return colour_pixels(shot) > 20000; }))
      << "the child view did not come back";

  // The action repeats every minute; its window request becomes a hidden view.
  ASSERT_DONE(page.driver().execute("window.__pallwynClockAhead = 61000; return true;"));
  ASSERT_DONE(page.wait(
      "return [...document.querySelectorAll('.toast')].some((t) => "
      "t.textContent.includes('numa aba escondida') || t.textContent.includes('in a hidden tab'))",
      kGuardSeconds));
  ASSERT_DONE(
      page.wait("return [...document.querySelectorAll('.toast')].some((t) => "
                "t.textContent.includes('popped'))",
                kGuardSeconds));
}

// An address where nothing listens: the pane says why, keeps the address in its field (not the
// blank page the view is left on) and offers to try again; a working address then shows.
TEST(WebEndToEnd, AnAddressThatCannotBeLoadedSaysWhyAndKeepsTheAddress) {
  WebTestServer server;
  ASSERT_TRUE(server.ok());
  TempDir data;
  const std::string nowhere = "http://127.0.0.1:" + std::to_string(free_loopback_port()) + "/";
  write_e2e_workspace(data.path(),
                      Json::array({Json{{"kind", "connection"},
                                        {"id", "w1"},
                                        {"name", "panel"},
                                        {"protocol", "web"},
                                        {"web", {{"url", nowhere}}}}}),
                      {{"settings", Json::object()}, {"tabGroups", Json::array()}});

  Page page(data.path());
  ASSERT_TRUE(page.error().empty()) << page.error();
  // Portuguese whatever the browser prefers.
  ASSERT_DONE(
      page.wait("return document.readyState === 'complete' && "
                "!!document.querySelector('#lock-password')"));
  ASSERT_DONE(page.js("localStorage.setItem('pallwyn.lang', 'pt'); return true;"));
  ASSERT_DONE(page.reload());
  ASSERT_DONE(page.pass_lock_screen());
  ASSERT_DONE(page.wait_for("[data-kind='connection']"));
  ASSERT_DONE(page.wait("return document.querySelector('.dialog-backdrop') === null"));
  ASSERT_DONE(page.double_click("[data-kind='connection']"));
  auto failed =
      page.wait_true("document.querySelector(\"[data-state='load-failed']\")", kGuardSeconds);
  if (!failed) page.save_screenshot("web_load_failed_missing.png");
  ASSERT_TRUE(failed) << failed.error();
  const auto reason = page.text("[data-state='load-failed']");
  ASSERT_TRUE(reason);
  EXPECT_EQ(*reason, "Não foi possível abrir " + nowhere +
                         ": nada responde nesse endereço (conexão recusada)");
  EXPECT_EQ(js_value(page, "return document.querySelector(\"[data-field='address']\").value"),
            Json(nowhere));
  EXPECT_EQ(js_value(page, "return document.querySelector('.web-pane').dataset.shown"), Json("no"));

  // Trying again where nothing listens fails again, with the same reason.
  ASSERT_DONE(page.click("[data-action='retry-load']"));
  ASSERT_DONE(
      page.wait_true("document.querySelector(\"[data-state='load-failed']\")", kGuardSeconds));

  // An address that answers clears the reason and shows the view.
  const std::string good = server.http() + "/color/11c953";
  ASSERT_DONE(page.set_value("[data-field='address']", good));
  ASSERT_DONE(page.js("document.querySelector('.web-address').requestSubmit(); return true;"));
  ASSERT_DONE(
      page.wait_true("!document.querySelector(\"[data-state='load-failed']\") && "
                     "document.querySelector(\".web-pane[data-shown='yes']\")",
                     kGuardSeconds));
  EXPECT_EQ(js_value(page, "return document.querySelector(\"[data-field='address']\").value"),
            Json(good));

  // From the open page, addresses that cannot load typed into the field with real keys: one
  // where nothing listens, and a port the engine keeps for another service (it loads an empty
  // page in its place, with no failure of its own). The pane says why and the field keeps what
  // was typed.
  RealInput input(page);
  ASSERT_DONE(input.attach());
  struct Typed {
    std::string address;
    std::string reason;
  };
  const Typed typed[] = {
      {"127.0.0.1:" + std::to_string(free_loopback_port()),
       "nada responde nesse endereço (conexão recusada)"},
      {"127.0.0.1:9", "o navegador não abre esse endereço (porta reservada a outro serviço)"},
  };
  for (const auto& t : typed) {
    const std::string url = "http://" + t.address + "/";
    ASSERT_DONE(input.click_element("[data-field='address']"));
    ASSERT_DONE(page.wait_true(
        "document.activeElement === document.querySelector(\"[data-field='address']\")"));
    input.key("ctrl+a");
    input.type(t.address + "\n", std::chrono::milliseconds(20));
    auto failed_again = page.wait_true(
        "(document.querySelector(\"[data-state='load-failed']\")?.textContent ?? '')"
        ".includes(" +
            Json(url).dump() + ")",
        kGuardSeconds);
    if (!failed_again) page.save_screenshot("web_typed_load_failed_missing.png");
    ASSERT_TRUE(failed_again) << t.address << ": " << failed_again.error();
    EXPECT_EQ(page.text("[data-state='load-failed']").value_or(""),
              "Não foi possível abrir " + url + ": " + t.reason);
    EXPECT_EQ(js_value(page, "return document.querySelector(\"[data-field='address']\").value"),
              Json(url));
    EXPECT_EQ(js_value(page, "return document.querySelector('.web-pane').dataset.shown"),
              Json("no"));
    EXPECT_NE(js_value(page, "return document.querySelector(\"[data-action='retry-load']\")"),
              Json(nullptr));
  }
}

// A quick typist on a login page that is slow on every key, on a loaded machine: the user name
// typed with real keys, one every 10 ms, a real click on the password field the moment the last
// key is out, the password, Return. WebKit hands the page its keys one at a time but the click at
// once, so keys still queued would land in the password. What the form posts is what was typed
// where it was typed; the page hears no key the user did not press and reaches nothing of the
// window's.
TEST(WebEndToEnd, KeysTypedFastIntoALoginFormStayInTheirFieldThroughAQuickClick) {
  WebTestServer server;
  ASSERT_TRUE(server.ok());
  TempDir data;
  write_e2e_workspace(data.path(),
                      Json::array({Json{{"kind", "connection"},
                                        {"id", "w1"},
                                        {"name", "login"},
                                        {"protocol", "web"},
                                        {"web", {{"url", server.http() + "/login/40"}}}}}),
                      {{"settings", Json::object()}, {"tabGroups", Json::array()}});
  Page page(data.path());
  ASSERT_TRUE(page.error().empty()) << page.error();
  ASSERT_DONE(page.pass_lock_screen());
  ASSERT_DONE(page.wait_for("[data-kind='connection']"));
  ASSERT_DONE(page.wait("return document.querySelector('.dialog-backdrop') === null"));
  // The child page's title, which says which of its fields has the focus.
  ASSERT_DONE(page.js(R"js(
    window.__webTitle = '';
    window.__PALLWYN__.listen('web://state', (s) => { if (s.title) window.__webTitle = s.title; });
    return true;)js"));
  ASSERT_DONE(page.double_click("[data-kind='connection']"));
  ASSERT_DONE(page.wait_true(
      "document.querySelector(\".web-pane[data-status='connected'][data-shown='yes']\") && "
      "window.__webTitle === 'login'",
      kGuardSeconds));
  RealInput input(page);
  ASSERT_DONE(input.attach());
  // The form's fields lie where the page puts them, from the view's top left corner.
  const Json corner =
      js_value(page,
               "const r = document.querySelector('[data-web-area]').getBoundingClientRect();"
               "return [Math.round(r.left), Math.round(r.top)];");
  ASSERT_TRUE(corner.is_array()) << corner.dump();
  const int left = corner[0].get<int>() + 240;
  const int user_top = corner[1].get<int>() + 60;
  const int password_top = corner[1].get<int>() + 140;
  const BusyLoad load;

  struct Login {
    std::string user;
    std::string password;
  };
  const Login logins[] = {{"joao.silva.teste", "s3nha-F0rte!"},
                          {"maria.souza@empresa.com.br", "0123456789abc"},
                          {"admin-operacoes", "Pa55-word"}};
  for (std::size_t round = 0; round < std::size(logins); ++round) {
    const auto& login = logins[round];
    if (round > 0) ASSERT_DONE(page.wait_true("window.__webTitle === 'login'", kGuardSeconds));
    input.move(left, user_top);
    input.click();
    ASSERT_DONE(page.wait_true("window.__webTitle === 'focus user'", kGuardSeconds));
    input.type(login.user, std::chrono::milliseconds(10));
    input.move(left, password_top);
    input.click();
    input.type(login.password, std::chrono::milliseconds(10));
    input.key("Return");
    ASSERT_TRUE(eventually([&] { return server.submissions().size() > round; }))
        << "round " << round << ": the form was never posted";
    const Json posted = Json::parse(server.submissions()[round]);
    EXPECT_EQ(posted.value("user", ""), login.user) << "round " << round << ": " << posted.dump();
    EXPECT_EQ(posted.value("password", ""), login.password)
        << "round " << round << ": " << posted.dump();
    EXPECT_EQ(posted.value("strays", ""), "") << posted.dump();
    EXPECT_EQ(posted.value("reach", ""), "") << posted.dump();
  }
}

// Keys the window's own page is still working through when a click moves the focus to the web
// tab's page, and keys after a click back: none goes missing on the way.
TEST(WebEndToEnd, KeysTypedAroundClicksBetweenTheWindowAndAWebTabAllArrive) {
  WebTestServer server;
  ASSERT_TRUE(server.ok());
  TempDir data;
  write_e2e_workspace(data.path(),
                      Json::array({Json{{"kind", "connection"},
                                        {"id", "w1"},
                                        {"name", "login"},
                                        {"protocol", "web"},
                                        {"web", {{"url", server.http() + "/login/0"}}}}}),
                      {{"settings", Json::object()}, {"tabGroups", Json::array()}});
  Page page(data.path());
  ASSERT_TRUE(page.error().empty()) << page.error();
  ASSERT_DONE(page.pass_lock_screen());
  ASSERT_DONE(page.wait_for("[data-kind='connection']"));
  ASSERT_DONE(page.wait("return document.querySelector('.dialog-backdrop') === null"));
  ASSERT_DONE(page.js(R"js(
    window.__webTitle = '';
    window.__PALLWYN__.listen('web://state', (s) => { if (s.title) window.__webTitle = s.title; });
    return true;)js"));
  ASSERT_DONE(page.double_click("[data-kind='connection']"));
  ASSERT_DONE(page.wait_true(
      "document.querySelector(\".web-pane[data-status='connected'][data-shown='yes']\") && "
      "window.__webTitle === 'login'",
      kGuardSeconds));
  RealInput input(page);
  ASSERT_DONE(input.attach());
  const Json corner =
      js_value(page,
               "const r = document.querySelector('[data-web-area]').getBoundingClientRect();"
               "return [Math.round(r.left), Math.round(r.top)];");
  ASSERT_TRUE(corner.is_array()) << corner.dump();
  const std::pair<int, int> user = {corner[0].get<int>() + 240, corner[1].get<int>() + 60};
  auto address = input.centre_of("[data-field='address']");
  ASSERT_DONE(address);
  const auto click = [&](std::pair<int, int> at) {
    input.move(at.first, at.second);
    input.click();
  };
  click(*address);
  ASSERT_DONE(page.wait_true(
      "document.activeElement === document.querySelector(\"[data-field='address']\")"));
  ASSERT_DONE(page.js("document.querySelector(\"[data-field='address']\").select(); return true;"));
  // The window's page slow on each key, so that it is still at them after the click away.
  ASSERT_DONE(page.js(R"(
    window.addEventListener('keydown', () => {
      const start = performance.now();
      while (performance.now() - start < 60);
    });
    return true;)"));
  const std::string typed = server.http() + "/primeiro";
  input.type(typed, std::chrono::milliseconds(10));
  click(user);
  ASSERT_DONE(page.wait_true("window.__webTitle === 'focus user'", kGuardSeconds));
  input.type("x", std::chrono::milliseconds(10));
  // Back to the address while the page is still at the keys before: this click is held, and the
  // keys after it must wait behind it instead of going to the web page that had the focus.
  click(*address);
  input.type("-segundo", std::chrono::milliseconds(10));
  const std::string address_value = "document.querySelector(\"[data-field='address']\").value";
  EXPECT_TRUE(
      page.wait_true(address_value + " === " + Json(typed + "-segundo").dump(), kGuardSeconds))
      << js_value(page, "return [" + address_value +
                            ", document.activeElement?.outerHTML?.slice(0, 120), "
                            "window.__webTitle];")
             .dump();
  // Return in the address opens what it holds, whose page the server titles by its path; had
  // it gone to the web page's form, the form would have posted.
  input.key("Return");
  EXPECT_TRUE(page.wait_true("window.__webTitle === '/primeiro-segundo'", kGuardSeconds))
      << js_value(page, "return window.__webTitle;").dump();
  for (const auto& line : server.submissions()) ADD_FAILURE() << "posted " << line;
}

}  // namespace
}  // namespace pallwyn::test
