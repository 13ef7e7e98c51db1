// Reading an authenticator key from a 1920 × 1080 screenshot that holds one QR code (aim:
// 300 ms or less), against the named baseline of only decoding the same PNG to grey: the
// ratio is what finding and reading the symbol adds.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "timing_reporter.hpp"
#include "totp/grey_image.hpp"
#include "totp/qr_image.hpp"

namespace {

namespace fs = std::filesystem;

struct Screenshot {
  fs::path dir;
  fs::path png;
  std::vector<std::uint8_t> bytes;
  Screenshot() {
    std::string tmpl = (fs::temp_directory_path() / "pallwyn-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    dir = tmpl;
    png = dir / "screen.png";
    const fs::path qr = dir / "qr.png";
    const std::string make_qr = "/usr/bin/qrencode -t PNG -s 5 -m 4 -o '" + qr.string() +
                                "' 'otpauth://totp/ACME:alice?secret=JBSWY3DPEHPK3PXP&issuer=ACME'";
    // A light desktop with a dark title bar, a side panel and a few text-like bars; the code
    // sits in the lower right.
    const std::string make_screen =
        "/usr/bin/convert -size 1920x1080 xc:'#e8ebef' -fill '#2b2f36' -draw 'rectangle 0,0 "
        "1920,48' -fill '#d2d7de' -draw 'rectangle 0,48 320,1080' -fill '#4a4f57' -draw "
        "'rectangle 400,140 1100,158' -draw 'rectangle 400,190 900,204' -draw 'rectangle 400,230 "
        "1000,244' '" +
        qr.string() + "' -geometry +1300+520 -composite '" + png.string() + "'";
    if (std::system(make_qr.c_str()) != 0 || std::system(make_screen.c_str()) != 0) {
      std::fprintf(stderr, "qrencode and imagemagick are needed (scripts/install-deps)\n");
      std::abort();
    }
    std::ifstream in(png, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  ~Screenshot() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

Screenshot& screenshot() {
  static Screenshot s;
  return s;
}

void BM_DecodePngToGrey(benchmark::State& state) {
  const auto& shot = screenshot();
  for (auto _ : state) {
    auto image = pallwyn::totp::decode_grey_image(shot.bytes);
    if (!image) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(image);
  }
}
BENCHMARK(BM_DecodePngToGrey)->Unit(benchmark::kMillisecond);

void BM_TotpFromQrImage(benchmark::State& state) {
  const auto& shot = screenshot();
  for (auto _ : state) {
    auto text = pallwyn::totp::totp_from_qr_image(shot.png);
    if (!text) state.SkipWithError("no key read");
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_TotpFromQrImage)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  pallwyn::bench::TimingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto decode = reporter.time("BM_DecodePngToGrey");
  const auto full = reporter.time("BM_TotpFromQrImage");
  if (decode && full) {
    std::printf("qr read / png decode alone: %.2f (%.1f ms per screenshot, aim <= 300 ms)\n",
                *full / *decode, *full);
  }
  benchmark::Shutdown();
  return 0;
}
