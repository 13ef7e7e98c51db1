// Reading the tabs' input events and delivering a batch to the session's queue.
#include "desktop/input.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/state.hpp"
#include "harness/test_app.hpp"

namespace pallwyn::desktop {
namespace {

namespace in = rdp::input;

Json parse(std::string_view text) { return Json::parse(text); }

TEST(DesktopInput, RdpElementsReadByTheStrictRules) {
  struct Case {
    std::string json;
    std::optional<rdp::RdpInput> expected;  // none: dropped
  };
  const std::vector<Case> cases = {
      {R"({"type":"key","code":30,"down":true})", in::Key{30, false, true}},
      {R"({"type":"key","code":57,"ext":true,"down":false})", in::Key{57, true, false}},
      {R"({"type":"key","code":300,"down":true})", std::nullopt},
      {R"({"type":"key","code":30})", std::nullopt},
      {R"({"type":"unicode","ch":65535,"down":true})", in::Unicode{65535, true}},
      {R"({"type":"unicode","ch":65536,"down":true})", std::nullopt},
      {R"({"type":"move","x":1,"y":2,"extra":true})", in::Move{1, 2}},
      {R"({"type":"move","x":-1,"y":0})", std::nullopt},
      {R"({"type":"move","x":1.5,"y":0})", std::nullopt},
      {R"({"type":"move","x":2.0,"y":0})", std::nullopt},
      {R"({"type":"move","x":1e2,"y":0})", std::nullopt},
      {R"({"type":"Move","x":1,"y":2})", std::nullopt},
      {R"({"x":1,"y":2})", std::nullopt},
      {R"({"type":7})", std::nullopt},
      {R"(7)", std::nullopt},
      {R"("move")", std::nullopt},
      {R"(null)", std::nullopt},
      {R"({"type":"button","x":1,"y":1,"button":0,"down":1})", std::nullopt},
      {R"({"type":"button","x":1,"y":1,"button":4,"down":true})", in::Button{1, 1, 4, true}},
      {R"({"type":"wheel","x":5,"y":5,"delta":-120})", in::Wheel{5, 5, -120, false}},
      {R"({"type":"wheel","x":5,"y":5,"delta":-32768,"horizontal":true})",
       in::Wheel{5, 5, -32768, true}},
      {R"({"type":"wheel","x":5,"y":5,"delta":40000})", std::nullopt},
      {R"({"type":"sync"})", in::Sync{false, false, false}},
      {R"({"type":"sync","num":true})", in::Sync{false, true, false}},
      {R"({"type":"sync","caps":"yes"})", std::nullopt},
      {R"({"type":"releaseAll","x":1})", in::ReleaseAll{}},
      {R"({"type":"resize","width":800,"height":600})", in::Resize{800, 600}},
      {R"({"type":"resize","width":800})", std::nullopt},
      {R"({"type":"ack","bytes":18446744073709551615})", in::Ack{18446744073709551615ull}},
      {R"({"type":"ack","bytes":-1})", std::nullopt},
      {R"({"type":"certAnswer","accept":true})", in::CertAnswer{true}},
      {R"({"type":"close","why":"x"})", in::Close{}},
  };
  for (const auto& c : cases) {
    const auto got = read_rdp_input(parse(c.json));
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.json;
    if (!got) continue;
    ASSERT_EQ(got->index(), c.expected->index()) << c.json;
    std::visit(
        [&](const auto& g) {
          using T = std::decay_t<decltype(g)>;
          const auto& e = std::get<T>(*c.expected);
          if constexpr (std::is_same_v<T, in::Key>)
            EXPECT_TRUE(g.code == e.code && g.ext == e.ext && g.down == e.down) << c.json;
          else if constexpr (std::is_same_v<T, in::Unicode>)
            EXPECT_TRUE(g.ch == e.ch && g.down == e.down) << c.json;
          else if constexpr (std::is_same_v<T, in::Move>)
            EXPECT_TRUE(g.x == e.x && g.y == e.y) << c.json;
          else if constexpr (std::is_same_v<T, in::Button>)
            EXPECT_TRUE(g.x == e.x && g.y == e.y && g.button == e.button && g.down == e.down)
                << c.json;
          else if constexpr (std::is_same_v<T, in::Wheel>)
            EXPECT_TRUE(g.x == e.x && g.y == e.y && g.delta == e.delta &&
                        g.horizontal == e.horizontal)
                << c.json;
          else if constexpr (std::is_same_v<T, in::Sync>)
            EXPECT_TRUE(g.caps == e.caps && g.num == e.num && g.scroll == e.scroll) << c.json;
          else if constexpr (std::is_same_v<T, in::Resize>)
            EXPECT_TRUE(g.width == e.width && g.height == e.height) << c.json;
          else if constexpr (std::is_same_v<T, in::Ack>)
            EXPECT_EQ(g.bytes, e.bytes) << c.json;
          else if constexpr (std::is_same_v<T, in::CertAnswer>) {
            EXPECT_EQ(g.accept, e.accept) << c.json;
          }
        },
        *got);
  }
}

TEST(DesktopInput, VncElementsReadByTheStrictRules) {
  struct Case {
    std::string json;
    std::optional<std::size_t> index;  // variant index, none: dropped
  };
  const std::vector<Case> cases = {
      {R"({"type":"key","keysym":4294967295,"down":false})", 0},
      {R"({"type":"key","keysym":4294967296,"down":false})", std::nullopt},
      {R"({"type":"key","keysym":65,"down":0})", std::nullopt},
      {R"({"type":"pointer","x":1,"y":1,"buttons":127})", 1},
      {R"({"type":"pointer","x":1,"y":1})", std::nullopt},
      {R"({"type":"pointer","x":1,"y":1,"buttons":256})", std::nullopt},
      {R"({"type":"clipboard","text":"olá"})", 2},
      {R"({"type":"clipboard","text":null})", std::nullopt},
      {R"({"type":"ack","bytes":12})", 3},
      {R"({"type":"close"})", 4},
      {R"({"type":"resize","width":800,"height":600})", std::nullopt},
      {R"({"type":"certAnswer","accept":true})", std::nullopt},
      {R"([1,2])", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = read_vnc_input(parse(c.json));
    ASSERT_EQ(got.has_value(), c.index.has_value()) << c.json;
    if (got) {
      EXPECT_EQ(got->index(), *c.index) << c.json;
    }
  }
  auto key = read_vnc_input(parse(R"({"type":"key","keysym":4294967295,"down":false})"));
  EXPECT_EQ(std::get<vnc_input::Key>(*key).keysym, 4294967295u);
  auto ptr = read_vnc_input(parse(R"({"type":"pointer","x":3,"y":4,"buttons":9})"));
  EXPECT_EQ(std::get<vnc_input::Pointer>(*ptr).buttons, 9);
  auto clip = read_vnc_input(parse(R"({"type":"clipboard","text":"olá"})"));
  EXPECT_EQ(std::get<vnc_input::Clipboard>(*clip).text, "olá");
}

std::vector<rdp::RdpInput> drain(rdp::RdpInputQueue& q) {
  std::vector<rdp::RdpInput> out;
  while (auto e = q.try_pop()) out.push_back(std::move(*e));
  return out;
}

TEST(DesktopInput, RdpBatchDeliversTheReadableElementsInOrder) {
  test::TestApp t;
  AppState& state = *t.app->state;
  auto channel = rdp::make_rdp_input_channel();
  auto entry = std::make_shared<RdpSession>(RdpSession{channel.sender, nullptr});
  (void)state.rdp_sessions.insert_or_replace("s1", entry);

  const std::vector<Json> batch = {
      parse(R"({"type":"key","code":30,"down":true})"),
      parse(R"({"type":"key","code":300,"down":true})"),
      parse(R"({"type":"certAnswer","accept":true})"),
      parse(R"({"type":"move","x":3,"y":4})"),
      parse(R"(null)"),
      parse(R"({"type":"ack","bytes":10})"),
  };
  send_rdp_input(state, "s1", batch);
  auto got = drain(*channel.receiver);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_TRUE(std::holds_alternative<in::Key>(got[0]));
  EXPECT_TRUE(std::holds_alternative<in::Move>(got[1]));
  EXPECT_TRUE(std::holds_alternative<in::Ack>(got[2]));

  // Unknown ids and empty batches deliver nothing and are no error.
  send_rdp_input(state, "other", batch);
  send_rdp_input(state, "s1", std::vector<Json>{});
  EXPECT_TRUE(drain(*channel.receiver).empty());

  // After the session's queue closed, the batch is dropped.
  channel.receiver->close();
  send_rdp_input(state, "s1", batch);
  EXPECT_TRUE(drain(*channel.receiver).empty());
}

TEST(DesktopInput, VncBatchAndOnlyTheOwnEntryIsRemoved) {
  test::TestApp t;
  AppState& state = *t.app->state;
  auto queue = std::make_shared<runtime::UnboundedQueue<VncInput>>();
  auto first = std::make_shared<VncSession>(VncSession{queue, nullptr, {}});
  (void)state.vnc_sessions.insert_or_replace("v", first);
  const std::vector<Json> batch = {parse(R"({"type":"pointer","x":1,"y":1})"),
                                   parse(R"({"type":"key","keysym":97,"down":true})"),
                                   parse(R"({"type":"close"})")};
  send_vnc_input(state, "v", batch);
  ASSERT_EQ(queue->size(), 2u);
  EXPECT_TRUE(std::holds_alternative<vnc_input::Key>(*queue->try_pop()));
  EXPECT_TRUE(std::holds_alternative<vnc_input::Close>(*queue->try_pop()));

  // A later session under the same id is not taken out by the first one's end.
  std::weak_ptr<VncSession> first_token = first;
  auto second = std::make_shared<VncSession>(VncSession{queue, nullptr, {}});
  (void)state.vnc_sessions.insert_or_replace("v", second);
  first.reset();
  remove_vnc_session(state, "v", first_token);
  EXPECT_TRUE(state.vnc_sessions.contains("v"));
  remove_vnc_session(state, "v", second);
  EXPECT_FALSE(state.vnc_sessions.contains("v"));
}

// With a writer, the user's keys, pointer and clipboard go to it in their order, and what the
// session handles itself (acknowledgements, the close) to its queue.
TEST(DesktopInput, VncUserInputGoesToTheWriterAndTheRestToTheSession) {
  test::TestApp t;
  AppState& state = *t.app->state;
  auto queue = std::make_shared<runtime::UnboundedQueue<VncInput>>();
  std::vector<std::string> written;
  auto entry =
      std::make_shared<VncSession>(VncSession{queue, nullptr, [&](const VncInput& e) {
                                                written.push_back(std::to_string(e.index()));
                                                return true;
                                              }});
  (void)state.vnc_sessions.insert_or_replace("v", entry);
  const std::vector<Json> batch = {
      parse(R"({"type":"pointer","x":1,"y":1,"buttons":1})"), parse(R"({"type":"ack","bytes":4})"),
      parse(R"({"type":"key","keysym":97,"down":true})"),
      parse(R"({"type":"clipboard","text":"x"})"), parse(R"({"type":"close"})")};
  send_vnc_input(state, "v", batch);
  EXPECT_EQ(written, (std::vector<std::string>{"1", "0", "2"}));
  ASSERT_EQ(queue->size(), 2u);
  EXPECT_TRUE(std::holds_alternative<vnc_input::Ack>(*queue->try_pop()));
  EXPECT_TRUE(std::holds_alternative<vnc_input::Close>(*queue->try_pop()));
}

}  // namespace
}  // namespace pallwyn::desktop
