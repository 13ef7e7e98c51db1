// The real program in its window, driven through WebDriver: the page loads, the bridge answers.
#include <gtest/gtest.h>

#include <cstdlib>

#include "harness/temp_dir.hpp"
#include "harness/webdriver.hpp"

namespace pallwyn::test {
namespace {

TEST(AppEndToEnd, PageLoadsAndAnswersThroughTheBridge) {
  TempDir data;
  auto driver = WebDriver::start({{"XDG_DATA_HOME", data.path().string()}});
  ASSERT_TRUE(driver.has_value()) << driver.error();
  WebDriver& d = **driver;
  auto session = d.new_session(WebDriver::capabilities_for(PALLWYN_EXE));
  ASSERT_TRUE(session.has_value()) << session.error();

  auto loaded = d.wait_until(
      "return document.readyState === 'complete' && typeof window.__PALLWYN__ === 'object'", 60);
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  ASSERT_TRUE(d.set_script_timeout(30000).has_value());
  auto info = d.execute_async(R"(
    const done = arguments[arguments.length - 1];
    window.__PALLWYN__.invoke('app_info').then(done, (e) => done({ rejected: String(e) }));)");
  ASSERT_TRUE(info.has_value()) << info.error();
  EXPECT_EQ((*info)["version"], "0.16.0") << info->dump();

  // Two animation frames: the page has been painted at least once.
  auto painted = d.execute_async(R"(
    const done = arguments[arguments.length - 1];
    requestAnimationFrame(() => requestAnimationFrame(() => done(true)));)");
  ASSERT_TRUE(painted.has_value()) << painted.error();
  auto png = d.screenshot();
  ASSERT_TRUE(png.has_value()) << png.error();
  auto content = png_has_content(*png);
  ASSERT_TRUE(content.has_value()) << content.error();
  EXPECT_TRUE(*content) << "the window's screenshot is blank";
  if (const char* keep = std::getenv("PALLWYN_E2E_SCREENSHOT")) {
    write_file(keep, std::string(png->begin(), png->end()));
  }
}

}  // namespace
}  // namespace pallwyn::test
