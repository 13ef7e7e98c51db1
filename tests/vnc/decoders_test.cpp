// The server's messages as the parser turns them into events: one hand-made fixture per
// encoding and subencoding (built from the RFB, Tight, TRLE and ZRLE formats; zlib data made
// with zlib itself), each offered whole and one byte at a time, and hostile rows that must
// fail without allocating what they ask for.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "vnc/server_parser.hpp"
#include "vnc/session.hpp"
#include "vnc/vnc_test_support.hpp"

namespace pallwyn::vnc {
namespace {

using testing::Bytes;
using testing::Deflater;
using testing::parse_bytewise;
using testing::parse_whole;
using testing::rect;
using testing::update;

std::string hex_pixels(const std::vector<std::uint8_t>& px) {
  std::string out;
  char buf[16];
  for (std::size_t i = 0; i + 3 < px.size(); i += 4) {
    std::snprintf(buf, sizeof buf, " %02x%02x%02x%02x", px[i], px[i + 1], px[i + 2], px[i + 3]);
    out += buf;
  }
  return out;
}

std::string rect_text(Rect r) {
  return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
         std::to_string(r.height);
}

std::string describe_event(const VncEventValue& v) {
  return std::visit(
      [](const auto& e) -> std::string {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, DesktopSizeEvent>) {
          return "size " + std::to_string(e.width) + "x" + std::to_string(e.height);
        } else if constexpr (std::is_same_v<T, PixelsEvent>) {
          return "pixels " + rect_text(e.rect) + hex_pixels(e.pixels);
        } else if constexpr (std::is_same_v<T, PaintedEvent>) {
          return "painted " + rect_text(e.rect) + (e.jpeg ? " jpeg" : "");
        } else if constexpr (std::is_same_v<T, CopyEvent>) {
          return "copy " + rect_text(e.rect) + " from " + std::to_string(e.src_x) + "," +
                 std::to_string(e.src_y);
        } else if constexpr (std::is_same_v<T, JpegEvent>) {
          return "jpeg " + rect_text(e.rect) + " " + std::to_string(e.jpeg.size()) + " bytes";
        } else if constexpr (std::is_same_v<T, CursorEvent>) {
          return "cursor " + std::to_string(e.hotspot_x) + "," + std::to_string(e.hotspot_y) + " " +
                 std::to_string(e.width) + "x" + std::to_string(e.height) + hex_pixels(e.rgba);
        } else if constexpr (std::is_same_v<T, ClipboardEvent>) {
          return "clipboard " + e.text;
        } else if constexpr (std::is_same_v<T, BellEvent>) {
          return "bell";
        } else if constexpr (std::is_same_v<T, UpdateDoneEvent>) {
          return "done";
        } else {
          return "error " + e.text;
        }
      },
      v);
}

std::vector<std::string> describe_all(const std::vector<VncEventValue>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) out.push_back(describe_event(e));
  return out;
}

// Expected pixel text for decoded pixels (alpha 255).
std::string px(std::initializer_list<std::uint32_t> rgbs) {
  std::string out;
  char buf[16];
  for (const std::uint32_t c : rgbs) {
    std::snprintf(buf, sizeof buf, " %06xff", c);
    out += buf;
  }
  return out;
}

Bytes zrle(Deflater& d, const Bytes& tiles) {
  const Bytes z = d.chunk(tiles);
  return Bytes().u32(static_cast<std::uint32_t>(z.size())).add(z);
}

struct Fixture {
  std::string name;
  std::uint16_t width = 64;
  std::uint16_t height = 64;
  Bytes bytes;
  std::vector<std::string> events;
};

std::vector<Fixture> fixtures() {
  std::vector<Fixture> f;
  constexpr std::uint32_t A = 0x102030, B = 0xa0b0c0, C = 0x0000ff, D = 0xfefdfc, E = 0x123456;
  const auto rgb = [](Bytes& b, std::uint32_t c) { b.rgb(c >> 16, (c >> 8) & 0xFF, c & 0xFF); };

  // ---- Raw and CopyRect
  f.push_back({"raw",
               64,
               64,
               update(1).add(rect(1, 1, 2, 1, 0)).add(Bytes{10, 20, 30, 0, 40, 50, 60, 7}),
               {"pixels 1,1 2x1 0a141eff 28323cff", "done"}});  // the fourth byte: opaque
  f.push_back({"copyrect",
               64,
               64,
               update(1).add(rect(3, 4, 5, 6, 1)).u16(7).u16(8),
               {"copy 3,4 5x6 from 7,8", "done"}});

  // ---- Tight
  {
    Bytes b = update(1).add(rect(0, 0, 3, 2, 7)).u8(0x80);
    rgb(b, A);
    f.push_back({"tight fill", 64, 64, b, {"pixels 0,0 3x2" + px({A, A, A, A, A, A}), "done"}});
  }
  {
    Bytes b = update(1).add(rect(0, 0, 2, 1, 7)).u8(0x00);  // 6 bytes: sent as they are
    rgb(b, A);
    rgb(b, B);
    f.push_back({"tight copy, short data uncompressed",
                 64,
                 64,
                 b,
                 {"pixels 0,0 2x1" + px({A, B}), "done"}});
  }
  {
    Deflater d;
    Bytes data;
    for (auto c : {A, B, C, D}) rgb(data, c);
    Bytes z = d.chunk(data);
    Bytes b = update(1).add(rect(0, 0, 4, 1, 7)).u8(0x00).compact(z.size()).add(z);
    f.push_back({"tight copy, zlib", 64, 64, b, {"pixels 0,0 4x1" + px({A, B, C, D}), "done"}});
  }
  {
    // Rows wider than a step of the row conversion, with a remainder: every pixel in its
    // place and nothing written past the rectangle's rows (the picture is wider).
    Deflater d;
    Bytes data;
    std::vector<std::uint32_t> colours;
    for (std::uint32_t i = 0; i < 2 * 23; ++i)
      colours.push_back(0x010203u * i ^ 0x80c0e0u * (i & 1));
    for (auto c : colours) rgb(data, c);
    Bytes z = d.chunk(data);
    Bytes b = update(1).add(rect(5, 3, 23, 2, 7)).u8(0x00).compact(z.size()).add(z);
    std::string expected = "pixels 5,3 23x2";
    for (auto c : colours) expected += px({c});
    f.push_back({"tight copy, zlib, wide rows", 64, 64, b, {expected, "done"}});
  }
  {
    // Stream 1 carries on from one rectangle to the next.
    Deflater d;
    Bytes first, second;
    for (auto c : {A, A, B, B}) rgb(first, c);
    for (auto c : {A, A, B, B}) rgb(second, c);
    Bytes z1 = d.chunk(first), z2 = d.chunk(second);
    Bytes b = update(2)
                  .add(rect(0, 0, 4, 1, 7))
                  .u8(0x10)
                  .compact(z1.size())
                  .add(z1)
                  .add(rect(0, 1, 4, 1, 7))
                  .u8(0x10)
                  .compact(z2.size())
                  .add(z2);
    f.push_back(
        {"tight stream kept across rectangles",
         64,
         64,
         b,
         {"pixels 0,0 4x1" + px({A, A, B, B}), "pixels 0,1 4x1" + px({A, A, B, B}), "done"}});
  }
  {
    // Stream 2 restarted by bit 2 of the control byte: the second rectangle comes from a new
    // deflater.
    Deflater d1, d2;
    Bytes data;
    for (auto c : {C, D, C, D}) rgb(data, c);
    Bytes z1 = d1.chunk(data), z2 = d2.chunk(data);
    Bytes b = update(2)
                  .add(rect(0, 0, 4, 1, 7))
                  .u8(0x20)
                  .compact(z1.size())
                  .add(z1)
                  .add(rect(0, 1, 4, 1, 7))
                  .u8(0x24)
                  .compact(z2.size())
                  .add(z2);
    f.push_back(
        {"tight stream reset",
         64,
         64,
         b,
         {"pixels 0,0 4x1" + px({C, D, C, D}), "pixels 0,1 4x1" + px({C, D, C, D}), "done"}});
  }
  {
    // Two colours: one bit a pixel, rows padded to a byte (10 pixels: 2 bytes a row).
    Bytes b = update(1).add(rect(0, 0, 10, 2, 7)).u8(0x40).u8(1).u8(1);
    rgb(b, A);
    rgb(b, B);
    b.u8(0b10100000).u8(0b01000000).u8(0b00000000).u8(0b11000000);
    f.push_back({"tight palette of 2",
                 64,
                 64,
                 b,
                 {"pixels 0,0 10x2" + px({B, A, B, A, A, A, A, A, A, B}) +
                      px({A, A, A, A, A, A, A, A, B, B}),
                  "done"}});
  }
  {
    Bytes b = update(1).add(rect(0, 0, 4, 1, 7)).u8(0x40).u8(1).u8(2);
    rgb(b, A);
    rgb(b, B);
    rgb(b, C);
    b.u8(0).u8(1).u8(2).u8(1);
    f.push_back({"tight palette of 3", 64, 64, b, {"pixels 0,0 4x1" + px({A, B, C, B}), "done"}});
  }
  {
    Deflater d;
    Bytes idx;
    for (int i = 0; i < 16; ++i) idx.u8(i % 3);
    Bytes z = d.chunk(idx);
    Bytes b = update(1).add(rect(0, 0, 4, 4, 7)).u8(0x40).u8(1).u8(2);
    rgb(b, A);
    rgb(b, B);
    rgb(b, C);
    b.compact(z.size()).add(z);
    f.push_back(
        {"tight palette, zlib",
         64,
         64,
         b,
         {"pixels 0,0 4x4" + px({A, B, C, A, B, C, A, B, C, A, B, C, A, B, C, A}), "done"}});
  }
  {
    // Gradient 2x2: pixels (10,20,30) (15,25,35) / (12,22,32) (20,20,20). Each component is
    // sent as its difference to left + above - above-left (clamped), modulo 256.
    Deflater d;
    Bytes data{10, 20, 30, 5, 5, 5, 2, 2, 2, 3, 249, 239};
    Bytes z = d.chunk(data);
    Bytes b = update(1).add(rect(0, 0, 2, 2, 7)).u8(0x40).u8(2).compact(z.size()).add(z);
    f.push_back({"tight gradient",
                 64,
                 64,
                 b,
                 {"pixels 0,0 2x2" + px({0x0a141e, 0x0f1923, 0x0c1620, 0x141414}), "done"}});
  }
  {
    Bytes jpeg(200, 0xAB);
    Bytes b = update(1).add(rect(2, 2, 8, 8, 7)).u8(0x90).compact(jpeg.size()).add(jpeg);
    f.push_back({"tight jpeg, two-byte length", 64, 64, b, {"jpeg 2,2 8x8 200 bytes", "done"}});
  }

  // ---- ZRLE (one zlib stream for all rectangles)
  {
    Deflater d;
    Bytes raw_tile = Bytes().u8(0);
    rgb(raw_tile, A);
    rgb(raw_tile, B);
    Bytes solid = Bytes().u8(1);
    rgb(solid, C);
    Bytes b = update(2).add(rect(0, 0, 2, 1, 16)).add(zrle(d, raw_tile));
    b.add(rect(0, 1, 3, 3, 16)).add(zrle(d, solid));
    f.push_back({"zrle raw and solid tiles",
                 64,
                 64,
                 b,
                 {"pixels 0,0 2x1" + px({A, B}), "pixels 0,1 3x3" + px({C, C, C, C, C, C, C, C, C}),
                  "done"}});
  }
  {
    Deflater d;
    Bytes t2 = Bytes().u8(2);  // 1 bit per index, rows padded
    rgb(t2, A);
    rgb(t2, B);
    t2.u8(0b10100000).u8(0b01000000);
    Bytes t3 = Bytes().u8(3);  // 2 bits per index
    rgb(t3, A);
    rgb(t3, B);
    rgb(t3, C);
    t3.u8(0b00011000);
    Bytes t5 = Bytes().u8(5);  // 4 bits per index
    for (auto c : {A, B, C, D, E}) rgb(t5, c);
    t5.u8(0x42);
    Bytes b = update(3).add(rect(0, 0, 3, 2, 16)).add(zrle(d, t2));
    b.add(rect(0, 2, 3, 1, 16)).add(zrle(d, t3));
    b.add(rect(0, 3, 2, 1, 16)).add(zrle(d, t5));
    f.push_back({"zrle packed palettes of 2, 3 and 5",
                 64,
                 64,
                 b,
                 {"pixels 0,0 3x2" + px({B, A, B, A, B, A}), "pixels 0,2 3x1" + px({A, B, C}),
                  "pixels 0,3 2x1" + px({E, C}), "done"}});
  }
  {
    Deflater d;
    Bytes plain = Bytes().u8(128);
    rgb(plain, A);
    plain.u8(1);  // run of 2
    rgb(plain, B);
    plain.u8(1);
    // 300 pixels in one run: 1 + 255 + 44.
    Bytes longrun = Bytes().u8(128);
    rgb(longrun, D);
    longrun.u8(255).u8(44);
    Bytes prle = Bytes().u8(130);  // palette RLE, 2 colours
    rgb(prle, A);
    rgb(prle, C);
    prle.u8(0x81).u8(1).u8(0).u8(1);  // C C A C
    Bytes b = update(3).add(rect(0, 0, 4, 1, 16)).add(zrle(d, plain));
    b.add(rect(0, 1, 20, 15, 16)).add(zrle(d, longrun));
    b.add(rect(0, 16, 4, 1, 16)).add(zrle(d, prle));
    std::vector<std::uint32_t> all_d(300, D);
    std::string long_px;
    for (auto c : all_d) long_px += px({c});
    f.push_back({"zrle plain and palette RLE",
                 64,
                 64,
                 b,
                 {"pixels 0,0 4x1" + px({A, A, B, B}), "pixels 0,1 20x15" + long_px,
                  "pixels 0,16 4x1" + px({C, C, A, C}), "done"}});
  }
  {
    // 65 pixels wide: a 64-wide tile and a 1-wide one.
    Deflater d;
    Bytes tiles = Bytes().u8(1);
    rgb(tiles, A);
    tiles.u8(1);
    rgb(tiles, B);
    Bytes b = update(1).add(rect(0, 0, 65, 1, 16)).add(zrle(d, tiles));
    std::string row;
    for (int i = 0; i < 64; ++i) row += px({A});
    f.push_back({"zrle two tiles", 100, 100, b, {"pixels 0,0 65x1" + row + px({B}), "done"}});
  }

  // ---- TRLE (no length: tiles straight on the wire)
  {
    // 17 x 2: a 16 x 2 tile with a palette of 2, then a 1 x 2 tile reusing it (127).
    Bytes b = update(1).add(rect(0, 0, 17, 2, 15)).u8(2);
    rgb(b, A);
    rgb(b, B);
    b.u8(0xF0).u8(0x0F).u8(0x0F).u8(0xF0);
    b.u8(127).u8(0x00).u8(0x80);
    std::string r0, r1;
    for (int i = 0; i < 16; ++i) r0 += px({i < 4 || i >= 12 ? B : A});
    for (int i = 0; i < 16; ++i) r1 += px({i >= 4 && i < 12 ? B : A});
    f.push_back({"trle packed palette, then reused",
                 64,
                 64,
                 b,
                 {"pixels 0,0 17x2" + r0 + px({A}) + r1 + px({B}), "done"}});
  }
  {
    Bytes raw = update(1).add(rect(0, 0, 2, 1, 15)).u8(0);
    rgb(raw, A);
    rgb(raw, B);
    Bytes solid = update(1).add(rect(0, 1, 2, 1, 15)).u8(1);
    rgb(solid, C);
    Bytes plain = update(1).add(rect(0, 2, 3, 1, 15)).u8(128);
    rgb(plain, D);
    plain.u8(2);
    Bytes prle = update(1).add(rect(0, 3, 3, 1, 15)).u8(131);
    rgb(prle, A);
    rgb(prle, B);
    rgb(prle, C);
    prle.u8(2).u8(0x80).u8(1);                                                       // C A A
    Bytes reuse = update(1).add(rect(0, 4, 3, 1, 15)).u8(129).u8(0x81).u8(1).u8(0);  // B B A
    Bytes b = raw.add(solid).add(plain).add(prle).add(reuse);
    f.push_back({"trle raw, solid, RLE, palette RLE and reused palette RLE",
                 64,
                 64,
                 b,
                 {"pixels 0,0 2x1" + px({A, B}), "done", "pixels 0,1 2x1" + px({C, C}), "done",
                  "pixels 0,2 3x1" + px({D, D, D}), "done", "pixels 0,3 3x1" + px({C, A, A}),
                  "done", "pixels 0,4 3x1" + px({B, B, A}), "done"}});
  }

  // ---- pseudo-encodings and other messages
  {
    // 2 x 2: pixel (0,0) and (1,1) opaque.
    Bytes b = update(1).add(rect(1, 0, 2, 2, -239));
    b.add(Bytes{1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 0}).u8(0x80).u8(0x40);
    f.push_back({"cursor shape with mask",
                 64,
                 64,
                 b,
                 {"cursor 1,0 2x2 010203ff 00000000 00000000 0a0b0cff", "done"}});
  }
  f.push_back({"cursor of 0 x 0",
               64,
               64,
               update(1).add(rect(0, 0, 0, 0, -239)),
               {"cursor 0,0 0x0", "done"}});
  {
    // After a larger desktop size, rectangles may use the new area.
    Bytes b = update(2).add(rect(0, 0, 100, 50, -223)).add(rect(90, 40, 1, 1, 0));
    b.add(Bytes{1, 1, 1, 0});
    f.push_back({"desktop size, then a rectangle inside it",
                 64,
                 64,
                 b,
                 {"size 100x50", "pixels 90,40 1x1 010101ff", "done"}});
  }
  {
    Bytes b = Bytes{2};                                // bell
    b.add(Bytes{1, 0, 0, 0, 0, 2}).add(Bytes(12, 0));  // colour map entries, read past
    b.add(Bytes{3, 0, 0, 0}).u32(5).add(Bytes{'g', 'r', 0xFC, 0xDF, 'e'});  // cut text
    b.add(update(0));
    f.push_back({"bell, colour map, Latin-1 cut text, empty update",
                 64,
                 64,
                 b,
                 {"bell", "clipboard grüße", "done"}});
  }
  return f;
}

TEST(VncParser, EachEncodingGivesItsEventsWholeAndByteByByte) {
  for (const auto& fx : fixtures()) {
    SCOPED_TRACE(fx.name);
    ServerMessageParser whole(fx.width, fx.height);
    auto a = parse_whole(whole, fx.bytes);
    ASSERT_TRUE(a) << describe(a.error());
    EXPECT_EQ(describe_all(*a), fx.events);
    // Decoders that keep state (zlib streams, TRLE palettes) must not move it on a unit that
    // is still incomplete.
    ServerMessageParser slow(fx.width, fx.height);
    auto b = parse_bytewise(slow, fx.bytes);
    ASSERT_TRUE(b) << describe(b.error());
    EXPECT_EQ(describe_all(*b), fx.events);
  }
}

// A parser with a picture paints every rectangle straight into it, a copy too: the picture
// ends the same as one painted from the events of a parser without, whole or byte by byte,
// and each painted rectangle is told once.
TEST(VncParser, WithAPictureEachEncodingIsPaintedStraightIntoIt) {
  for (const auto& fx : fixtures()) {
    SCOPED_TRACE(fx.name);
    if (fx.name.find("jpeg") != std::string::npos) continue;  // its image is not a JPEG one
    testing::RecordingSink sink;
    VncUpdateFlow flow(sink);
    flow.handle(DesktopSizeEvent{fx.width, fx.height});
    ServerMessageParser plain(fx.width, fx.height);
    auto events = parse_whole(plain, fx.bytes);
    ASSERT_TRUE(events) << describe(events.error());
    std::vector<std::string> painted;
    for (const auto& e : *events) {
      ASSERT_FALSE(flow.handle(e));
      if (std::holds_alternative<PixelsEvent>(e) || std::holds_alternative<CopyEvent>(e)) {
        const Rect r = std::visit(
            [](const auto& v) {
              if constexpr (requires { v.rect; }) return v.rect;
              return Rect{};
            },
            e);
        painted.push_back("painted " + rect_text(r));
      }
    }
    const auto expected = testing::rgba_of(*flow.picture());
    for (const bool bytewise : {false, true}) {
      auto picture = std::make_shared<Picture>();
      picture->access().resize(fx.width, fx.height);
      ServerMessageParser parser(fx.width, fx.height, picture);
      auto got = bytewise ? parse_bytewise(parser, fx.bytes) : parse_whole(parser, fx.bytes);
      ASSERT_TRUE(got) << describe(got.error());
      std::vector<std::string> told;
      for (const auto& d : describe_all(*got))
        if (d.starts_with("painted")) told.push_back(d);
      EXPECT_EQ(told, painted) << (bytewise ? "byte by byte" : "whole");
      EXPECT_EQ(testing::rgba_of(*picture), expected) << (bytewise ? "byte by byte" : "whole");
    }
  }
}

TEST(VncParser, TruncatedMessagesWaitForMoreAndTakeNothingOfThem) {
  for (const auto& fx : fixtures()) {
    SCOPED_TRACE(fx.name);
    ServerMessageParser p(fx.width, fx.height);
    Bytes cut(fx.bytes.begin(), fx.bytes.end() - 1);
    std::vector<VncEventValue> out;
    auto taken = p.parse(cut, out);
    ASSERT_TRUE(taken) << describe(taken.error());
    EXPECT_LT(*taken, cut.size() + 1);
    EXPECT_GT(p.wanted(), cut.size() - *taken);
    // Whatever was reported is a prefix of the whole; the update never reaches its end.
    auto got = describe_all(out);
    ASSERT_LT(got.size(), fx.events.size());
    EXPECT_TRUE(std::equal(got.begin(), got.end(), fx.events.begin()));
  }
}

struct Hostile {
  std::string name;
  Bytes bytes;
  VncErrorKind kind = VncErrorKind::Refused;
};

// What the refusal must name, by the row's first words.
std::string refusal_names(const std::string& row) {
  const std::pair<const char*, const char*> table[] = {
      {"tight", "dados de imagem Tight"},
      {"zrle", "dados de imagem ZRLE"},
      {"trle", "dados de imagem TRLE"},
      {"raw of 65535", "retângulo 65535x65535 em (0, 0), fora da área de trabalho de 64x64"},
      {"raw reaching", "retângulo 10x1 em (60, 0), fora da área de trabalho de 64x64"},
      {"copy", "retângulo 1x10 em (0, 60)"},
      {"cursor", "cursor de 9000x1"},
      {"desktop size 0", "área de trabalho vazia (0x10)"},
      {"desktop size 10 x 0", "área de trabalho vazia (10x0)"},
      {"desktop size 8193", "área de trabalho de 8193x10, acima do limite"},
      {"desktop size", "acima do limite de 8192 pixels por lado e 8294400 pixels ao todo"},
      {"an encoding", "codificação não pedida (5)"},
  };
  for (const auto& [prefix, says] : table) {
    if (row.starts_with(prefix)) return says;
  }
  return "";
}

std::vector<Hostile> hostile() {
  std::vector<Hostile> h;
  const auto tight_zlib = [](std::uint8_t control, const Bytes& data, unsigned w, unsigned hh) {
    Deflater d;
    Bytes z = d.chunk(data);
    return update(1).add(rect(0, 0, w, hh, 7)).u8(control).compact(z.size()).add(z);
  };
  const auto zrle_rect = [](unsigned w, unsigned hh, const Bytes& tiles) {
    Deflater d;
    return update(1).add(rect(0, 0, w, hh, 16)).add(zrle(d, tiles));
  };
  h.push_back({"raw reaching past the right edge", update(1).add(rect(60, 0, 10, 1, 0))});
  h.push_back({"raw of 65535 x 65535", update(1).add(rect(0, 0, 65535, 65535, 0))});
  h.push_back({"copy to outside the desktop", update(1).add(rect(0, 60, 1, 10, 1)).u16(0).u16(0)});
  h.push_back({"tight PNG compression", update(1).add(rect(0, 0, 1, 1, 7)).u8(0xA0)});
  h.push_back({"tight control 0xF0", update(1).add(rect(0, 0, 1, 1, 7)).u8(0xF0)});
  h.push_back({"tight filter 3", update(1).add(rect(0, 0, 1, 1, 7)).u8(0x40).u8(3)});
  {
    Bytes b = update(1).add(rect(0, 0, 4, 1, 7)).u8(0x40).u8(1).u8(2);
    b.add(Bytes(9, 0x11)).add(Bytes{0, 1, 5, 2});  // index 5 of a palette of 3
    h.push_back({"tight palette index past the palette", b});
  }
  h.push_back({"tight zlib data shorter than the rectangle",
               tight_zlib(0x00, Bytes(6, 1), 4, 1)});  // 6 of 12 bytes
  {
    // A second rectangle continuing a stream this parser never saw.
    Deflater d;
    Bytes data(12, 7);
    (void)d.chunk(data);
    Bytes z = d.chunk(data);
    h.push_back({"tight stream continued without its start",
                 update(1).add(rect(0, 0, 4, 1, 7)).u8(0x00).compact(z.size()).add(z)});
  }
  h.push_back({"zrle length over 64 MiB", update(1).add(rect(0, 0, 1, 1, 16)).u32(64u << 20 | 1)});
  h.push_back({"zrle subencoding 17", zrle_rect(1, 1, Bytes{17})});
  h.push_back({"zrle subencoding 127 (TRLE only)", zrle_rect(1, 1, Bytes{127, 0})});
  h.push_back({"zrle subencoding 129 (TRLE only)", zrle_rect(1, 1, Bytes{129, 0})});
  h.push_back(
      {"zrle run longer than the tile", zrle_rect(4, 1, Bytes().u8(128).rgb(1, 2, 3).u8(4))});
  h.push_back({"zrle palette RLE index past the palette",
               zrle_rect(2, 1, Bytes().u8(130).rgb(1, 1, 1).rgb(2, 2, 2).u8(2).u8(0))});
  h.push_back(
      {"zrle packed index past the palette",
       zrle_rect(2, 1, Bytes().u8(3).rgb(1, 1, 1).rgb(2, 2, 2).rgb(3, 3, 3).u8(0b11000000))});
  h.push_back({"zrle tiles cut short", zrle_rect(2, 1, Bytes().u8(0).rgb(1, 1, 1))});
  h.push_back({"zrle data that is not zlib",
               update(1).add(rect(0, 0, 1, 1, 16)).u32(4).add(Bytes{1, 2, 3, 4})});
  h.push_back({"trle palette reused before any palette",
               update(1).add(rect(0, 0, 1, 1, 15)).u8(127).u8(0)});
  h.push_back({"trle subencoding 17", update(1).add(rect(0, 0, 1, 1, 15)).u8(17)});
  h.push_back({"cursor of 9000 x 1", update(1).add(rect(0, 0, 9000, 1, -239))});
  // The login's limits hold for every later size change as well.
  h.push_back({"desktop size 8193 wide", update(1).add(rect(0, 0, 8193, 10, -223))});
  h.push_back({"desktop size 3841 x 2160", update(1).add(rect(0, 0, 3841, 2160, -223))});
  h.push_back({"desktop size 8192 x 8192", update(1).add(rect(0, 0, 8192, 8192, -223))});
  h.push_back({"desktop size 0 x 10", update(1).add(rect(0, 0, 0, 10, -223))});
  h.push_back({"desktop size 10 x 0", update(1).add(rect(0, 0, 10, 0, -223))});
  h.push_back({"an encoding not asked for (Hextile)", update(1).add(rect(0, 0, 1, 1, 5))});
  h.push_back({"message type 4", Bytes{4}, VncErrorKind::UnknownMessage});
  h.push_back({"message type 150 after a bell", Bytes{2, 150}, VncErrorKind::UnknownMessage});
  return h;
}

TEST(VncParser, HostileMessagesFail) {
  for (const auto& row : hostile()) {
    SCOPED_TRACE(row.name);
    ServerMessageParser p(64, 64);
    std::vector<VncEventValue> out;
    auto taken = p.parse(row.bytes, out);
    ASSERT_FALSE(taken) << "took " << *taken << " bytes";
    EXPECT_EQ(taken.error().kind, row.kind) << describe(taken.error());
    // Each refusal says what was refused.
    if (row.kind == VncErrorKind::Refused) {
      const auto says = refusal_names(row.name);
      ASSERT_FALSE(says.empty());
      EXPECT_NE(describe(taken.error()).find(says), std::string::npos) << describe(taken.error());
    }
  }
}

// A shape larger than a pointer is scaled to fit 256 x 256, its hotspot and mask with it; one
// at the limit is handed on as it is.
TEST(VncParser, HugeCursorShapesAreScaledDownToAPointer) {
  struct Case {
    unsigned w, h, hx, hy;
    unsigned out_w, out_h, out_hx, out_hy;
  };
  for (const Case c :
       {Case{3840, 2160, 1920, 1080, 256, 144, 128, 72}, Case{8192, 1012, 0, 1011, 256, 31, 0, 30},
        Case{256, 256, 255, 0, 256, 256, 255, 0}, Case{257, 1, 3, 0, 256, 1, 2, 0}}) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    // Left half opaque red, right half masked out.
    Bytes pixels;
    const std::size_t mask_row = (c.w + 7) / 8;
    Bytes mask(mask_row * c.h, 0);
    for (unsigned y = 0; y < c.h; ++y) {
      for (unsigned x = 0; x < c.w; ++x) {
        pixels.u8(255).u8(0).u8(0).u8(0);
        if (x < c.w / 2 || c.w == 1)
          mask[y * mask_row + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
      }
    }
    ServerMessageParser p(64, 64);
    auto got =
        parse_whole(p, update(1).add(rect(c.hx, c.hy, c.w, c.h, -239)).add(pixels).add(mask));
    ASSERT_TRUE(got) << describe(got.error());
    const auto* cursor = std::get_if<CursorEvent>(&got->front());
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(cursor->width, c.out_w);
    EXPECT_EQ(cursor->height, c.out_h);
    EXPECT_EQ(cursor->hotspot_x, c.out_hx);
    EXPECT_EQ(cursor->hotspot_y, c.out_hy);
    ASSERT_EQ(cursor->rgba.size(), std::size_t{c.out_w} * c.out_h * 4);
    EXPECT_EQ(cursor->rgba[0], 255);                // left: the shape
    EXPECT_EQ(cursor->rgba[(c.out_w - 1) * 4], 0);  // right: transparent
  }
}

// Hostile: a shape with one empty side and the other past the limit has no pixel to sample; it
// arrives as an empty shape, and nothing past the message is read.
TEST(VncParser, HugeCursorShapesWithAnEmptySideAreEmpty) {
  for (const auto& [w, h] : {std::pair{0u, 300u}, std::pair{300u, 0u}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    ServerMessageParser p(64, 64);
    auto got = parse_whole(p, update(1).add(rect(0, 0, w, h, -239)));
    ASSERT_TRUE(got) << describe(got.error());
    const auto* cursor = std::get_if<CursorEvent>(&got->front());
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(std::size_t{cursor->width} * cursor->height, 0u);
    EXPECT_TRUE(cursor->rgba.empty());
  }
}

TEST(VncParser, DesktopSizeAtTheLimitsIsAccepted) {
  for (auto [w, h] : {std::pair{3840, 2160}, {8192, 1012}, {1012, 8192}, {1, 1}}) {
    ServerMessageParser p(64, 64);
    auto got = parse_whole(p, update(1).add(rect(0, 0, w, h, -223)));
    ASSERT_TRUE(got) << w << "x" << h;
    EXPECT_EQ(describe_event(got->front()), "size " + std::to_string(w) + "x" + std::to_string(h));
    EXPECT_EQ(p.width(), w);
    EXPECT_EQ(p.height(), h);
  }
}

TEST(VncParser, OversizeCutTextIsReadPastAndDropped) {
  Bytes b{3, 0, 0, 0};
  b.u32(static_cast<std::uint32_t>(kMaxServerCutText + 1));
  b.add(Bytes(kMaxServerCutText + 1, 'x'));
  b.u8(2);
  ServerMessageParser p(64, 64);
  std::vector<VncEventValue> out;
  // In two pieces, the way it comes off the socket.
  const std::size_t half = b.size() / 2;
  auto first = p.parse(std::span(b).first(half), out);
  ASSERT_TRUE(first);
  auto second = p.parse(std::span(b).subspan(*first), out);
  ASSERT_TRUE(second);
  EXPECT_EQ(*first + *second, b.size());
  EXPECT_EQ(describe_all(out), std::vector<std::string>{"bell"});
}

}  // namespace
}  // namespace pallwyn::vnc
