#pragma once
// Byte builders, a deflater and a recording sink shared by the VNC suites.
#include <zlib.h>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "lib/pixels.hpp"
#include "vnc/server_parser.hpp"
#include "vnc/session.hpp"

namespace pallwyn::vnc::testing {

// A wait this long means a hang, not a slow machine.
inline constexpr std::chrono::seconds kHangGuard{60};

template <class T>
asio::awaitable<std::optional<T>> as_optional(asio::awaitable<T> task) {
  co_return co_await std::move(task);
}

// Runs `task` on `ex` and waits for it (results need not be default-constructible).
template <class T>
T block_on(asio::any_io_executor ex, asio::awaitable<T> task) {
  auto f = asio::co_spawn(ex, as_optional(std::move(task)), asio::use_future);
  if (f.wait_for(kHangGuard) != std::future_status::ready) {
    std::fprintf(stderr, "hang: task did not finish\n");
    std::abort();
  }
  return std::move(*f.get());
}

// Polls `done` until it holds (or the hang guard runs out): for state that signals nobody.
inline bool eventually(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

struct Bytes : std::vector<std::uint8_t> {
  using std::vector<std::uint8_t>::vector;
  Bytes(std::initializer_list<std::uint8_t> v) : std::vector<std::uint8_t>(v) {}
  Bytes& u8(unsigned v) {
    push_back(static_cast<std::uint8_t>(v));
    return *this;
  }
  Bytes& u16(unsigned v) { return u8(v >> 8).u8(v & 0xFF); }
  Bytes& u32(std::uint32_t v) { return u16(v >> 16).u16(v & 0xFFFF); }
  Bytes& s32(std::int32_t v) { return u32(static_cast<std::uint32_t>(v)); }
  Bytes& rgb(unsigned r, unsigned g, unsigned b) { return u8(r).u8(g).u8(b); }
  Bytes& add(std::span<const std::uint8_t> b) {
    insert(end(), b.begin(), b.end());
    return *this;
  }
  Bytes& text(std::string_view s) {
    insert(end(), s.begin(), s.end());
    return *this;
  }
  // Tight's compact length.
  Bytes& compact(std::size_t n) {
    if (n < 0x80) return u8(static_cast<unsigned>(n));
    if (n < 0x4000) return u8((n & 0x7F) | 0x80).u8(static_cast<unsigned>(n >> 7));
    return u8((n & 0x7F) | 0x80).u8(((n >> 7) & 0x7F) | 0x80).u8(static_cast<unsigned>(n >> 14));
  }
};

// A FramebufferUpdate header for `count` rectangles.
inline Bytes update(unsigned count) { return Bytes{0, 0}.u16(count); }
// A rectangle header.
inline Bytes rect(unsigned x, unsigned y, unsigned w, unsigned h, std::int32_t encoding) {
  return Bytes().u16(x).u16(y).u16(w).u16(h).s32(encoding);
}

// A zlib stream as a server keeps one: each chunk ends with a sync flush.
class Deflater {
 public:
  Deflater() { deflateInit(&z_, Z_BEST_COMPRESSION); }
  ~Deflater() { deflateEnd(&z_); }
  Bytes chunk(std::span<const std::uint8_t> data) {
    Bytes out;
    std::uint8_t buf[65536];
    z_.next_in = const_cast<Bytef*>(data.data());
    z_.avail_in = static_cast<uInt>(data.size());
    do {
      z_.next_out = buf;
      z_.avail_out = sizeof buf;
      deflate(&z_, Z_SYNC_FLUSH);
      out.insert(out.end(), buf, buf + (sizeof buf - z_.avail_out));
    } while (z_.avail_out == 0);
    return out;
  }

 private:
  z_stream z_{};
};

// Offers `bytes` to a parser whole.
inline std::expected<std::vector<VncEventValue>, VncError> parse_whole(ServerMessageParser& p,
                                                                       const Bytes& bytes) {
  std::vector<VncEventValue> out;
  auto taken = p.parse(bytes, out);
  if (!taken) return std::unexpected(taken.error());
  if (*taken != bytes.size()) return std::unexpected(VncError::with_text("left over"));
  return out;
}

// Offers `bytes` one more byte at a time, as a slow network would, keeping what the parser
// did not take.
inline std::expected<std::vector<VncEventValue>, VncError> parse_bytewise(ServerMessageParser& p,
                                                                          const Bytes& bytes) {
  std::vector<VncEventValue> out;
  std::vector<std::uint8_t> held;
  for (const std::uint8_t b : bytes) {
    held.push_back(b);
    if (held.size() < p.wanted()) continue;
    auto taken = p.parse(held, out);
    if (!taken) return std::unexpected(taken.error());
    held.erase(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(*taken));
  }
  if (!held.empty()) return std::unexpected(VncError::with_text("left over"));
  return out;
}

// A rectangle of the picture (B, G, R, unused) as RGBA, opaque; nothing for one outside.
inline std::vector<std::uint8_t> rgba_of(Picture& picture, Rect r) {
  std::vector<std::uint8_t> out;
  auto a = picture.access();
  if (std::uint32_t{r.x} + r.width > a.width() || std::uint32_t{r.y} + r.height > a.height())
    return out;
  out.resize(std::size_t{r.width} * r.height * 4);
  for (std::uint16_t y = 0; y < r.height; ++y)
    swap_red_blue_opaque(a.at(r.x, static_cast<std::uint16_t>(r.y + y)),
                         out.data() + std::size_t{y} * r.width * 4, r.width);
  return out;
}

// The whole picture so.
inline std::vector<std::uint8_t> rgba_of(Picture& picture) {
  const auto [w, h] = picture.size();
  return rgba_of(picture, Rect{0, 0, w, h});
}

// Everything a session hands to its sink, in order.
class RecordingSink : public VncSink {
 public:
  // The session's picture, where painted areas are read from.
  std::shared_ptr<Picture> picture;

  struct Call {
    explicit Call(std::string k, Rect r = {}) : kind(std::move(k)), rect(r) {}
    std::string kind;  // "size", "rect", "cursor", "hidden", "clipboard", "bell", "done", "closed"
    Rect rect;         // size: width/height; rect; cursor: hotspot in x/y
    bool first = false;
    std::vector<std::uint8_t> bytes;
    std::string text;
    std::optional<std::string> reason;
    bool error = false;
  };

  void on_desktop_size(std::uint16_t w, std::uint16_t h, bool first) override {
    Call c{"size", Rect{0, 0, w, h}};
    c.first = first;
    record(std::move(c));
  }
  // The painted area read back from `picture` as RGBA, opaque, and counted whole for
  // acknowledgement as the tab counts it.
  std::uint64_t on_painted(Rect r) override {
    Call c{"rect", r};
    if (picture) c.bytes = rgba_of(*picture, r);
    record(std::move(c));
    return std::uint64_t{r.width} * r.height * 4;
  }
  void on_cursor(std::uint16_t w, std::uint16_t h, std::uint16_t hx, std::uint16_t hy,
                 std::span<const std::uint8_t> rgba) override {
    Call c{"cursor", Rect{hx, hy, w, h}};
    c.bytes.assign(rgba.begin(), rgba.end());
    record(std::move(c));
  }
  void on_pointer_hidden() override { record(Call{"hidden"}); }
  void on_clipboard(std::string_view text) override {
    Call c{"clipboard"};
    c.text = text;
    record(std::move(c));
  }
  void on_bell() override { record(Call{"bell"}); }
  void on_update_done() override { record(Call{"done"}); }
  void on_closed(std::optional<std::string> reason, bool error) override {
    Call c{"closed"};
    c.reason = std::move(reason);
    c.error = error;
    record(std::move(c));
  }

  std::vector<Call> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  std::vector<std::string> kinds() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& c : calls_) out.push_back(c.kind);
    return out;
  }
  // Waits until `done` holds for the calls so far (or the hang guard runs out).
  bool wait_for(const std::function<bool(const std::vector<Call>&)>& done) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kHangGuard, [&] { return done(calls_); });
  }

 private:
  void record(Call c) {
    {
      std::lock_guard lock(mutex_);
      calls_.push_back(std::move(c));
    }
    changed_.notify_all();
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Call> calls_;
};

}  // namespace pallwyn::vnc::testing
