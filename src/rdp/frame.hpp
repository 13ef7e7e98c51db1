#pragma once
// The session's view of its framebuffer: changed regions, their copy-out, and the
// acknowledgement window that keeps a slow tab from being flooded.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace pallwyn::rdp {

// Inclusive rectangle in desktop pixels.
struct DirtyRect {
  std::uint16_t left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const DirtyRect&) const = default;
};

// At most 16 rectangles; a new one merges into the first entry it touches or overlaps, and a
// 17th entry collapses the list into one bounding rectangle.
class DirtyList {
 public:
  static constexpr std::size_t kMaxEntries = 16;
  void add(DirtyRect r);
  bool empty() const { return rects_.empty(); }
  const std::vector<DirtyRect>& rects() const { return rects_; }
  std::vector<DirtyRect> take();
  void clear() { rects_.clear(); }

 private:
  std::vector<DirtyRect> rects_;
};

// BGRA pixels (the decoders' own order, so the graphics layer copies them without converting),
// 4 bytes each, rows top-down `stride` bytes apart.
struct FrameView {
  const std::uint8_t* data = nullptr;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::size_t stride = 0;
};

// A rectangle clipped to the framebuffer, ready to copy out.
struct FrameRect {
  std::uint16_t x = 0, y = 0, width = 0, height = 0;
  std::size_t bytes() const { return std::size_t(width) * height * 4; }
  bool operator==(const FrameRect&) const = default;
};

// Nothing when the rectangle starts outside the framebuffer or is inverted.
std::optional<FrameRect> clip_to_frame(DirtyRect r, std::uint32_t width, std::uint32_t height);

// Copies the rectangle's rows into `out` (exactly `r.bytes()` long) as RGBA, packed top-down,
// every pixel opaque.
void copy_rect(const FrameView& frame, FrameRect r, std::span<std::uint8_t> out);

// Bitmap bytes sent and not yet acknowledged. Flushing is withheld at 32 MiB, for at most 5 s
// after the last acknowledgement; then the window is reset and flushing resumes.
class AckWindow {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::uint64_t kLimit = 32ull * 1024 * 1024;
  static constexpr std::chrono::seconds kPatience{5};

  explicit AckWindow(Clock::time_point now) : last_ack_(now) {}
  void sent(std::uint64_t bytes) { unacked_ += bytes; }
  void ack(std::uint64_t bytes, Clock::time_point now);

  enum class Decision { Flush, Hold, ResetAndFlush };
  // For one flush tick. `ResetAndFlush` has already reset the window; the caller logs it with
  // the count `reset_count()` held before the reset.
  Decision decide(Clock::time_point now);
  std::uint64_t unacked() const { return unacked_; }
  std::uint64_t reset_count() const { return reset_count_; }

 private:
  std::uint64_t unacked_ = 0;
  std::uint64_t reset_count_ = 0;
  Clock::time_point last_ack_;
};

}  // namespace pallwyn::rdp
