// The real program in its window, driven through WebDriver: the page loads, the bridge answers.
#include <gtest/gtest.h>

#include <cstdlib>

#include "harness/page.hpp"
#include "harness/temp_dir.hpp"

namespace pallwyn::test {
namespace {

TEST(AppEndToEnd, PageLoadsAndAnswersThroughTheBridge) {
  TempDir data;
  Page page(data.path());
  ASSERT_TRUE(page.ok()) << page.error();

  ASSERT_DONE(page.wait(
      "return document.readyState === 'complete' && typeof window.__PALLWYN__ === 'object'"));
  auto info = page.js_async(R"(
    const done = arguments[arguments.length - 1];
    window.__PALLWYN__.invoke('app_info').then(done, (e) => done({ rejected: String(e) }));)");
  ASSERT_TRUE(info.has_value()) << info.error();
  EXPECT_EQ((*info)["version"], "0.16.0") << info->dump();

  // Two animation frames: the page has been painted at least once.
  auto painted = page.js_async(R"(
    const done = arguments[arguments.length - 1];
    requestAnimationFrame(() => requestAnimationFrame(() => done(true)));)");
  ASSERT_TRUE(painted.has_value()) << painted.error();
  auto png = page.driver().screenshot();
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
