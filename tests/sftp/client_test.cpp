// Our SFTP client against a small in-process responder over a socket pair. The responder
// answers each batch of requests it reads in reverse order and caps READ replies, so the
// client must match replies by id and re-ask after short reads.
#include "sftp/client.hpp"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/local/connect_pair.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/read.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>
#include <asio/write.hpp>
#include <deque>
#include <map>
#include <optional>
#include <thread>

namespace pallwyn::sftp {
namespace {

using Socket = asio::local::stream_protocol::socket;

class SocketStream final : public Stream {
 public:
  explicit SocketStream(Socket s) : socket_(std::move(s)) {}
  asio::awaitable<Result<std::size_t>> read_some(std::span<std::uint8_t> buf) override {
    std::error_code ec;
    const auto n = co_await socket_.async_read_some(asio::buffer(buf.data(), buf.size()),
                                                    asio::redirect_error(asio::use_awaitable, ec));
    if (ec == asio::error::eof) co_return std::size_t{0};
    if (ec) co_return fail(AppError::io(ec));
    co_return n;
  }
  asio::awaitable<VoidResult> write_all(std::span<const std::uint8_t> data) override {
    std::error_code ec;
    co_await asio::async_write(socket_, asio::buffer(data.data(), data.size()),
                               asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return fail(AppError::io(ec));
    co_return VoidResult{};
  }
  asio::awaitable<void> close() override {
    std::error_code ec;
    socket_.shutdown(Socket::shutdown_both, ec);
    socket_.close(ec);
    co_return;
  }

 private:
  Socket socket_;
};

struct Responder {
  std::string file;            // the one file, served for any path
  std::uint32_t read_cap = 0;  // 0: no cap
  std::map<std::uint64_t, std::string> written;
  bool offer_limits = false;
  std::size_t batches = 0;
  // With `hold` set, READ and WRITE requests wait until that many are outstanding (or the
  // newest reaches the end of the file, `file` for reads, `write_total` for writes); then the
  // oldest is answered, and the next only after another request came in.
  std::size_t hold = 0;
  std::uint64_t write_total = 0;
  std::size_t max_outstanding = 0;

  std::vector<std::uint8_t> answer(std::span<const std::uint8_t> packet) {
    PacketReader r(packet);
    const auto type = r.u8();
    if (type == kInit) {
      PacketWriter v(kVersion);
      v.u32(3);
      if (offer_limits) v.str("limits@openssh.com").str("1");
      return std::move(v).finish();
    }
    const auto id = r.u32();
    auto status = [id](std::uint32_t code) {
      PacketWriter s(kStatus);
      s.u32(id).u32(code).str("").str("");
      return std::move(s).finish();
    };
    switch (type) {
      case kOpen: {
        PacketWriter h(kHandle);
        h.u32(id).str("H");
        return std::move(h).finish();
      }
      case kStat: {
        PacketWriter a(kAttrs);
        Attrs attrs;
        attrs.size = file.size();
        a.u32(id).attrs(attrs);
        return std::move(a).finish();
      }
      case kRead: {
        (void)r.str();
        const auto offset = r.u64();
        auto len = r.u32();
        if (offset >= file.size()) return status(kEof);
        if (read_cap && len > read_cap) len = read_cap;
        const auto n = std::min<std::uint64_t>(len, file.size() - offset);
        PacketWriter d(kData);
        d.u32(id).str(std::string_view(file).substr(offset, n));
        return std::move(d).finish();
      }
      case kWrite: {
        (void)r.str();
        const auto offset = r.u64();
        written[offset] = r.str();
        return status(kOk);
      }
      case kExtended: {
        PacketWriter x(kExtendedReply);
        x.u32(id).u64(34000).u64(7000).u64(5000).u64(0);
        return std::move(x).finish();
      }
      default:
        return status(kOk);
    }
  }

  struct Held {
    std::vector<std::uint8_t> reply;
    bool at_end;
  };
  std::deque<Held> deferred;

  // Whether a request is held back, and if so whether it reaches the end of the transfer.
  std::optional<bool> held_until(std::span<const std::uint8_t> packet) const {
    if (hold == 0) return std::nullopt;
    PacketReader r(packet);
    const auto type = r.u8();
    if (type != kRead && type != kWrite) return std::nullopt;
    (void)r.u32();
    (void)r.str();
    const auto offset = r.u64();
    if (type == kRead) return offset + r.u32() >= file.size();
    return offset + r.bytes_view().size() >= write_total;
  }

  asio::awaitable<void> serve(Socket socket) {
    std::vector<std::uint8_t> buffered;
    std::vector<std::uint8_t> chunk(64 * 1024);
    for (;;) {
      std::error_code ec;
      const auto n = co_await socket.async_read_some(asio::buffer(chunk),
                                                     asio::redirect_error(asio::use_awaitable, ec));
      if (ec) co_return;
      buffered.insert(buffered.end(), chunk.begin(), chunk.begin() + static_cast<long>(n));
      std::vector<std::vector<std::uint8_t>> replies;
      std::size_t pos = 0;
      while (buffered.size() - pos >= 4) {
        const std::span<const std::uint8_t> all(buffered);
        PacketReader len(all.subspan(pos, 4));
        const auto l = len.u32();
        if (buffered.size() - pos - 4 < l) break;
        const auto packet = all.subspan(pos + 4, l);
        if (auto end = held_until(packet)) {
          deferred.push_back({answer(packet), *end});
        } else {
          replies.push_back(answer(packet));
        }
        pos += 4 + l;
      }
      max_outstanding = std::max(max_outstanding, deferred.size());
      while (!deferred.empty() && (deferred.size() >= hold || deferred.back().at_end)) {
        co_await asio::async_write(socket, asio::buffer(deferred.front().reply),
                                   asio::redirect_error(asio::use_awaitable, ec));
        if (ec) co_return;
        deferred.pop_front();
      }
      buffered.erase(buffered.begin(), buffered.begin() + static_cast<long>(pos));
      if (replies.size() > 1) ++batches;
      for (auto it = replies.rbegin(); it != replies.rend(); ++it) {
        co_await asio::async_write(socket, asio::buffer(*it),
                                   asio::redirect_error(asio::use_awaitable, ec));
        if (ec) co_return;
      }
    }
  }
};

class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (std::size_t i = 0; i < 300'001; ++i)
      responder_.file += static_cast<char>((i * 7 + i / 251) & 0xFF);
  }
  ~ClientTest() override {
    io_.stop();
    if (thread_.joinable()) thread_.join();
  }
  ClientPtr start(ClientOptions options = {}) {
    Socket a(io_), b(io_);
    asio::local::connect_pair(a, b);
    asio::co_spawn(io_, responder_.serve(std::move(b)), asio::detached);
    thread_ = std::thread([this] { io_.run(); });
    auto stream = std::make_shared<SocketStream>(std::move(a));
    auto c = run(SftpClient::start(io_.get_executor(), stream, options));
    EXPECT_TRUE(c) << display_app_error(c.error());
    return c ? *c : nullptr;
  }
  template <class T>
  T run(asio::awaitable<T> task) {
    return asio::co_spawn(io_, std::move(task), asio::use_future).get();
  }

  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_{io_.get_executor()};
  std::thread thread_;
  Responder responder_;
};

// The whole of "/f" (at most `size` bytes), read `block` bytes at a time.
asio::awaitable<Result<std::string>> read_whole(ClientPtr client, std::size_t block,
                                                std::uint64_t size = 300'001) {
  auto handle = co_await client->open("/f", kOpenRead);
  if (!handle) co_return fail(handle.error());
  FileReader reader(client, *handle, size);
  std::string out;
  std::vector<std::uint8_t> buf(block);
  for (;;) {
    auto n = co_await reader.read(buf);
    if (!n) co_return fail(n.error());
    if (*n == 0) break;
    out.append(reinterpret_cast<const char*>(buf.data()), *n);
  }
  (void)co_await (*handle)->close();
  co_return out;
}

TEST_F(ClientTest, PipelinedReadsComeBackInOrderDespiteReversedAndShortReplies) {
  responder_.read_cap = 10'000;
  auto client = start();
  ASSERT_TRUE(client);
  for (std::size_t block : {std::size_t{131072}, std::size_t{4096}, std::size_t{1}}) {
    if (block == 1) responder_.file.resize(5000);
    auto got = run(read_whole(client, block));
    ASSERT_TRUE(got) << display_app_error(got.error());
    EXPECT_EQ(*got, responder_.file) << block;
  }
  EXPECT_GT(responder_.batches, 0u);  // several requests were in flight at once
}

// The responder is hand-written rather than a real server because the point is counting how
// many requests are outstanding at once, which no server reports. It holds every READ and WRITE
// until the client's whole window is out, then answers one at a time: a client that fell back to
// one request at a time, or refilled its window only in rounds, stalls there and fails by its
// request time-out instead of finishing.
TEST_F(ClientTest, ReadsAndWritesKeepTheirWholeWindowInFlight) {
  responder_.file.clear();
  for (std::size_t i = 0; i < 8 * 1024 * 1024 + 777; ++i)
    responder_.file += static_cast<char>((i * 13 + i / 509) & 0xFF);
  responder_.write_total = responder_.file.size();
  auto client = start({.request_timeout = std::chrono::seconds(20)});
  ASSERT_TRUE(client);
  const auto depth = client->pipeline_depth(client->max_read());
  EXPECT_GE(depth, 16u);
  responder_.hold = depth;

  auto got = run(read_whole(client, 100'000, responder_.file.size()));
  ASSERT_TRUE(got) << display_app_error(got.error());
  EXPECT_TRUE(*got == responder_.file);
  EXPECT_EQ(responder_.max_outstanding, depth);

  responder_.max_outstanding = 0;
  auto write_all = [](ClientPtr c, std::string data) -> asio::awaitable<VoidResult> {
    auto handle = co_await c->open("/w", kOpenWrite | kOpenCreate | kOpenTruncate);
    if (!handle) co_return fail(handle.error());
    FileWriter writer(c, *handle);
    auto w = co_await writer.write(
        std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
    if (!w) co_return w;
    if (auto f = co_await writer.flush(); !f) co_return f;
    co_return co_await (*handle)->close();
  };
  auto wrote = run(write_all(client, responder_.file));
  ASSERT_TRUE(wrote) << display_app_error(wrote.error());
  EXPECT_EQ(responder_.max_outstanding, client->pipeline_depth(client->max_write()));
  std::string joined;
  for (const auto& [offset, piece] : responder_.written) joined += piece;
  EXPECT_TRUE(joined == responder_.file);
}

// The reader hands replies out where it received them: bytes a caller still holds are never
// written over by later replies, and a reply larger than the reader's blocks arrives whole.
TEST_F(ClientTest, RepliesKeptByTheCallerStayAsTheyCameWhileTheReaderGoesOn) {
  responder_.file.clear();
  for (std::size_t i = 0; i < 9 * 1024 * 1024 + 333; ++i)
    responder_.file += static_cast<char>((i * 29 + i / 4093) & 0xFF);
  auto client = start();
  ASSERT_TRUE(client);
  struct Got {
    std::string streamed;
    std::vector<std::uint8_t> whole;
  };
  auto read_all = [](ClientPtr c, std::uint64_t size) -> asio::awaitable<Result<Got>> {
    auto handle = co_await c->open("/f", kOpenRead);
    if (!handle) co_return fail(handle.error());
    FileReader reader(c, *handle, size);
    std::vector<ReplyBytes> kept;
    for (;;) {
      auto part = co_await reader.next(100'000);
      if (!part) co_return fail(part.error());
      if (part->size() == 0) break;
      kept.push_back(std::move(*part));
    }
    // One READ for 3 MiB: its reply is longer than a block of the reader.
    auto big = co_await c->read(**handle, 1000, 3 * 1024 * 1024);
    (void)co_await (*handle)->close();
    if (!big) co_return fail(big.error());
    Got got;
    for (const auto& k : kept)
      got.streamed.append(reinterpret_cast<const char*>(k.data()), k.size());
    if (*big) got.whole = std::move(**big);
    co_return got;
  };
  auto got = run(read_all(client, responder_.file.size()));
  ASSERT_TRUE(got) << display_app_error(got.error());
  EXPECT_TRUE(got->streamed == responder_.file);
  ASSERT_EQ(got->whole.size(), 3u * 1024 * 1024);
  EXPECT_TRUE(std::string(got->whole.begin(), got->whole.end()) ==
              responder_.file.substr(1000, got->whole.size()));
}

TEST_F(ClientTest, LimitsSetRequestSizesAndWritesLandAtTheirOffsets) {
  responder_.offer_limits = true;
  auto client = start();
  ASSERT_TRUE(client);
  EXPECT_EQ(client->max_read(), 7000u);
  EXPECT_EQ(client->max_write(), 5000u);
  auto write = [](ClientPtr c, std::string data) -> asio::awaitable<VoidResult> {
    auto handle = co_await c->open("/w", kOpenWrite | kOpenCreate | kOpenTruncate);
    if (!handle) co_return fail(handle.error());
    FileWriter writer(c, *handle);
    for (std::size_t off = 0; off < data.size(); off += 12'345) {
      const auto piece = std::string_view(data).substr(off, 12'345);
      auto w = co_await writer.write(
          std::span(reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size()));
      if (!w) co_return w;
    }
    if (auto f = co_await writer.flush(); !f) co_return f;
    co_return co_await (*handle)->close();
  };
  ASSERT_TRUE(run(write(client, responder_.file)));
  std::string joined;
  for (const auto& [offset, piece] : responder_.written) {
    ASSERT_EQ(offset, joined.size());
    EXPECT_LE(piece.size(), 5000u);
    joined += piece;
  }
  EXPECT_EQ(joined, responder_.file);
}

TEST_F(ClientTest, RequestsFailOnceTheStreamEnds) {
  auto client = start();
  ASSERT_TRUE(client);
  ASSERT_TRUE(run(client->stat("/x")));
  run(client->close());
  EXPECT_TRUE(client->closed());
  auto after = run(client->stat("/x"));
  ASSERT_FALSE(after);
  EXPECT_TRUE(after.error().is<AppError::Sftp>());
}

}  // namespace
}  // namespace pallwyn::sftp
