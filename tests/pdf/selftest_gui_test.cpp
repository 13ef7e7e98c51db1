// The real program started with "--selftest-pdf OUT": it writes OUT.log and ends with the
// self-test's status, without a PDF on this platform.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>

#include "harness/bounded_wait.hpp"
#include "harness/build_paths.hpp"
#include "harness/temp_dir.hpp"

namespace pallwyn::test {
namespace {

TEST(PdfSelftest, WritesTheReportAndEndsWithItsStatus) {
  TempDir dir;
  const auto out = dir / "t.pdf";
  GSubprocessLauncher* launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_NONE);
  g_subprocess_launcher_setenv(launcher, "XDG_DATA_HOME", (dir / "data").c_str(), TRUE);
  const std::string out_text = out.string();
  const char* argv[] = {pallwyn::test::program_path().c_str(), "--selftest-pdf", out_text.c_str(),
                        nullptr};
  GError* error = nullptr;
  GSubprocess* process = g_subprocess_launcher_spawnv(launcher, argv, &error);
  g_object_unref(launcher);
  ASSERT_NE(process, nullptr) << error->message;
  ASSERT_TRUE(wait_bounded(process));
  EXPECT_EQ(g_subprocess_get_exit_status(process), 1);
  g_object_unref(process);

  EXPECT_EQ(read_file(dir / "t.pdf.log"),
            "erro: exportar PDF direto só existe no Windows: use Imprimir e escolha salvar em PDF");
  EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace
}  // namespace pallwyn::test
