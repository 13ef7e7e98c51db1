// The desktop channel's byte format, its events' JSON and the outgoing queue.
#include "desktop/channel.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pallwyn::desktop {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::vector<DesktopMessage> drain(DesktopReceiver& r) {
  std::vector<DesktopMessage> out;
  while (auto m = r.try_recv()) out.push_back(std::move(*m));
  return out;
}

TEST(DesktopChannel, BinaryKindsHaveTheirExactLayout) {
  auto q = make_desktop_queue();
  send_bitmap_rect(q.sender, 0, 0, 1, 1, Bytes{0x11, 0x22, 0x33, 255});
  send_bitmap_rect(q.sender, 0x0102, 0x0304, 2, 1, Bytes(8, 7));
  send_pointer_image(q.sender, 1, 2, 0, 1, Bytes(8, 9));
  send_audio_block(q.sender, 96000, 2, Bytes{1, 0, 2, 0});
  send_audio_block(q.sender, 44100, 1, Bytes{});
  send_desktop_message(q.sender, 4, Bytes{}, Bytes{});
  const auto got = drain(q.receiver);
  const std::vector<Bytes> expected = {
      // A 1×1 bitmap at (0, 0): 13 bytes.
      {2, 0, 0, 0, 0, 1, 0, 1, 0, 0x11, 0x22, 0x33, 255},
      {2, 0x02, 0x01, 0x04, 0x03, 2, 0, 1, 0, 7, 7, 7, 7, 7, 7, 7, 7},
      {3, 1, 0, 2, 0, 0, 0, 1, 0, 9, 9, 9, 9, 9, 9, 9, 9},
      // The rate is capped at 65535; the channel count follows, then two zeros.
      {4, 0xFF, 0xFF, 2, 0, 0, 0, 0, 0, 1, 0, 2, 0},
      {4, 0x44, 0xAC, 1, 0, 0, 0, 0, 0},
      {4},
  };
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], expected[i]) << "message " << i;
}

TEST(DesktopChannel, EventsAreCompactJsonAfterKindOne) {
  struct Case {
    DesktopEvent event;
    std::string json;
  } cases[] = {
      {event::Connected{1280, 800}, R"({"type":"connected","width":1280,"height":800})"},
      {event::Resized{65535, 0}, R"({"type":"resized","width":65535,"height":0})"},
      {event::PointerHidden{}, R"({"type":"pointerHidden"})"},
      {event::PointerDefault{}, R"({"type":"pointerDefault"})"},
      {event::ClipboardReady{}, R"({"type":"clipboardReady"})"},
      {event::Closed{std::nullopt, false}, R"({"type":"closed","reason":null,"error":false})"},
      {event::Closed{"sem \"rota\"\n", true},
       R"({"type":"closed","reason":"sem \"rota\"\n","error":true,"kind":"other"})"},
      {event::Closed{"recusada", true, ErrorKind::AuthRefused},
       R"({"type":"closed","reason":"recusada","error":true,"kind":"auth_refused"})"},
      {event::ClipboardFiles{"downloading", 3, 18446744073709551615ull, std::nullopt},
       R"({"type":"clipboardFiles","state":"downloading","count":3,"bytes":18446744073709551615})"},
      {event::ClipboardFiles{"error", 0, 0, "disco cheio"},
       R"({"type":"clipboardFiles","state":"error","count":0,"bytes":0,"message":"disco cheio"})"},
      {event::ClipboardText{"ação\t\x01"},
       "{\"type\":\"clipboardText\",\"text\":\"ação\\t\\u0001\"}"},
      {event::Cert{"SHA256:abc"}, R"({"type":"cert","fingerprint":"SHA256:abc"})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(desktop_event_json(c.event), c.json);
    auto q = make_desktop_queue();
    send_desktop_event(q.sender, c.event);
    auto m = q.receiver.try_recv();
    ASSERT_TRUE(m);
    ASSERT_FALSE(m->empty());
    EXPECT_EQ((*m)[0], 1);
    EXPECT_EQ(std::string(m->begin() + 1, m->end()), c.json);
  }
}

TEST(DesktopChannel, QueueEndsWithItsLastSenderAndDropsOnceNobodyReads) {
  auto q = make_desktop_queue();
  {
    DesktopSender copy = q.sender;
    q.sender = DesktopSender{};
    send_desktop_event(copy, event::PointerHidden{});
    EXPECT_FALSE(q.receiver.try_recv() == std::nullopt);
  }
  // Every sender gone: the receiver sees the end once drained.
  EXPECT_FALSE(q.receiver.try_recv());

  auto r = make_desktop_queue();
  { DesktopReceiver gone = std::move(r.receiver); }
  EXPECT_FALSE(r.sender.send(DesktopMessage{1}));
  send_bitmap_rect(r.sender, 0, 0, 1, 1, Bytes(4, 0));  // dropped, no error
}

TEST(DesktopChannel, PixelsPastTheBoundAreDroppedAndEventsStillPass) {
  auto q = make_desktop_queue();
  const DesktopMessage frame(1 + 8 + (8u << 20), static_cast<std::uint8_t>(MessageKind::Bitmap));
  std::size_t taken = 0;
  while (q.sender.send(frame)) ++taken;
  EXPECT_EQ(taken, kMaxQueuedDesktopBytes / frame.size());
  send_desktop_event(q.sender, event::Closed{std::nullopt, false});
  // One taken out makes room for one more.
  ASSERT_TRUE(q.receiver.try_recv());
  EXPECT_TRUE(q.sender.send(frame));
  EXPECT_FALSE(q.sender.send(frame));
  std::size_t frames = 0, closed = 0;
  while (auto m = q.receiver.try_recv()) {
    frames += (*m)[0] == static_cast<std::uint8_t>(MessageKind::Bitmap);
    const auto peek = peek_event(*m);
    closed += peek && peek->type == "closed";
  }
  EXPECT_EQ(frames, taken);
  EXPECT_EQ(closed, 1u);
}

TEST(DesktopChannel, PeekReadsTypeAndFingerprintOfEventsOnly) {
  const auto msg = [](std::string_view text) {
    DesktopMessage m{1};
    m.insert(m.end(), text.begin(), text.end());
    return m;
  };
  auto cert = peek_event(msg(R"({"type":"cert","fingerprint":"SHA256:x","other":1})"));
  ASSERT_TRUE(cert);
  EXPECT_EQ(cert->type, "cert");
  EXPECT_EQ(cert->fingerprint, "SHA256:x");
  auto closed = peek_event(msg(R"({"type":"closed","reason":null,"error":true})"));
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->type, "closed");
  EXPECT_FALSE(closed->fingerprint);
  auto bad_fp = peek_event(msg(R"({"type":"cert","fingerprint":5})"));
  ASSERT_TRUE(bad_fp);
  EXPECT_FALSE(bad_fp->type);
  EXPECT_FALSE(peek_event(msg("not json")));
  EXPECT_FALSE(peek_event(DesktopMessage{}));
  EXPECT_FALSE(peek_event(DesktopMessage{2, '{', '}'}));
}

TEST(DesktopChannel, AnAckAboveTheCountLeavesZero) {
  UnackedBytes u;
  u.sent(4);
  u.sent(4000);
  u.acked(1000);
  EXPECT_EQ(u.value(), 3004u);
  u.acked(1'000'000);
  EXPECT_EQ(u.value(), 0u);
  u.sent(8);
  u.acked(18446744073709551615ull);
  EXPECT_EQ(u.value(), 0u);
}

}  // namespace
}  // namespace pallwyn::desktop
