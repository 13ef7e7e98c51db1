// What an RDP session says, as the bytes its tab receives: every sink call against the
// message it puts on the tab's queue.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "rdpclient/session.hpp"

namespace pallwyn::rdpclient {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes event(const std::string& json) {
  Bytes b{1};
  b.insert(b.end(), json.begin(), json.end());
  return b;
}

TEST(RdpDesktopSink, EveryCallBecomesItsMessage) {
  const Bytes shape{9, 8, 7, 0};
  struct Row {
    std::string name;
    std::function<void(rdp::RdpSink&)> call;
    Bytes expected;
  };
  const std::vector<Row> rows = {
      {"connected", [](rdp::RdpSink& s) { s.on_connected(1280, 800); },
       event(R"({"type":"connected","width":1280,"height":800})")},
      {"resized", [](rdp::RdpSink& s) { s.on_resized(65535, 1); },
       event(R"({"type":"resized","width":65535,"height":1})")},
      {"pointer default", [](rdp::RdpSink& s) { s.on_pointer_default(); },
       event(R"({"type":"pointerDefault"})")},
      {"pointer hidden", [](rdp::RdpSink& s) { s.on_pointer_hidden(); },
       event(R"({"type":"pointerHidden"})")},
      {"pointer shape",
       [&shape](rdp::RdpSink& s) {
         s.on_pointer({1, 1, 0, 0, shape});
       },
       {3, 1, 0, 1, 0, 0, 0, 0, 0, 9, 8, 7, 0}},
      {"clipboard ready", [](rdp::RdpSink& s) { s.on_clipboard_ready(); },
       event(R"({"type":"clipboardReady"})")},
      {"files downloading",
       [](rdp::RdpSink& s) {
         s.on_clipboard_files({"downloading", 3, 6291456, std::nullopt});
       },
       event(R"({"type":"clipboardFiles","state":"downloading","count":3,"bytes":6291456})")},
      {"files error",
       [](rdp::RdpSink& s) {
         s.on_clipboard_files({"error", 0, 0, "cópia de \"arquivos\" falhou"});
       },
       event(
           R"({"type":"clipboardFiles","state":"error","count":0,"bytes":0,"message":"cópia de \"arquivos\" falhou"})")},
      // Kind 4: rate, channels, 0, 0, then the samples unchanged.
      {"stereo audio",
       [](rdp::RdpSink& s) {
         rdp::AudioBlock b;
         b.rate = 44100;
         b.channels = 2;
         b.samples = {0x00, 0x80, 0xFF, 0x7F};
         s.on_audio(b);
       },
       {4, 0x44, 0xAC, 2, 0, 0, 0, 0, 0, 0x00, 0x80, 0xFF, 0x7F}},
      {"audio at the rate cap, no samples",
       [](rdp::RdpSink& s) {
         rdp::AudioBlock b;
         b.rate = 65535;
         b.channels = 1;
         s.on_audio(b);
       },
       {4, 0xFF, 0xFF, 1, 0, 0, 0, 0, 0}},
  };
  for (const auto& row : rows) {
    auto q = desktop::make_desktop_queue();
    auto sink = make_rdp_desktop_sink(q.sender);
    row.call(*sink);
    auto got = q.receiver.try_recv();
    ASSERT_TRUE(got) << row.name;
    EXPECT_EQ(*got, row.expected) << row.name;
    EXPECT_FALSE(q.receiver.try_recv()) << row.name << ": one message per call";
  }
}

}  // namespace
}  // namespace pallwyn::rdpclient
