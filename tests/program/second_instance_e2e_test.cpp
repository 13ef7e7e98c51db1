// The real program, started by WebDriver, receives a second launch's "--open" over the session
// bus: the running page hears "app://open-connection" and the second process ends.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>

#include "harness/bounded_wait.hpp"
#include "harness/build_paths.hpp"
#include "harness/page.hpp"
#include "harness/temp_dir.hpp"

namespace pallwyn::test {
namespace {

TEST(SecondInstanceEndToEnd, OpenIsHandedToTheRunningPage) {
  ASSERT_NE(g_getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr)
      << "needs a session bus: run under dbus-run-session";
  TempDir data;
  Page page(data.path(), {.args = {"--automation-single-instance"}});
  ASSERT_TRUE(page.ok()) << page.error();
  ASSERT_DONE(page.wait(
      "return document.readyState === 'complete' && typeof window.__PALLWYN__ === 'object'"));
  auto listening = page.js(R"(
    window.__opened = [];
    window.__PALLWYN__.listen('app://open-connection', (id) => window.__opened.push(id));
    return true;)");
  ASSERT_TRUE(listening.has_value()) << listening.error();

  // Started with no id first: that launch only brings the window forward.
  const std::string id = "id with \"quotes\", $x and 100%";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{pallwyn::test::program_path()},
        std::vector<std::string>{pallwyn::test::program_path(), "--open", id}}) {
    GError* error = nullptr;
    GSubprocessLauncher* launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_NONE);
    g_subprocess_launcher_setenv(launcher, "XDG_DATA_HOME", data.path().c_str(), TRUE);
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    GSubprocess* second = g_subprocess_launcher_spawnv(launcher, argv.data(), &error);
    g_object_unref(launcher);
    ASSERT_NE(second, nullptr) << error->message;
    EXPECT_TRUE(wait_bounded(second));
    EXPECT_EQ(g_subprocess_get_exit_status(second), 0);
    g_object_unref(second);
  }

  auto heard = page.wait("return window.__opened.length > 0", 30);
  ASSERT_TRUE(heard.has_value()) << heard.error();
  auto opened = page.js("return window.__opened;");
  ASSERT_TRUE(opened.has_value()) << opened.error();
  EXPECT_EQ(*opened, Json::array({id}));
}

}  // namespace
}  // namespace pallwyn::test
