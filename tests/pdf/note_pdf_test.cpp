#include "pdf/note_pdf.hpp"

#include <gtest/gtest.h>

#include "harness/temp_dir.hpp"

namespace pallwyn {
namespace {

TEST(NotePdf, BlankPathThenPlatformMessageAndNoFile) {
  test::TempDir dir;
  auto blank = pdf::note_pdf("<p>x</p>", "  \t");
  ASSERT_FALSE(blank);
  EXPECT_EQ(error_text(blank.error()), "escolha onde salvar o PDF");
  const auto out = dir / "nota.pdf";
  auto real = pdf::note_pdf("<p>x</p>", out.string());
  ASSERT_FALSE(real);
  EXPECT_EQ(error_text(real.error()),
            "exportar PDF direto só existe no Windows: use Imprimir e escolha salvar em PDF");
  EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace
}  // namespace pallwyn
