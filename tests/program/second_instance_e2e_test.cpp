// The real program, started by WebDriver, receives a second launch's "--open" over the session
// bus: the running page hears "app://open-connection" and the second process ends.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "harness/build_paths.hpp"
#include "harness/page.hpp"
#include "harness/temp_dir.hpp"

namespace pallwyn::test {
namespace {

// Waits for the process; one that has not ended after two minutes is killed, so a broken
// hand-over fails the test instead of hanging it.
bool wait_bounded(GSubprocess* process) {
  std::atomic<bool> finished{false};
  std::thread guard([&] {
    for (int i = 0; i < 1200 && !finished; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!finished) g_subprocess_force_exit(process);
  });
  const bool ok = g_subprocess_wait(process, nullptr, nullptr);
  finished = true;
  guard.join();
  return ok && g_subprocess_get_if_exited(process);
}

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
