// Channels from the back end to the page: order, large byte messages, pages that went away.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "shell_fixture.hpp"

namespace pallwyn::shell::test {
namespace {

std::uint64_t channel_of(const Json& ref) { return ref.at("__channel").get<std::uint64_t>(); }

TEST(ShellChannels, JsonMessagesKeepTheOrderOfEachSender) {
  ShellRun run;
  std::vector<std::jthread> senders;
  run.on("stream", [&](CommandCall& c) {
    ChannelPtr a = run.app->shell->channel(channel_of(c.args["a"]));
    ChannelPtr b = run.app->shell->channel(channel_of(c.args["b"]));
    for (int s = 0; s < 4; ++s) {
      senders.emplace_back([a, s] {
        for (int n = 0; n < 2500; ++n) a->send(Json{{"s", s}, {"n", n}});
      });
    }
    senders.emplace_back([b] {
      for (int n = 0; n < 1000; ++n) b->send(Json{{"n", n}});
      // Invalid UTF-8 must not cost the batch it travels in.
      b->send(Json{{"bad", std::string("x\xff")}});
    });
    c.reply->resolve(nullptr);
  });
  run.page(R"(
    const a = new P.Channel(), b = new P.Channel();
    const next = {};
    let errors = 0, countA = 0, countB = 0, bad = null, finish;
    const finished = new Promise((r) => { finish = r; });
    const check = () => { if (countA === 10000 && countB === 1000 && bad !== null) finish(); };
    a.onmessage = (m) => {
      if ((next[m.s] ?? 0) !== m.n) errors++;
      next[m.s] = m.n + 1;
      countA++;
      check();
    };
    b.onmessage = (m) => {
      if ('bad' in m) bad = m.bad;
      else { if (m.n !== countB) errors++; countB++; }
      check();
    };
    await P.invoke('stream', { a, b });
    await finished;
    await P.invoke('done', { errors, countA, countB, bad });
  )");
  ASSERT_EQ(run.run(), 0);
  senders.clear();
  ASSERT_FALSE(run.done.contains("crashed")) << run.done["crashed"];
  EXPECT_EQ(run.done["errors"], 0);
  EXPECT_EQ(run.done["countA"], 10000);
  EXPECT_EQ(run.done["countB"], 1000);
  EXPECT_EQ(run.done["bad"], "x\xEF\xBF\xBD");
}

std::vector<std::uint8_t> pattern(std::size_t size, std::uint32_t seed) {
  std::vector<std::uint8_t> out(size);
  std::uint32_t x = seed | 1;
  for (auto& byte : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    byte = static_cast<std::uint8_t>(x);
  }
  return out;
}

std::uint32_t fnv1a(const std::vector<std::uint8_t>& bytes) {
  std::uint32_t h = 2166136261u;
  for (auto b : bytes) h = (h ^ b) * 16777619u;
  return h;
}

// The page's side of fnv1a, so a test compares lengths and hashes rather than the bytes.
constexpr const char* kPageHash = R"(
  const received = (u8) => {
    let h = 2166136261;
    for (let i = 0; i < u8.length; i++) h = Math.imul(h ^ u8[i], 16777619) >>> 0;
    return { len: u8.length, hash: h };
  };
)";

// Every sent message arrived whole and in order.
void expect_arrived(const Json& got, const std::vector<std::vector<std::uint8_t>>& sent) {
  ASSERT_EQ(got.size(), sent.size());
  for (std::size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(got[i]["len"], sent[i].size()) << i;
    EXPECT_EQ(got[i]["hash"], fnv1a(sent[i])) << i;
  }
}

// The page opens a channel, asks the back end to send on it (`frames`) and answers the lengths
// and hashes of the first `count` byte messages, with `also` (more of the page's names) beside.
std::string page_collecting(std::size_t count, std::string_view also = "") {
  return std::string(kPageHash) + R"(
    const ch = new P.Channel();
    const got = [];
    let finish;
    const finished = new Promise((r) => { finish = r; });
    ch.onbytes = (u8) => {
      got.push(received(u8));
      if (got.length === )" +
         std::to_string(count) + R"() finish();
    };
    await P.invoke('frames', { ch });
    await finished;
    await P.invoke('done', { got)" +
         std::string(also) + R"( });
  )";
}

TEST(ShellChannels, ByteMessagesArriveWholeAndInOrder) {
  const std::vector<std::size_t> sizes = {0, 1, 8u << 20, 3, 65536, 8u << 20};
  std::vector<std::vector<std::uint8_t>> messages;
  for (std::size_t i = 0; i < sizes.size(); ++i) messages.push_back(pattern(sizes[i], 7 + i));

  ShellRun run;
  Workers workers(1);
  run.on("frames", [&](CommandCall& c) {
    ChannelPtr ch = run.app->shell->channel(channel_of(c.args["ch"]));
    workers.post([ch, &messages] {
      for (const auto& m : messages) ch->send_bytes(m);
    });
    c.reply->resolve(nullptr);
  });
  run.page(page_collecting(messages.size()));
  ASSERT_EQ(run.run(), 0);
  ASSERT_FALSE(run.done.contains("crashed")) << run.done["crashed"];
  expect_arrived(run.done["got"], messages);
}

// A channel's connection that ends before it opens is made again: the back end, which told
// the page once, hands every message to the next one, in order.
TEST(ShellChannels, ByteMessagesArriveWhenTheFirstConnectionsEndBeforeTheyOpen) {
  for (int refused : {1, 4}) {
    std::vector<std::vector<std::uint8_t>> messages;
    for (std::size_t size : {70000u, 0u, 3u}) messages.push_back(pattern(size, 5 + refused));
    ShellRun run;
    run.on("frames", [&](CommandCall& c) {
      ChannelPtr ch = run.app->shell->channel(channel_of(c.args["ch"]));
      for (const auto& m : messages) ch->send_bytes(m);
      c.reply->resolve(nullptr);
    });
    std::string script =
        std::string(kRefuseFirstConnects) + page_collecting(messages.size(), ", connects");
    script.replace(script.find("REFUSED"), 7, std::to_string(refused));
    run.page(script);
    ASSERT_EQ(run.run(), 0) << refused;
    ASSERT_FALSE(run.done.contains("crashed")) << run.done["crashed"];
    EXPECT_EQ(run.done["connects"], refused + 1);
    SCOPED_TRACE(refused);
    expect_arrived(run.done["got"], messages);
  }
}

// A proxy in the environment (a desktop's own or a company's) must not be asked to reach
// the byte channels' loopback port: nothing would listen there for it.
TEST(ShellChannels, ByteMessagesArriveWithAProxyInTheEnvironment) {
  for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "ALL_PROXY"}) {
    setenv(name, "http://127.0.0.1:9", 1);
  }
  unsetenv("no_proxy");
  unsetenv("NO_PROXY");
  ShellRun run;
  run.on("frame", [&](CommandCall& c) {
    run.app->shell->channel(channel_of(c.args["ch"]))->send_bytes(pattern(70000, 3));
    c.reply->resolve(nullptr);
  });
  run.page(R"(
    const ch = new P.Channel();
    const got = new Promise((r) => { ch.onbytes = (u8) => r(u8.length); });
    await P.invoke('frame', { ch });
    const len = await Promise.race([got, new Promise((r) => setTimeout(() => r(-1), 20000))]);
    await P.invoke('done', { len });
  )");
  ASSERT_EQ(run.run(), 0);
  ASSERT_FALSE(run.done.contains("crashed")) << run.done["crashed"];
  EXPECT_EQ(run.done["len"], 70000);
}

// Each round is sent only once the page has read the one before, so the page's connection is
// idle when it comes; lengths straddle the frame's length forms (125/126, 65535/65536).
TEST(ShellChannels, ByteMessagesSentWhileThePageWaitsArrive) {
  const std::vector<std::vector<std::size_t>> rounds = {
      {125, 126, 127}, {0, 1, 2, 3, 4, 5}, {65535, 0, 65536}, {100000, 0, 7}, {1}};
  std::vector<std::vector<std::uint8_t>> sent;
  ShellRun run;
  Workers workers(1);
  run.on("round", [&](CommandCall& c) {
    ChannelPtr ch = run.app->shell->channel(channel_of(c.args["ch"]));
    const auto index = c.args["index"].get<std::size_t>();
    std::vector<std::vector<std::uint8_t>> batch;
    for (std::size_t size : rounds.at(index)) {
      batch.push_back(pattern(size, static_cast<std::uint32_t>(sent.size() + 11)));
      sent.push_back(batch.back());
    }
    workers.post([ch, batch = std::move(batch)] {
      for (const auto& m : batch) ch->send_bytes(m);
    });
    c.reply->resolve(nullptr);
  });
  std::string script = std::string(kPageHash) + R"(
    const counts = COUNTS;
    const ch = new P.Channel();
    const got = [];
    let round = 0, seen = 0, finish;
    const finished = new Promise((r) => { finish = r; });
    ch.onbytes = (u8) => {
      got.push(received(u8));
      if (++seen < counts[round]) return;
      seen = 0;
      if (++round === counts.length) finish();
      else setTimeout(() => P.invoke('round', { ch, index: round }), 50);
    };
    await P.invoke('round', { ch, index: 0 });
    await finished;
    await P.invoke('done', { got });
  )";
  Json counts = Json::array();
  for (const auto& r : rounds) counts.push_back(r.size());
  script.replace(script.find("COUNTS"), 6, counts.dump());
  run.page(script);
  ASSERT_EQ(run.run(), 0);
  ASSERT_FALSE(run.done.contains("crashed")) << run.done["crashed"];
  expect_arrived(run.done["got"], sent);
}

TEST(ShellChannels, ChannelOfAPageThatWentAwaySendsNothing) {
  ShellRun run;
  std::vector<ChannelPtr> held;
  run.on("hold", [&](CommandCall& c) {
    held.push_back(run.app->shell->channel(channel_of(c.args["json"])));
    held.push_back(run.app->shell->channel(channel_of(c.args["bytes"])));
    c.reply->resolve(nullptr);
  });
  run.on("fresh", [&](CommandCall& c) {
    ChannelPtr json = run.app->shell->channel(channel_of(c.args["json"]));
    ChannelPtr bytes = run.app->shell->channel(channel_of(c.args["bytes"]));
    EXPECT_NE(json->id(), held.at(0)->id());
    held.at(0)->send("stale");
    held.at(1)->send_bytes(std::vector<std::uint8_t>{1, 2, 3});
    json->send("marker");
    bytes->send_bytes(std::vector<std::uint8_t>{9});
    c.reply->resolve(nullptr);
  });
  run.page(R"(
    if (location.search !== '?second') {
      await P.invoke('hold', { json: new P.Channel(), bytes: new P.Channel() });
      location.href = 'index.html?second';
      return;
    }
    const json = new P.Channel(), bytes = new P.Channel();
    const got = [];
    let seen = 0, finish;
    const finished = new Promise((r) => { finish = r; });
    json.onmessage = (m) => { got.push(m); if (m === 'marker' && ++seen === 2) finish(); };
    bytes.onbytes = (u8) => { got.push(Array.from(u8)); if (u8[0] === 9 && ++seen === 2) finish(); };
    await P.invoke('fresh', { json, bytes });
    await finished;
    await P.invoke('done', { got, ids: [json.id, bytes.id] });
  )");
  ASSERT_EQ(run.run(), 0);
  ASSERT_FALSE(run.done.contains("crashed")) << run.done["crashed"];
  // The new page's channels have the numbers the old ones had; only their own messages come.
  EXPECT_EQ(run.done["ids"], Json::parse("[1,2]"));
  EXPECT_EQ(run.done["got"].size(), 2u) << run.done["got"];
  EXPECT_TRUE(std::ranges::find(run.done["got"], Json("marker")) != run.done["got"].end());
  EXPECT_TRUE(std::ranges::find(run.done["got"], Json::parse("[9]")) != run.done["got"].end());
}

// The page's side of the channels' connections: `live` holds the page's byte connections not
// yet closed, `made` counts those made; `until(check)` waits for check() to give a value (at
// most 30 s, then null); `counts()` is the back end's own count of what it holds.
constexpr const char* kPageConnections = R"(
    const Real = WebSocket;
    const live = new Set();
    let made = 0, onMade = null;
    window.WebSocket = function (url) {
      const ws = new Real(url);
      if (!url.endsWith('/calls')) {
        made += 1;
        live.add(ws);
        ws.addEventListener('close', () => live.delete(ws));
        if (onMade) onMade(ws);
      }
      return ws;
    };
    Object.assign(window.WebSocket, { CONNECTING: 0, OPEN: 1, CLOSING: 2, CLOSED: 3 });
    const until = async (check) => {
      for (let i = 0; i < 600; i++) {
        const value = await check();
        if (value) return value;
        await new Promise((r) => setTimeout(r, 50));
      }
      return null;
    };
    const counts = () => P.invoke('shell:channel_counts');
    const settled = (want) => until(async () => {
      const c = await counts();
      return c.channels === want.channels && c.connections === want.connections &&
             c.portConnections === want.portConnections ? c : null;
    });
)";

// The back end's side: "hold" keeps the page's channel, "send" sends `n` messages of one byte
// each (then lets go with "drop": true), "drop" lets go.
void serve_held_channel(ShellRun& run, ChannelPtr& held) {
  run.on("hold", [&](CommandCall& c) {
    held = run.app->shell->channel(channel_of(c.args["ch"]));
    c.reply->resolve(nullptr);
  });
  run.on("send", [&](CommandCall& c) {
    for (int i = 0; i < c.args["n"].get<int>(); ++i)
      held->send_bytes(std::vector<std::uint8_t>{static_cast<std::uint8_t>(i)});
    if (c.args.value("drop", false)) held.reset();
    c.reply->resolve(nullptr);
  });
  run.on("drop", [&](CommandCall& c) {
    held.reset();
    c.reply->resolve(nullptr);
  });
}

struct DropCase {
  const char* name;
  const char* script;  // runs after kPageConnections; ends with invoke('done', …)
};

// Every way a channel is let go of leaves nothing of it on either side: the page's connection
// closed, the back end's entry and socket gone, and what the back end sends later for a
// channel the page closed opens no connection again.
TEST(ShellChannels, AChannelLetGoOfIsClosedOnBothSides) {
  const DropCase cases[] = {
      {"the page closes it while its connection is open", R"(
        const ch = new P.Channel();
        let got = 0;
        ch.onbytes = () => { got += 1; };
        await P.invoke('hold', { ch });
        await P.invoke('send', { n: 2 });
        await until(() => got === 2);
        const open = await counts();
        ch.close();
        const pageClosed = await until(() => live.size === 0);
        const held = await settled({ channels: 1, connections: 0, portConnections: 0 });
        // Sent after the page left: no connection is opened for it.
        await P.invoke('send', { n: 3 });
        const marker = new P.Channel();
        const markerGot = new Promise((r) => { marker.onbytes = r; });
        await P.invoke('hold', { ch: marker });
        await P.invoke('send', { n: 1, drop: true });
        await markerGot;
        await until(() => live.size === 0);
        const end = await settled({ channels: 0, connections: 0, portConnections: 0 });
        await P.invoke('done', { open, pageClosed, held, end, made, got });
      )"},
      {"the page closes it before the back end sent anything", R"(
        const ch = new P.Channel();
        let got = 0;
        ch.onbytes = () => { got += 1; };
        await P.invoke('hold', { ch });
        ch.close();
        await P.invoke('send', { n: 2 });
        // Told of the bytes, the page opens a connection only to close it.
        await until(() => made === 1 && live.size === 0);
        const held = await settled({ channels: 1, connections: 0, portConnections: 0 });
        await P.invoke('send', { n: 2 });
        await P.invoke('drop');
        const end = await settled({ channels: 0, connections: 0, portConnections: 0 });
        await P.invoke('done', { held, end, made, got, pageClosed: true });
      )"},
      {"the page closes it while its connection is opening", R"(
        const ch = new P.Channel();
        let got = 0;
        ch.onbytes = () => { got += 1; };
        onMade = () => queueMicrotask(() => ch.close());
        await P.invoke('hold', { ch });
        await P.invoke('send', { n: 2 });
        const pageClosed = await until(() => made === 1 && live.size === 0);
        const held = await settled({ channels: 1, connections: 0, portConnections: 0 });
        onMade = null;
        await P.invoke('drop');
        const end = await settled({ channels: 0, connections: 0, portConnections: 0 });
        await P.invoke('done', { held, end, made, got, pageClosed });
      )"},
      {"the back end lets go while the page listens", R"(
        const ch = new P.Channel();
        let got = 0;
        ch.onbytes = () => { got += 1; };
        await P.invoke('hold', { ch });
        await P.invoke('send', { n: 1 });
        await until(() => got === 1);
        await P.invoke('send', { n: 2, drop: true });
        // Everything sent comes before the back end's closing frame.
        const pageClosed = await until(() => live.size === 0);
        const end = await settled({ channels: 0, connections: 0, portConnections: 0 });
        ch.close();
        await P.invoke('done', { end, made, got, pageClosed });
      )"},
      {"the back end lets go before the page connected", R"(
        const ch = new P.Channel();
        let got = 0;
        ch.onbytes = () => { got += 1; };
        await P.invoke('hold', { ch });
        await P.invoke('send', { n: 3, drop: true });
        await until(() => got === 3);
        const pageClosed = await until(() => live.size === 0);
        const end = await settled({ channels: 0, connections: 0, portConnections: 0 });
        ch.close();
        await P.invoke('done', { end, made, got, pageClosed });
      )"},
  };
  struct Expected {
    int made;
    int got;
  };
  const Expected expected[] = {{2, 2}, {1, 0}, {1, 0}, {1, 3}, {1, 3}};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    ShellRun run;
    ChannelPtr held;
    serve_held_channel(run, held);
    run.page(std::string(kPageConnections) + cases[i].script);
    // Each case on its own: one that fails does not hide the others.
    if (run.run() != 0 || run.done.contains("crashed")) {
      ADD_FAILURE() << "the page did not finish: " << run.done.dump();
      continue;
    }
    EXPECT_EQ(run.done["pageClosed"], true) << "the page's connection stayed open";
    if (run.done.contains("open")) {
      EXPECT_EQ(run.done["open"]["channels"], 1);
      EXPECT_EQ(run.done["open"]["connections"], 1);
    }
    if (run.done.contains("held")) {
      EXPECT_FALSE(run.done["held"].is_null()) << "still connected";
    }
    EXPECT_FALSE(run.done["end"].is_null()) << "the back end kept the channel";
    EXPECT_EQ(run.done["made"], expected[i].made);
    EXPECT_EQ(run.done["got"], expected[i].got);
  }
}

// The web view opens at most so many WebSockets for the page; the channel that meets that limit
// hears so (never a channel that waits for ever), and once others close, a new one opens.
TEST(ShellChannels, AChannelPastTheWebViewsLimitHearsWhyAndTheNextOneAfterAClosedOneOpens) {
  ShellRun run;
  std::vector<ChannelPtr> held;
  run.on("one", [&](CommandCall& c) {
    held.push_back(run.app->shell->channel(channel_of(c.args["ch"])));
    held.back()->send_bytes(std::vector<std::uint8_t>{1});
    c.reply->resolve(nullptr);
  });
  run.page(R"(
    const channels = [];
    const next = async () => {
      const ch = new P.Channel();
      channels.push(ch);
      const heard = new Promise((r) => {
        ch.onbytes = () => r({ ok: true });
        ch.onfailed = (e) => r({ kind: e.kind, atLimit: e.atLimit, open: e.open, limit: e.limit });
      });
      await P.invoke('one', { ch });
      return heard;
    };
    let failure = null, opened = 0;
    while (opened < 400) {
      const heard = await next();
      if (!heard.ok) { failure = heard; break; }
      opened += 1;
    }
    channels.pop().close();
    for (const ch of channels.splice(0, 10)) ch.close();
    const after = await next();
    await P.invoke('done', { failure, opened, after });
  )");
  ASSERT_EQ(run.run(), 0);
  ASSERT_FALSE(run.done.contains("crashed")) << run.done["crashed"];
  std::printf("the web view opened %d channel connections\n", run.done["opened"].get<int>());
  ASSERT_TRUE(run.done["failure"].is_object()) << run.done.dump();
  EXPECT_EQ(run.done["failure"]["kind"], "channel_unavailable");
  EXPECT_EQ(run.done["failure"]["atLimit"], true) << run.done.dump();
  EXPECT_EQ(run.done["failure"]["open"], run.done["opened"]);
  EXPECT_EQ(run.done["after"], Json::parse(R"({"ok": true})")) << run.done.dump();
}

// A connection the back end's port refuses every time: the channel hears it after the tries.
TEST(ShellChannels, AChannelWhoseConnectionNeverOpensHearsWhy) {
  ShellRun run;
  ChannelPtr held;
  run.on("frames", [&](CommandCall& c) {
    held = run.app->shell->channel(channel_of(c.args["ch"]));
    held->send_bytes(std::vector<std::uint8_t>{1});
    c.reply->resolve(nullptr);
  });
  std::string script = std::string(kRefuseFirstConnects) + R"(
    const ch = new P.Channel();
    const heard = new Promise((r) => {
      ch.onbytes = () => r({ ok: true });
      ch.onfailed = (e) => r({ kind: e.kind, atLimit: e.atLimit, tries: e.tries });
    });
    await P.invoke('frames', { ch });
    await P.invoke('done', { heard: await heard, connects });
  )";
  script.replace(script.find("REFUSED"), 7, "1000");
  run.page(script);
  ASSERT_EQ(run.run(), 0);
  ASSERT_FALSE(run.done.contains("crashed")) << run.done["crashed"];
  EXPECT_EQ(run.done["heard"], Json::parse(R"({"kind": "channel_unavailable", "atLimit": false,
                                               "tries": 8})"));
  EXPECT_EQ(run.done["connects"], 8);
}

}  // namespace
}  // namespace pallwyn::shell::test
