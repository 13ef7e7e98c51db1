#include "pdf/note_pdf.hpp"

#include <cstdlib>
#include <string>

#include "i18n/translate.hpp"
#include "lib/atomic_file.hpp"
#include "text/text.hpp"

namespace pallwyn::pdf {
namespace {

// Accented text, a dash and a table: what a PDF conversion tends to get wrong.
constexpr std::string_view kSelftestPage =
    "<!doctype html><html><head><meta charset=utf-8><style>"
    "body{font:12pt \"Segoe UI\",Arial;margin:0}h1{border-bottom:2px solid #000}"
    "table{border-collapse:collapse}th,td{border:1px solid #888;padding:3pt 8pt}"
    "</style></head><body><h1>Pallwyn \xE2\x80\x94 teste de PDF</h1>"
    "<p>Acentua\xC3\xA7\xC3\xA3o: a\xC3\xA7\xC3\xA3o, cora\xC3\xA7\xC3\xA3o, n\xC3\xA3o, "
    "voc\xC3\xAA. N\xC3\xBAmero: 1.234,56.</p>"
    "<table><tr><th>Servi\xC3\xA7o</th><th>Porta</th></tr>"
    "<tr><td>coletor</td><td>8080</td></tr></table></body></html>";

}  // namespace

VoidResult direct_pdf_step(std::string_view, const std::filesystem::path&) {
  return fail(AppError::msg(
      tr("exportar PDF direto só existe no Windows: use Imprimir e escolha salvar em PDF")));
}

VoidResult note_pdf(std::string_view html, std::string_view path) {
  if (trim_ascii_space(path).empty()) return fail(AppError::msg(tr("escolha onde salvar o PDF")));
  return direct_pdf_step(html, std::filesystem::path(path));
}

void run_selftest(const AppHandle& app, const std::filesystem::path& output) {
  auto result = direct_pdf_step(kSelftestPage, output);
  std::string report;
  if (result) {
    std::error_code ec;
    auto size = std::filesystem::file_size(output, ec);
    report = "ok " + std::to_string(ec ? 0 : size) + " bytes";
  } else {
    report = "erro: " + error_text(result.error());
  }
  auto log = output;
  log += ".log";
  (void)write_file_atomic(log, std::string_view(report));
  const int code = result ? 0 : 1;
  if (app && app->shell) {
    app->shell->exit(code);
  } else {
    std::_Exit(code);
  }
}

}  // namespace pallwyn::pdf
