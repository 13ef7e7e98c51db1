// The byte channels' WebSocket: the handshake's checks, the frame format, and the server
// against a raw socket client (no browser needed to see who is turned away).
#include "shell/byte_socket.hpp"

#include <gtest/gtest.h>

#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/read_until.hpp>
#include <asio/write.hpp>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/websocket.hpp"

namespace pallwyn::shell {
namespace {

namespace ws = websocket;
using asio::ip::tcp;

constexpr std::string_view kToken = "0123456789abcdef0123456789abcdef";
constexpr std::string_view kKey = "dGhlIHNhbXBsZSBub25jZQ==";

std::string request(std::string_view target, std::string_view origin = "app://localhost",
                    std::string_view extra = "") {
  std::string r = "GET " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  r += "Upgrade: websocket\r\nConnection: keep-alive, Upgrade\r\n";
  r += "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: " + std::string(kKey) + "\r\n";
  if (!origin.empty()) r += "Origin: " + std::string(origin) + "\r\n";
  r += std::string(extra) + "\r\n";
  return r;
}

TEST(ByteSocketHandshake, AcceptKeyOfTheStandardsExample) {
  EXPECT_EQ(ws::accept_key(kKey), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

TEST(ByteSocketHandshake, OnlyTheMainPageWithTheTokenIsLetIn) {
  const std::string good = "/" + std::string(kToken) + "/7/3";
  const auto ok = ws::read_upgrade(request(good), kToken, "app://localhost");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->generation, 7u);
  EXPECT_EQ(ok->channel, 3u);
  EXPECT_EQ(ok->key, kKey);

  // The good request with one piece of it replaced.
  const auto good_with = [&](std::string_view from, std::string_view to) {
    auto r = request(good);
    r.replace(r.find(from), from.size(), to);
    return r;
  };
  const std::string other_token(kToken.size(), 'f');
  const struct {
    const char* what;
    std::string head;
  } refused[] = {
      {"another token", request("/" + other_token + "/7/3")},
      {"a token prefix", request("/" + std::string(kToken.substr(0, 8)) + "/7/3")},
      {"no token", request("//7/3")},
      {"a web page's origin", request(good, "http://127.0.0.1:8000")},
      {"a child view's origin", request(good, "null")},
      {"no origin", request(good, "")},
      {"origin with a suffix", request(good, "app://localhost.evil")},
      {"extra path", request(good + "/9")},
      {"query", request(good + "?x=1")},
      {"channel not a number", request("/" + std::string(kToken) + "/7/3a")},
      {"channel past 32 bits", request("/" + std::string(kToken) + "/7/4294967296")},
      {"negative generation", request("/" + std::string(kToken) + "/-7/3")},
      {"traversal", request("/" + std::string(kToken) + "/../3")},
      {"POST", "POST" + request(good).substr(3)},
      {"HTTP/1.0", good_with("HTTP/1.1", "HTTP/1.0")},
      {"no upgrade header", good_with("Upgrade: websocket\r\n", "")},
      {"version 8", good_with("Version: 13", "Version: 8")},
      {"short key", good_with(kKey, "abc=")},
      {"header without colon", request(good, "app://localhost", "Garbage\r\n")},
      {"head cut short", request(good).substr(0, 40)},
  };
  for (const auto& c : refused) {
    EXPECT_FALSE(ws::read_upgrade(c.head, kToken, "app://localhost")) << c.what;
  }
  // An empty token is never a match, not even for an empty path segment.
  EXPECT_FALSE(ws::read_upgrade(request("//7/3"), "", "app://localhost"));
}

TEST(ByteSocketHandshake, TheCallConnectionHasAPathOfItsOwn) {
  const std::string token(kToken);
  const auto calls = ws::read_upgrade(request("/" + token + "/calls"), kToken, "app://localhost");
  ASSERT_TRUE(calls);
  EXPECT_TRUE(calls->calls);
  const auto channel = ws::read_upgrade(request("/" + token + "/7/3"), kToken, "app://localhost");
  ASSERT_TRUE(channel);
  EXPECT_FALSE(channel->calls);
  for (const std::string& target :
       {"/" + token + "/calls/1", "/" + token + "/call", "/" + token + "/Calls",
        "/" + token + "/calls?x", "/" + std::string(kToken.size(), 'f') + "/calls",
        std::string("//calls")}) {
    EXPECT_FALSE(ws::read_upgrade(request(target), kToken, "app://localhost")) << target;
  }
  EXPECT_FALSE(
      ws::read_upgrade(request("/" + token + "/calls", "null"), kToken, "app://localhost"));
}

// The call connection's reader takes whole, masked text frames up to the call limit, with the
// length in its shortest form, and the control frames a channel takes; anything else fails it.
TEST(ByteSocketFrames, CallFramesAreWholeMaskedTextsWithinTheLimit) {
  using V = std::vector<std::uint8_t>;
  const std::uint64_t limit = ws::kMaxCallBytes;
  const struct {
    const char* what;
    std::uint8_t b0, b1;
    V extended;
    std::optional<std::uint64_t> length;
  } cases[] = {
      {"empty text", 0x81, 0x80, {}, 0},
      {"short text", 0x81, 0x80 | 125, {}, 125},
      {"16-bit length", 0x81, 0x80 | 126, {0x00, 0x7e}, 126},
      {"64-bit length", 0x81, 0x80 | 127, {0, 0, 0, 0, 0, 1, 0, 0}, 65536},
      {"at the limit", 0x81, 0x80 | 127, {0, 0, 0, 0, 0x04, 0, 0, 0}, limit},
      {"a ping", 0x89, 0x80, {}, 0},
      {"a close", 0x88, 0x82, {}, 2},
      {"past the limit", 0x81, 0x80 | 127, {0, 0, 0, 0, 0x04, 0, 0, 1}, std::nullopt},
      {"top bit set", 0x81, 0x80 | 127, {0x80, 0, 0, 0, 0, 0, 0, 0}, std::nullopt},
      {"2^64 - 1", 0x81, 0x80 | 127, V(8, 0xff), std::nullopt},
      {"16-bit form of a short length", 0x81, 0x80 | 126, {0x00, 0x05}, std::nullopt},
      {"64-bit form of a 16-bit length",
       0x81,
       0x80 | 127,
       {0, 0, 0, 0, 0, 0, 0xff, 0xff},
       std::nullopt},
      {"extended bytes missing", 0x81, 0x80 | 126, {0x01}, std::nullopt},
      {"extended bytes where none belong", 0x81, 0x85, {0x00, 0x05}, std::nullopt},
      {"unmasked", 0x81, 0x05, {}, std::nullopt},
      {"a first fragment", 0x01, 0x85, {}, std::nullopt},
      {"a continuation", 0x80, 0x85, {}, std::nullopt},
      {"binary", 0x82, 0x85, {}, std::nullopt},
      {"RSV1", 0xC1, 0x85, {}, std::nullopt},
      {"RSV3", 0x91, 0x85, {}, std::nullopt},
      {"reserved data opcode", 0x83, 0x85, {}, std::nullopt},
      {"reserved control opcode", 0x8B, 0x80, {}, std::nullopt},
      {"a long ping", 0x89, 0x80 | 126, {0x00, 0x7e}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ws::call_frame_length(ws::client_head({c.b0, c.b1}), c.extended), c.length) << c.what;
  }
}

TEST(ByteSocketFrames, LengthTakesTheShortestForm) {
  const struct {
    std::uint64_t length;
    std::vector<std::uint8_t> head;
  } cases[] = {
      {0, {0x82, 0}},
      {125, {0x82, 125}},
      {126, {0x82, 126, 0, 126}},
      {65535, {0x82, 126, 0xff, 0xff}},
      {65536, {0x82, 127, 0, 0, 0, 0, 0, 1, 0, 0}},
      {8u << 20, {0x82, 127, 0, 0, 0, 0, 0, 0x80, 0, 0}},
      {std::uint64_t{1} << 32, {0x82, 127, 0, 0, 0, 1, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    const auto head = ws::frame_head(ws::Opcode::Binary, c.length);
    EXPECT_EQ(std::vector<std::uint8_t>(head.view().begin(), head.view().end()), c.head)
        << c.length;
  }
  EXPECT_EQ(ws::frame_head(ws::Opcode::Close, 2).bytes[0], 0x88);
}

// What the page may send: masked, final, short ping, pong and close frames without extension
// bits. Reserved opcodes, data frames and set RSV bits fail the connection.
TEST(ByteSocketFrames, OnlyPlainMaskedControlFramesAreTaken) {
  const struct {
    std::uint8_t b0, b1;
    bool taken;
  } cases[] = {
      {0x89, 0x80, true},  {0x8A, 0x85, true},  {0x88, 0x82, true},  {0x88, 0xFD, true},
      {0x88, 0x02, false},  // unmasked
      {0x09, 0x80, false},  // not final
      {0x88, 0xFE, false},  // a control frame longer than 125 bytes
      {0x81, 0x80, false}, {0x82, 0x80, false}, {0x80, 0x80, false},  // data frames
      {0x83, 0x80, false}, {0x87, 0x80, false}, {0x8B, 0x80, false}, {0x8F, 0x80, false},
      {0xC9, 0x80, false}, {0xA9, 0x80, false}, {0x99, 0x80, false}, {0xF8, 0x80, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ws::accepted_client_head(ws::client_head({c.b0, c.b1})), c.taken)
        << std::hex << int(c.b0) << " " << int(c.b1);
  }
}

TEST(ByteSocketFrames, CloseBodiesThatAreNotAStatusAndUtf8FailTheConnection) {
  using V = std::vector<std::uint8_t>;
  const struct {
    V payload;
    bool valid;
  } cases[] = {
      {{}, true},
      {{0x03, 0xE8}, true},               // 1000
      {{0x03, 0xE8, 'o', 'k'}, true},     // with a reason
      {{0x0F, 0xA0}, true},               // 4000, for applications
      {{0x03}, false},                    // one byte
      {{0x03, 0xED}, false},              // 1005 is never sent
      {{0x03, 0xEE}, false},              // 1006 neither
      {{0x03, 0xE7}, false},              // 999
      {{0x07, 0xD0}, false},              // 2000, reserved
      {{0x13, 0x88}, false},              // 5000
      {{0x03, 0xE8, 0xC3, 0x28}, false},  // a reason that is not UTF-8
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ws::valid_close_payload(c.payload), c.valid) << ::testing::PrintToString(c.payload);
  }
}

// A raw client of the real server, with the messages it was handed.
class Server {
 public:
  // With `calls`, call connections are served and their messages kept.
  explicit Server(bool calls = false) {
    ByteSocket::CallSink sink;
    if (calls) {
      sink = [this](std::shared_ptr<ByteSocket> socket, std::unique_ptr<WipedBuffer> text) {
        std::lock_guard lock(mutex_);
        calls_.emplace_back(text->text().data(), text->text().size());
        caller_ = std::move(socket);
        cv_.notify_all();
      };
    }
    auto started = ByteSocketServer::start(
        [this](std::uint32_t generation, std::uint32_t channel,
               std::shared_ptr<ByteSocket> socket) {
          std::lock_guard lock(mutex_);
          opened_.push_back({generation, channel, std::move(socket)});
          cv_.notify_all();
        },
        std::move(sink));
    EXPECT_TRUE(started);
    if (started) server_ = std::move(*started);
  }
  ~Server() {
    std::lock_guard lock(mutex_);
    opened_.clear();
    caller_.reset();
  }
  // The calls received once there are `count` of them (fewer after a few seconds), and the
  // connection of the last.
  std::pair<std::vector<std::string>, std::shared_ptr<ByteSocket>> wait_calls(std::size_t count) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, std::chrono::seconds(5), [&] { return calls_.size() >= count; });
    return {calls_, caller_};
  }
  std::string token() const {
    const std::string url = server_->base_url();  // ws://127.0.0.1:<port>/<token>/
    const auto end = url.size() - 1;
    return url.substr(url.rfind('/', end - 1) + 1, end - url.rfind('/', end - 1) - 1);
  }
  std::shared_ptr<ByteSocket> wait_opened() {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, std::chrono::seconds(5), [&] { return !opened_.empty(); });
    return opened_.empty() ? nullptr : opened_.back().socket;
  }
  std::size_t opened() {
    std::lock_guard lock(mutex_);
    return opened_.size();
  }

  tcp::socket connect(asio::io_context& io) {
    tcp::socket s(io);
    s.connect(tcp::endpoint(asio::ip::address_v4::loopback(), server_->port()));
    return s;
  }

 private:
  struct Opened {
    std::uint32_t generation, channel;
    std::shared_ptr<ByteSocket> socket;
  };
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Opened> opened_;
  std::vector<std::string> calls_;
  std::shared_ptr<ByteSocket> caller_;
  std::unique_ptr<ByteSocketServer> server_;
};

std::string read_head(tcp::socket& s) {
  std::string head;
  std::error_code ec;
  asio::read_until(s, asio::dynamic_buffer(head), "\r\n\r\n", ec);
  return head;
}

// One server frame: opcode and payload.
std::pair<int, std::vector<std::uint8_t>> read_frame(tcp::socket& s) {
  std::uint8_t two[2];
  asio::read(s, asio::buffer(two));
  std::uint64_t length = two[1] & 0x7f;
  if (length == 126 || length == 127) {
    std::uint8_t ext[8];
    const std::size_t n = length == 126 ? 2 : 8;
    asio::read(s, asio::buffer(ext, n));
    length = 0;
    for (std::size_t i = 0; i < n; ++i) length = length << 8 | ext[i];
  }
  std::vector<std::uint8_t> payload(length);
  asio::read(s, asio::buffer(payload));
  return {two[0] & 0x0f, payload};
}

void write_client_frame(tcp::socket& s, ws::Opcode opcode, std::vector<std::uint8_t> payload) {
  const std::array<std::uint8_t, 4> mask{0x11, 0x22, 0x33, 0x44};
  std::vector<std::uint8_t> frame{static_cast<std::uint8_t>(0x80 | static_cast<int>(opcode)),
                                  static_cast<std::uint8_t>(0x80 | payload.size())};
  frame.insert(frame.end(), mask.begin(), mask.end());
  ws::unmask(payload, mask);
  frame.insert(frame.end(), payload.begin(), payload.end());
  asio::write(s, asio::buffer(frame));
}

BytesPtr bytes_of(std::size_t size, std::uint8_t seed) {
  std::vector<std::uint8_t> v(size);
  for (std::size_t i = 0; i < size; ++i) v[i] = static_cast<std::uint8_t>(seed + i * 7);
  return BytesPtr(g_bytes_new(v.data(), v.size()));
}

TEST(ByteSocketServerPeer, StrangersAreTurnedAwayBeforeTheyReachAChannel) {
  Server server;
  asio::io_context io;
  const std::string good = "/" + server.token() + "/1/1";
  for (const std::string& head :
       {request("/" + std::string(kToken) + "/1/1"), request(good, "http://127.0.0.1"),
        std::string("GET / HTTP/1.1\r\n\r\n"), request(good) + "early frame bytes"}) {
    auto s = server.connect(io);
    asio::write(s, asio::buffer(head));
    EXPECT_TRUE(read_head(s).starts_with("HTTP/1.1 403 ")) << head;
  }
  {
    // A head that never ends is cut off at its size limit.
    auto s = server.connect(io);
    std::error_code ec;
    asio::write(s, asio::buffer("GET /" + std::string(9000, 'a')), ec);
    EXPECT_FALSE(read_head(s).starts_with("HTTP/1.1 101"));
  }
  EXPECT_EQ(server.opened(), 0u);
}

TEST(ByteSocketServerPeer, MessagesArriveWholeInOrderAndTheCloseIsAnswered) {
  Server server;
  asio::io_context io;
  auto s = server.connect(io);
  asio::write(s, asio::buffer(request("/" + server.token() + "/4/9")));
  const auto head = read_head(s);
  ASSERT_TRUE(head.starts_with("HTTP/1.1 101 ")) << head;
  EXPECT_NE(head.find("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"), std::string::npos);
  auto socket = server.wait_opened();
  ASSERT_TRUE(socket);

  const std::vector<std::size_t> sizes = {0, 1, 125, 126, 65535, 65536, 3u << 20};
  std::vector<std::vector<std::uint8_t>> sent;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    auto b = bytes_of(sizes[i], static_cast<std::uint8_t>(i));
    gsize n = 0;
    const auto* p = static_cast<const std::uint8_t*>(g_bytes_get_data(b.get(), &n));
    sent.emplace_back(p, p + n);
    ASSERT_TRUE(socket->push(b));
  }
  for (const auto& expected : sent) {
    const auto [opcode, payload] = read_frame(s);
    EXPECT_EQ(opcode, 2);
    EXPECT_EQ(payload, expected);
  }
  write_client_frame(s, ws::Opcode::Ping, {'h', 'i'});
  EXPECT_EQ(read_frame(s), (std::pair<int, std::vector<std::uint8_t>>{10, {'h', 'i'}}));

  write_client_frame(s, ws::Opcode::Close, {0x03, 0xe9});
  EXPECT_EQ(read_frame(s), (std::pair<int, std::vector<std::uint8_t>>{8, {0x03, 0xe9}}));
  std::uint8_t more = 0;
  std::error_code ec;
  asio::read(s, asio::buffer(&more, 1), ec);
  EXPECT_EQ(ec, asio::error::eof);
  // A closed connection refuses messages, which stay with the sender.
  auto late = bytes_of(4, 1);
  for (int i = 0; i < 100 && socket->push(late); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(socket->push(late));
  EXPECT_TRUE(late);
}

// Small messages pushed while the page reads nothing: the first are written by the pushing
// thread until the kernel takes no more, the last of those only in part; the rest of it and
// the ones after wait in the queue. Read later, every message comes out whole and in order.
TEST(ByteSocketServerPeer, MessagesWrittenByTheSenderAndByTheQueueStayWholeAndInOrder) {
  Server server;
  asio::io_context io;
  auto s = server.connect(io);
  asio::write(s, asio::buffer(request("/" + server.token() + "/1/5")));
  ASSERT_TRUE(read_head(s).starts_with("HTTP/1.1 101 "));
  auto socket = server.wait_opened();
  ASSERT_TRUE(socket);
  constexpr int kMessages = 2000;
  constexpr std::size_t kSize = 10007;  // 20 MB: the kernel's room ends inside one of them
  static_assert(kSize <= ByteSocket::kDirectBytes);
  for (int i = 0; i < kMessages; ++i) {
    auto b = bytes_of(kSize, static_cast<std::uint8_t>(i));
    ASSERT_TRUE(socket->push(b));
  }
  EXPECT_GT(socket->queued_bytes(), 0u);
  for (int i = 0; i < kMessages; ++i) {
    const auto [opcode, payload] = read_frame(s);
    ASSERT_EQ(opcode, 2) << i;
    const auto expected = bytes_of(kSize, static_cast<std::uint8_t>(i));
    gsize n = 0;
    const auto* p = static_cast<const std::uint8_t*>(g_bytes_get_data(expected.get(), &n));
    ASSERT_EQ(payload, std::vector<std::uint8_t>(p, p + n)) << i;
  }
}

// A masked client frame with any first byte and length field, for frames a page never sends.
std::vector<std::uint8_t> raw_client_frame(std::uint8_t b0, std::uint64_t length,
                                           const std::vector<std::uint8_t>& payload) {
  std::vector<std::uint8_t> frame{b0};
  if (length < 126) {
    frame.push_back(static_cast<std::uint8_t>(0x80 | length));
  } else if (length <= 0xffff) {
    frame.insert(frame.end(), {0x80 | 126, static_cast<std::uint8_t>(length >> 8),
                               static_cast<std::uint8_t>(length)});
  } else {
    frame.push_back(0x80 | 127);
    for (int i = 7; i >= 0; --i) frame.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
  }
  const std::array<std::uint8_t, 4> mask{0x5a, 0x01, 0xc3, 0x7e};
  frame.insert(frame.end(), mask.begin(), mask.end());
  for (std::size_t i = 0; i < payload.size(); ++i) frame.push_back(payload[i] ^ mask[i % 4]);
  return frame;
}

std::vector<std::uint8_t> text_bytes(std::string_view text) { return {text.begin(), text.end()}; }

tcp::socket open_calls(Server& server, asio::io_context& io) {
  auto s = server.connect(io);
  asio::write(s, asio::buffer(request("/" + server.token() + "/calls")));
  EXPECT_TRUE(read_head(s).starts_with("HTTP/1.1 101 "));
  return s;
}

// Whether the server ended the connection (after whatever it still had to send).
bool ended(tcp::socket& s) {
  std::error_code ec;
  std::array<std::uint8_t, 256> sink{};
  for (;;) {
    s.read_some(asio::buffer(sink), ec);
    if (ec) return ec == asio::error::eof || ec == asio::error::connection_reset;
  }
}

TEST(ByteSocketServerPeer, CallsArriveWholeAndAnswersGoBackAsText) {
  Server server(true);
  asio::io_context io;
  auto s = open_calls(server, io);
  const std::string big(70000, 'x');
  for (const std::string& text : {std::string("{\"id\":1}"), std::string(200, 'y'), big})
    asio::write(s, asio::buffer(raw_client_frame(0x81, text.size(), text_bytes(text))));
  write_client_frame(s, ws::Opcode::Ping, {'p'});
  EXPECT_EQ(read_frame(s), (std::pair<int, std::vector<std::uint8_t>>{10, {'p'}}));
  auto [calls, caller] = server.wait_calls(3);
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0], "{\"id\":1}");
  EXPECT_EQ(calls[1], std::string(200, 'y'));
  EXPECT_EQ(calls[2], big);
  ASSERT_TRUE(caller);
  const std::string answer = "1 rnull";
  BytesPtr bytes(g_bytes_new(answer.data(), answer.size()));
  ASSERT_TRUE(caller->push(bytes, ws::Opcode::Text));
  EXPECT_EQ(read_frame(s), (std::pair<int, std::vector<std::uint8_t>>{1, text_bytes(answer)}));
  // A byte channel's connection takes no calls.
  EXPECT_EQ(server.opened(), 0u);
}

TEST(ByteSocketServerPeer, HostileCallFramesEndTheConnectionUnread) {
  const struct {
    const char* what;
    std::vector<std::uint8_t> frame;
  } cases[] = {
      {"binary", raw_client_frame(0x82, 2, {'{', '}'})},
      {"a fragment", raw_client_frame(0x01, 2, {'{', '}'})},
      {"a continuation", raw_client_frame(0x80, 2, {'{', '}'})},
      {"RSV bits", raw_client_frame(0xC1, 2, {'{', '}'})},
      // Announced only: the body is never sent, and never waited for.
      {"past the limit", raw_client_frame(0x81, ws::kMaxCallBytes + 1, {})},
      {"2^63 bytes", raw_client_frame(0x81, std::uint64_t{1} << 63, {})},
      {"unmasked", {0x81, 0x02, '{', '}'}},
  };
  Server server(true);
  asio::io_context io;
  for (const auto& c : cases) {
    auto s = open_calls(server, io);
    asio::write(s, asio::buffer(c.frame));
    EXPECT_TRUE(ended(s)) << c.what;
  }
  EXPECT_TRUE(server.wait_calls(0).first.empty());
}

TEST(ByteSocketServerPeer, WithoutACallSinkTheCallPathIsRefused) {
  Server server;
  asio::io_context io;
  auto s = server.connect(io);
  asio::write(s, asio::buffer(request("/" + server.token() + "/calls")));
  EXPECT_TRUE(read_head(s).starts_with("HTTP/1.1 403 "));
}

TEST(ByteSocketServerPeer, FinishSendsWhatIsQueuedThenCloses) {
  Server server;
  asio::io_context io;
  auto s = server.connect(io);
  asio::write(s, asio::buffer(request("/" + server.token() + "/1/2")));
  ASSERT_TRUE(read_head(s).starts_with("HTTP/1.1 101 "));
  auto socket = server.wait_opened();
  ASSERT_TRUE(socket);
  auto a = bytes_of(70000, 3);
  ASSERT_TRUE(socket->push(a));
  socket->finish();
  auto refused = bytes_of(1, 1);
  EXPECT_FALSE(socket->push(refused));
  EXPECT_EQ(read_frame(s).second.size(), 70000u);
  EXPECT_EQ(read_frame(s), (std::pair<int, std::vector<std::uint8_t>>{8, {0x03, 0xe8}}));
  // A page that sends data frames is cut off.
  auto t = server.connect(io);
  asio::write(t, asio::buffer(request("/" + server.token() + "/1/3")));
  ASSERT_TRUE(read_head(t).starts_with("HTTP/1.1 101 "));
  write_client_frame(t, ws::Opcode::Binary, {1, 2, 3});
  std::uint8_t byte = 0;
  std::error_code ec;
  asio::read(t, asio::buffer(&byte, 1), ec);
  EXPECT_TRUE(ec);
}

TEST(ByteSocketServerPeer, APageThatStopsReadingCostsABoundedQueue) {
  Server server;
  asio::io_context io;
  auto s = server.connect(io);
  asio::write(s, asio::buffer(request("/" + server.token() + "/1/4")));
  ASSERT_TRUE(read_head(s).starts_with("HTTP/1.1 101 "));
  auto socket = server.wait_opened();
  ASSERT_TRUE(socket);
  // One 8 MiB body shared by every message: 600 MiB pushed, none of it read.
  BytesPtr frame = bytes_of(8u << 20, 5);
  for (int i = 0; i < 75; ++i) {
    BytesPtr m(g_bytes_ref(frame.get()));
    ASSERT_TRUE(socket->push(m));
  }
  EXPECT_LE(socket->queued_bytes(), ByteSocket::kMaxQueuedBytes);
  EXPECT_GE(socket->queued_bytes(), ByteSocket::kMaxQueuedBytes - (72u << 20));
  // Reading again: the frames come out whole and in order, the first ones first.
  EXPECT_EQ(read_frame(s).second.size(), 8u << 20);
}

}  // namespace
}  // namespace pallwyn::shell
