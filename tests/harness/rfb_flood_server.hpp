#pragma once
// OurRfbFlood: a hostile RFB server of our own (no real server misbehaves on demand). It takes
// one connection on 127.0.0.1, logs in with RFB 3.8 and no security, then sends `frames` raw
// full-desktop FramebufferUpdates nobody asked for, each a solid colour of its own, then a
// Bell, and never reads what the client sends after the login. `last_frame()` is the picture
// the client must end with.
//
// Other hostile modes: `Cursors` sends `frames` Cursor pseudo-rectangles of the desktop's
// size instead, each a solid colour of its own (`colour_of`); `Resizes` sends, `frames` times,
// a DesktopSize change (3840 x 2160, 8192 x 1012, 1 x 1, 2000 x 2000 in turn) followed by a
// raw full-desktop frame at that size; `SizeStorm` sends, `frames` times, a DesktopSize change
// alone (64 x 36 doubling up to 2048 x 1152, then 3840 x 2160, and again; `storm_size`) with a raw
// 16 x 16 square at 0,0 in that frame's colour.
#include <atomic>
#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

namespace pallwyn::test {

class OurRfbFlood {
 public:
  enum class Mode { Frames, Cursors, Resizes, SizeStorm };
  OurRfbFlood(std::uint16_t width, std::uint16_t height, int frames, Mode mode = Mode::Frames);
  ~OurRfbFlood();
  OurRfbFlood(const OurRfbFlood&) = delete;
  OurRfbFlood& operator=(const OurRfbFlood&) = delete;

  std::uint16_t port() const { return port_; }
  // Bytes of pixels sent so far (any thread).
  std::uint64_t pixel_bytes_sent() const;
  // RGBA, alpha 255, of the last frame.
  std::vector<std::uint8_t> last_frame() const;
  static std::uint32_t colour_of(int frame);  // 0xRRGGBB
  static std::pair<std::uint16_t, std::uint16_t> storm_size(int frame);
  static constexpr std::uint16_t kStormSquare = 16;

 private:
  void run();

  std::uint16_t width_, height_;
  int frames_;
  Mode mode_;
  int listen_fd_ = -1;
  int stop_fd_ = -1;  // an eventfd that ends the flood at once
  std::uint16_t port_ = 0;
  std::atomic<std::uint64_t> sent_{0};
  std::thread thread_;
};

}  // namespace pallwyn::test
