// The session task on a client logged in to a scripted server (ours: it sends exactly the
// messages each case needs, including ones a real server never sends): input becomes client
// messages unless view-only, updates are asked for on the tick, and each way the session ends
// gives one closing call with its reason.
#include "vnc/session.hpp"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <future>
#include <thread>

#include "runtime/runtime.hpp"
#include "vnc/messages.hpp"
#include "vnc/scripted_server.hpp"

namespace pallwyn::vnc {
namespace {

using testing::Bytes;
using testing::RecordingSink;
using testing::ScriptedPeer;
using testing::ScriptedServer;
using Inputs = runtime::UnboundedQueue<VncInput>;
using Calls = std::vector<RecordingSink::Call>;

bool is_update_request(const Bytes& m) { return !m.empty() && m[0] == 3; }

struct Running {
  std::shared_ptr<Inputs> inputs = std::make_shared<Inputs>();
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  std::shared_ptr<VncSessionStats> stats = std::make_shared<VncSessionStats>();
  std::future<void> done;
  std::function<bool(const VncInput&)> writer;  // the client's own, for input from any thread

  void start(runtime::Runtime& rt, std::uint16_t port, bool view_only = false) {
    auto client = testing::block_on(rt.executor(), testing::connect_and_login(port, {}));
    ASSERT_TRUE(client) << display_app_error(client.error());
    writer = client->input_writer(view_only);
    VncSessionOptions options;
    options.view_only = view_only;
    options.tick = std::chrono::milliseconds(5);
    options.stats = stats;
    sink->picture = client->picture();
    done = asio::co_spawn(rt.executor(), run_vnc_session(std::move(*client), inputs, sink, options),
                          asio::use_future);
  }
  void wait_end() {
    ASSERT_EQ(done.wait_for(testing::kHangGuard), std::future_status::ready);
    done.get();
  }
  std::size_t closed_calls() const {
    std::size_t n = 0;
    for (const auto& c : sink->calls()) n += c.kind == "closed";
    return n;
  }
};

TEST(VncSession, ShowsUpdatesAsksOnTheTickAndSendsInput) {
  runtime::Runtime rt(2, 2);
  std::vector<Bytes> received;
  ScriptedServer server([&](ScriptedPeer& p) {
    testing::login_38_none(p, 8, 4);
    (void)p.read(52);  // SetPixelFormat, SetEncodings
    EXPECT_EQ(p.read(10), (Bytes{3, 0, 0, 0, 0, 0, 0, 8, 0, 4})) << "first a full request";
    p.send(testing::update(1).add(testing::rect(1, 1, 1, 1, 0)).add(Bytes{9, 8, 7, 0}));
    received = p.read_messages();
  });
  Running s;
  s.start(rt, server.port());
  ASSERT_TRUE(s.sink->wait_for([](const Calls& c) { return c.size() >= 3; }));
  // The session asks for incremental updates of the whole desktop on its own.
  ASSERT_TRUE(testing::eventually([&] { return s.stats->update_requests >= 2; }));
  s.inputs->push(VncKeyInput{0xFF0D, true});
  s.inputs->push(VncPointerInput{300, 2, 5});
  s.inputs->push(VncClipboardInput{"é"});
  s.inputs->push(VncClipboardInput{std::string(kMaxClientCutText + 1, 'x')});  // refused
  s.inputs->push(VncCloseInput{});
  s.wait_end();
  server.join();

  const auto calls = s.sink->calls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].kind, "size");
  EXPECT_TRUE(calls[0].first);
  EXPECT_EQ(calls[1].kind, "rect");
  EXPECT_EQ(calls[1].bytes, (Bytes{9, 8, 7, 255}));
  EXPECT_EQ(calls[2].kind, "done");
  EXPECT_EQ(calls[3].kind, "closed");
  EXPECT_EQ(calls[3].reason, std::nullopt);
  EXPECT_FALSE(calls[3].error);

  std::vector<Bytes> other;
  std::size_t requests = 0;
  for (const auto& m : received) {
    if (is_update_request(m)) {
      EXPECT_EQ(m, (Bytes{3, 1, 0, 0, 0, 0, 0, 8, 0, 4}));
      ++requests;
    } else {
      other.push_back(m);
    }
  }
  EXPECT_GE(requests, 2u);
  const std::vector<std::vector<std::uint8_t>> expected = {
      encode_key_event(0xFF0D, true), encode_pointer_event(300, 2, 5),
      std::vector<std::uint8_t>{6, 0, 0, 0, 0, 0, 0, 1, 0xE9}};
  ASSERT_EQ(other.size(), expected.size());
  for (std::size_t i = 0; i < other.size(); ++i) {
    EXPECT_EQ(static_cast<const std::vector<std::uint8_t>&>(other[i]), expected[i]);
  }
}

// Input written from two threads at once, past what the socket takes at once (large clipboard
// texts while the server does not read): every message arrives whole, each thread's in its order.
TEST(VncSession, InputWrittenFromAnyThreadArrivesWholeAndInOrder) {
  runtime::Runtime rt(2, 2);
  constexpr int kKeys = 3000, kMoves = 3000, kTexts = 6;
  std::promise<void> written;
  std::vector<Bytes> keys, moves, texts;
  ScriptedServer server([&](ScriptedPeer& p) {
    testing::login_38_none(p, 8, 4);
    (void)p.read(62);
    written.get_future().wait();
    while (keys.size() < kKeys || moves.size() < kMoves || texts.size() < kTexts) {
      Bytes m = p.read(1);
      if (m.empty()) break;
      const std::size_t rest = m[0] == 4 ? 7 : m[0] == 5 ? 5 : m[0] == 3 ? 9 : 0;
      if (m[0] == 6) {
        Bytes h = p.read(7);
        const std::size_t n =
            std::size_t{h[3]} << 24 | std::size_t{h[4]} << 16 | std::size_t{h[5]} << 8 | h[6];
        Bytes body = p.read(n);
        m.insert(m.end(), h.begin(), h.end());
        m.insert(m.end(), body.begin(), body.end());
        texts.push_back(std::move(m));
        continue;
      }
      if (rest == 0) {
        ADD_FAILURE() << "a message cut or out of place: type " << int(m[0]);
        break;
      }
      Bytes body = p.read(rest);
      m.insert(m.end(), body.begin(), body.end());
      if (m.size() != rest + 1) break;  // the client closed
      if (m[0] == 4) {
        keys.push_back(std::move(m));
      } else if (m[0] == 5) {
        moves.push_back(std::move(m));
      }
    }
  });
  Running s;
  s.start(rt, server.port());
  std::thread typing([&] {
    for (int i = 0; i < kKeys; ++i) {
      EXPECT_TRUE(s.writer(VncKeyInput{static_cast<std::uint32_t>(i), i % 2 == 0}));
      if (i % (kKeys / kTexts) == 0) {
        EXPECT_TRUE(s.writer(VncClipboardInput{std::string(kMaxClientCutText, 'a' + i % 26)}));
      }
    }
  });
  std::thread pointing([&] {
    for (int i = 0; i < kMoves; ++i)
      EXPECT_TRUE(s.writer(VncPointerInput{static_cast<std::uint16_t>(i), 7, 0}));
  });
  typing.join();
  pointing.join();
  written.set_value();
  server.join();
  s.inputs->push(VncCloseInput{});
  s.wait_end();
  ASSERT_EQ(keys.size(), std::size_t{kKeys});
  ASSERT_EQ(moves.size(), std::size_t{kMoves});
  ASSERT_EQ(texts.size(), std::size_t{kTexts});
  for (int i = 0; i < kKeys; ++i)
    EXPECT_EQ(static_cast<const std::vector<std::uint8_t>&>(keys[i]),
              encode_key_event(static_cast<std::uint32_t>(i), i % 2 == 0))
        << i;
  for (int i = 0; i < kMoves; ++i)
    EXPECT_EQ(static_cast<const std::vector<std::uint8_t>&>(moves[i]),
              encode_pointer_event(static_cast<std::uint16_t>(i), 7, 0))
        << i;
  for (int t = 0; t < kTexts; ++t) {
    ASSERT_EQ(texts[t].size(), 8 + kMaxClientCutText);
    EXPECT_EQ(texts[t][8], 'a' + (t * (kKeys / kTexts)) % 26) << t;
  }
}

TEST(VncSession, ViewOnlyDropsInputButTakesAcks) {
  runtime::Runtime rt(2, 2);
  std::vector<Bytes> received;
  ScriptedServer server([&](ScriptedPeer& p) {
    testing::login_38_none(p, 8, 4);
    (void)p.read(62);
    p.send(testing::update(1).add(testing::rect(0, 0, 2, 2, 0)).add(Bytes(16, 1)));
    received = p.read_messages();
  });
  Running s;
  s.start(rt, server.port(), true);
  ASSERT_TRUE(s.sink->wait_for([](const Calls& c) { return c.size() >= 3; }));
  ASSERT_TRUE(testing::eventually([&] { return s.stats->unacked_bytes == 16; }));
  s.inputs->push(VncKeyInput{'a', true});
  s.inputs->push(VncPointerInput{1, 1, 1});
  s.inputs->push(VncClipboardInput{"x"});
  s.inputs->push(VncAckInput{10});
  ASSERT_TRUE(testing::eventually([&] { return s.stats->unacked_bytes == 6; }));
  s.inputs->close();  // the registry entry is gone: a normal end
  s.wait_end();
  server.join();
  for (const auto& m : received) EXPECT_TRUE(is_update_request(m)) << int(m[0]);
  EXPECT_EQ(s.sink->calls().back().kind, "closed");
  EXPECT_EQ(s.sink->calls().back().reason, std::nullopt);
  EXPECT_EQ(s.closed_calls(), 1u);
}

TEST(VncSession, EndsWithTheReasonOfTheServersEnd) {
  struct Row {
    std::string name;
    std::function<void(ScriptedPeer&)> after_login;
    SessionEnd end;
  };
  const std::vector<Row> rows = {
      // A server that goes away is a lost connection, shown as an error with the reason.
      {"drop after the desktop was shown", [](ScriptedPeer& p) { p.close(); },
       SessionEnd{"conexão perdida: o servidor fechou a conexão", true}},
      {"a desktop size past the limits",
       [](ScriptedPeer& p) { p.send(testing::update(1).add(testing::rect(0, 0, 9000, 10, -223))); },
       SessionEnd{"o servidor pediu uma área de trabalho de 9000x10, acima do limite de 8192 "
                  "pixels por lado e 8294400 pixels ao todo",
                  true}},
      {"an unknown message", [](ScriptedPeer& p) { p.send(Bytes{99}); },
       SessionEnd{"Unknown server message", true}},
      {"a rectangle outside the desktop",
       [](ScriptedPeer& p) { p.send(testing::update(1).add(testing::rect(7, 0, 2, 1, 0))); },
       SessionEnd{"o servidor enviou um retângulo 2x1 em (7, 0), fora da área de trabalho de 8x4",
                  true}},
  };
  runtime::Runtime rt(2, 2);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedServer server([&](ScriptedPeer& p) {
      testing::login_38_none(p, 8, 4);
      (void)p.read(62);
      row.after_login(p);
      (void)p.read_messages();
    });
    Running s;
    s.start(rt, server.port());
    s.wait_end();
    server.join();
    const auto calls = s.sink->calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().kind, "closed");
    EXPECT_EQ(calls.back().reason, row.end.reason);
    EXPECT_EQ(calls.back().error, row.end.error);
    EXPECT_EQ(s.closed_calls(), 1u);
  }
}

}  // namespace
}  // namespace pallwyn::vnc
