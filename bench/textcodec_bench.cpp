// Editor codec speed on a 10 MiB file, with glibc's iconv on the same bytes as the baseline
// (its tables differ in detail, its speed is the yardstick):
//   decode of Shift_JIS and windows-1252 bytes, encode of the text back;
//   detection and line-end normalisation of CR LF UTF-8 text vs one plain copy of the bytes.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <string>

#include "textcodec/codec.hpp"

namespace {

using namespace pallwyn;

constexpr std::size_t kSize = 10 * 1024 * 1024;

std::string repeat_to_size(std::string_view unit) {
  std::string out;
  out.reserve(kSize + unit.size());
  while (out.size() < kSize) out += unit;
  return out;
}

// "日本語のテキスト、行末。" and a Latin line, in Shift_JIS.
const std::string& sjis_bytes() {
  static const std::string s = repeat_to_size(
      "\x93\xFA\x96\x7B\x8C\xEA\x82\xCC\x83\x65\x83\x4C\x83\x58\x83\x67\x81\x41\x8D\x73\x96\x96"
      "\x81\x42\r\nplain ascii line\r\n");
  return s;
}

const std::string& cp1252_bytes() {
  static const std::string s = repeat_to_size("Ol\xE1, cora\xE7\xE3o \x80 5 \x93quoted\x94\r\n");
  return s;
}

std::string iconv_convert(const char* to, const char* from, const std::string& in) {
  iconv_t cd = iconv_open(to, from);
  std::string out(in.size() * 4, '\0');
  char* src = const_cast<char*>(in.data());
  std::size_t left = in.size();
  char* dst = out.data();
  std::size_t room = out.size();
  iconv(cd, &src, &left, &dst, &room);
  iconv_close(cd);
  out.resize(out.size() - room);
  return out;
}

void BM_Decode_ShiftJis(benchmark::State& st) {
  for (auto _ : st)
    benchmark::DoNotOptimize(textcodec::decode_with_label(sjis_bytes(), "shift_jis"));
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * sjis_bytes().size()));
}
void BM_Decode_ShiftJis_Iconv(benchmark::State& st) {
  for (auto _ : st) benchmark::DoNotOptimize(iconv_convert("UTF-8", "SHIFT_JIS", sjis_bytes()));
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * sjis_bytes().size()));
}
void BM_Encode_ShiftJis(benchmark::State& st) {
  const std::string text = *textcodec::decode_with_label(sjis_bytes(), "shift_jis");
  for (auto _ : st)
    benchmark::DoNotOptimize(textcodec::encode_text_file(text, "shift_jis", textcodec::Eol::Lf));
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * text.size()));
}
void BM_Encode_ShiftJis_Iconv(benchmark::State& st) {
  const std::string text = *textcodec::decode_with_label(sjis_bytes(), "shift_jis");
  for (auto _ : st) benchmark::DoNotOptimize(iconv_convert("SHIFT_JIS", "UTF-8", text));
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * text.size()));
}
void BM_Decode_Windows1252(benchmark::State& st) {
  for (auto _ : st)
    benchmark::DoNotOptimize(textcodec::decode_with_label(cp1252_bytes(), "windows-1252"));
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * cp1252_bytes().size()));
}
void BM_Decode_Windows1252_Iconv(benchmark::State& st) {
  for (auto _ : st) benchmark::DoNotOptimize(iconv_convert("UTF-8", "CP1252", cp1252_bytes()));
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * cp1252_bytes().size()));
}
void BM_DetectUtf8Crlf(benchmark::State& st) {
  static const std::string bytes = repeat_to_size("ol\xC3\xA1 mundo, linha de texto\r\n");
  for (auto _ : st)
    benchmark::DoNotOptimize(textcodec::decode_text_file(bytes, std::nullopt, std::nullopt));
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * bytes.size()));
}
void BM_DetectUtf8Crlf_Copy(benchmark::State& st) {
  static const std::string bytes = repeat_to_size("ol\xC3\xA1 mundo, linha de texto\r\n");
  for (auto _ : st) benchmark::DoNotOptimize(std::string(bytes));
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * bytes.size()));
}

BENCHMARK(BM_Decode_ShiftJis)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode_ShiftJis_Iconv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Encode_ShiftJis)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Encode_ShiftJis_Iconv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode_Windows1252)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode_Windows1252_Iconv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DetectUtf8Crlf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DetectUtf8Crlf_Copy)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
