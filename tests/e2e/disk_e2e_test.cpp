// The disk usage tab in the real window: a generated tree is scanned from the tools menu, the
// root shows the tree's total, the table sorts by size and the largest-files view lists them.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "harness/find_sizes.hpp"
#include "harness/page.hpp"
#include "harness/temp_dir.hpp"

namespace pallwyn::test {
namespace {

namespace fs = std::filesystem;

void make_file(const fs::path& p, std::uintmax_t size) {
  std::ofstream(p).flush();
  fs::resize_file(p, size);
}

// The sizes of the rows one level below the root, in the order shown.
constexpr const char* kLevelOneSizes =
    "return [...document.querySelectorAll(\"#disk-folders tr[data-depth='1']\")]"
    ".map(r => Number(r.dataset.size));";

TEST(DiskEndToEnd, ScansATreeSortsBySizeAndListsTheLargestFiles) {
  TempDir tree;
  for (int d = 0; d < 6; ++d) {
    const fs::path dir = tree / ("pasta" + std::to_string(d));
    fs::create_directories(dir / "dentro");
    for (int f = 0; f < 10; ++f) {
      make_file(dir / ("f" + std::to_string(f)), 1000 * (d + 1) + f * 37);
      make_file(dir / "dentro" / ("g" + std::to_string(f)), 500 * (6 - d) + f);
    }
  }
  make_file(tree / "solto.bin", 123456);
  const std::uint64_t total = find_sum(tree.path());

  TempDir data;
  Page page(data.path());
  ASSERT_TRUE(page.ok()) << page.error();
  ASSERT_DONE(page.pass_lock_screen({.portuguese = true}));

  ASSERT_DONE(page.click_main("button[data-menu='Ferramentas']"));
  ASSERT_DONE(page.click_xpath("//div[@role='menuitem'][.//span[text()='Uso do disco…']]"));
  ASSERT_DONE(page.wait_for("#disk-view"));
  ASSERT_DONE(page.wait_true("document.querySelector('#disk-path').value === '/'"));
  ASSERT_DONE(page.set_value("#disk-path", tree.path().string()));
  ASSERT_DONE(page.click("#disk-analyse"));
  ASSERT_DONE(page.wait_for("#disk-folders tr[data-depth='1']"));

  EXPECT_EQ(js_value(page, "return document.querySelector('#disk-summary strong').dataset.size;"),
            std::to_string(total));
  EXPECT_EQ(js_value(page,
                     "return document.querySelector(\"#disk-folders tr[data-depth='0']\")"
                     ".dataset.size;"),
            std::to_string(total));

  // Largest first at the start; one click on "Tamanho" turns it round, another turns it back.
  auto sizes = js_value(page, kLevelOneSizes);
  ASSERT_EQ(sizes.size(), 7u) << sizes;  // six folders and the loose file's group
  for (std::size_t i = 1; i < sizes.size(); ++i) EXPECT_GE(sizes[i - 1], sizes[i]) << sizes;
  ASSERT_DONE(page.click("#disk-folders th[data-sort='size']"));
  sizes = js_value(page, kLevelOneSizes);
  for (std::size_t i = 1; i < sizes.size(); ++i) EXPECT_LE(sizes[i - 1], sizes[i]) << sizes;
  ASSERT_DONE(page.click("#disk-folders th[data-sort='size']"));
  sizes = js_value(page, kLevelOneSizes);
  for (std::size_t i = 1; i < sizes.size(); ++i) EXPECT_GE(sizes[i - 1], sizes[i]) << sizes;

  // A folder opens one level deeper; its files group opens onto its files.
  ASSERT_DONE(page.click("#disk-folders tr[data-depth='1'][data-kind='dir'] .disk-toggle"));
  ASSERT_DONE(page.wait_for("#disk-folders tr[data-depth='2'][data-kind='files']"));
  ASSERT_DONE(page.click("#disk-folders tr[data-depth='2'][data-kind='files'] .disk-toggle"));
  ASSERT_DONE(page.wait_for("#disk-folders tr[data-depth='3'][data-kind='file']"));
  EXPECT_EQ(js_value(page,
                     "return document.querySelectorAll(\"#disk-folders "
                     "tr[data-depth='3'][data-kind='file']\").length;"),
            10);

  // The largest files of the whole scan, the loose file first.
  ASSERT_DONE(page.click("#disk-view-top"));
  ASSERT_DONE(page.wait_for("#disk-top tbody tr"));
  EXPECT_EQ(js_value(page, "return document.querySelectorAll('#disk-top tbody tr').length;"), 121);
  EXPECT_EQ(js_value(page, "return document.querySelector('#disk-top tbody tr td').textContent;"),
            (tree.path() / "solto.bin").string());
  page.save_screenshot("disk_top_files.png");
}

}  // namespace
}  // namespace pallwyn::test
