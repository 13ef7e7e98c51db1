#pragma once
// A video-like test pattern for a served X display: a colourful picture scrolling diagonally
// over the whole screen (every pixel changes from one frame to the next), painted at up to
// 60 frames per second from a thread of its own. Each frame also paints a 64x64 marker in the
// top left and the bottom right corners in the next colour of an eight-colour cycle, so that a
// viewer can count the distinct pictures it was shown by watching a pixel of each (both
// change only with whole pictures). A viewer that skips a whole cycle of frames sees no change:
// with a cycle of three, a viewer at 20 of the 60 frames/s could skip exactly three at a time
// unseen, and counts came out 7-10 % short.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

// Last: Xlib defines None, True and False as macros.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace pallwyn::bench {

// Where a viewer reads the top left marker; the bottom right one is as far from its corner.
inline constexpr int kMarkerX = 32, kMarkerY = 32;

// The marker colours: the corners of the colour cube, in an order where each differs from the
// next in more than one channel.
inline constexpr int kMarkerColours = 8;
inline constexpr unsigned long kMarkerColour[kMarkerColours] = {
    0xff0000, 0x00ff00, 0x0000ff, 0xffffff, 0x000000, 0xffff00, 0x00ffff, 0xff00ff};

// The marker colour nearest to an RGB pixel, as its index in kMarkerColour (lossy codecs shift
// the pixel, never by half the range).
inline int marker_index(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  const unsigned long bits =
      (r >= 128 ? 0xff0000ul : 0) | (g >= 128 ? 0x00ff00ul : 0) | (b >= 128 ? 0x0000fful : 0);
  for (int i = 0; i < kMarkerColours; ++i)
    if (kMarkerColour[i] == bits) return i;
  return 0;
}

class TestPattern {
 public:
  explicit TestPattern(std::string display) : display_(std::move(display)) {}
  ~TestPattern() { stop(); }
  TestPattern(const TestPattern&) = delete;
  TestPattern& operator=(const TestPattern&) = delete;

  bool start() {
    dpy_ = XOpenDisplay(display_.c_str());
    if (!dpy_) return false;
    const int screen = DefaultScreen(dpy_);
    width_ = DisplayWidth(dpy_, screen);
    height_ = DisplayHeight(dpy_, screen);
    root_ = RootWindow(dpy_, screen);
    gc_ = XCreateGC(dpy_, root_, 0, nullptr);
    // The picture, twice as large as one period, so that any offset copies a whole screen.
    const int pw = width_ + kPeriod, ph = height_ + kPeriod;
    source_ = XCreatePixmap(dpy_, root_, pw, ph, DefaultDepth(dpy_, screen));
    ::XImage* img = XCreateImage(dpy_, DefaultVisual(dpy_, screen), DefaultDepth(dpy_, screen),
                                 ZPixmap, 0, nullptr, pw, 64, 32, 0);
    img->data = static_cast<char*>(std::malloc(std::size_t(img->bytes_per_line) * 64));
    for (int band = 0; band < ph; band += 64) {
      for (int y = 0; y < 64; ++y)
        for (int x = 0; x < pw; ++x) {
          const int yy = band + y;
          const unsigned r = (x * 3 + yy) & 0xff, g = (x ^ yy) & 0xff, b = (yy * 2 - x) & 0xff;
          XPutPixel(img, x, y, (r << 16) | (g << 8) | b);
        }
      XPutImage(dpy_, source_, gc_, img, 0, 0, 0, band, pw, 64);
    }
    XDestroyImage(img);
    XSync(dpy_, False);
    thread_ = std::thread([this] { paint(); });
    return true;
  }

  void stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    if (dpy_) {
      XFreePixmap(dpy_, source_);
      XFreeGC(dpy_, gc_);
      XCloseDisplay(dpy_);
      dpy_ = nullptr;
    }
  }

  // Frames painted so far.
  std::uint64_t frames() const { return frames_.load(); }

 private:
  static constexpr int kPeriod = 256;

  void paint() {
    using clock = std::chrono::steady_clock;
    auto next = clock::now();
    for (std::uint64_t k = 0; !stopping_; ++k) {
      const int off = static_cast<int>(k * 7 % kPeriod);
      XCopyArea(dpy_, source_, root_, gc_, off, off, width_, height_, 0, 0);
      XSetForeground(dpy_, gc_, kMarkerColour[k % kMarkerColours]);
      XFillRectangle(dpy_, root_, gc_, 0, 0, 64, 64);
      XFillRectangle(dpy_, root_, gc_, width_ - 64, height_ - 64, 64, 64);
      XSync(dpy_, False);
      ++frames_;
      next += std::chrono::microseconds(16667);
      const auto now = clock::now();
      if (next > now)
        std::this_thread::sleep_until(next);
      else
        next = now;
    }
  }

  std::string display_;
  Display* dpy_ = nullptr;
  Window root_ = 0;
  GC gc_{};
  Pixmap source_ = 0;
  int width_ = 0, height_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<std::uint64_t> frames_{0};
  std::thread thread_;
};

// Reads a box of an X display's root window every millisecond on a thread of its own, handing
// each picture to `look` there.
class ScreenPoller {
 public:
  using Look = std::function<void(::XImage*)>;
  ScreenPoller(std::string display, int x, int y, int width, int height, Look look)
      : display_(std::move(display)), x_(x), y_(y), w_(width), h_(height), look_(std::move(look)) {}
  ~ScreenPoller() { stop(); }
  ScreenPoller(const ScreenPoller&) = delete;
  ScreenPoller& operator=(const ScreenPoller&) = delete;

  bool start() {
    dpy_ = XOpenDisplay(display_.c_str());
    if (!dpy_) return false;
    thread_ = std::thread([this] {
      const Window root = DefaultRootWindow(dpy_);
      while (!stopping_) {
        if (::XImage* img = XGetImage(dpy_, root, x_, y_, w_, h_, AllPlanes, ZPixmap)) {
          look_(img);
          XDestroyImage(img);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    return true;
  }
  void stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    if (dpy_) XCloseDisplay(dpy_), dpy_ = nullptr;
  }

 private:
  std::string display_;
  int x_, y_, w_, h_;
  Look look_;
  Display* dpy_ = nullptr;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// Counts the distinct marker pictures a viewer on an X display shows, by reading the marker's
// pixel (in root coordinates) every millisecond.
class MarkerWatch {
 public:
  MarkerWatch(std::string display, int x, int y)
      : poller_(std::move(display), x, y, 1, 1, [this](::XImage* img) {
          const unsigned long p = XGetPixel(img, 0, 0);
          const int now = marker_index((p >> 16) & 0xff, (p >> 8) & 0xff, p & 0xff);
          if (now != last_ && last_ >= 0) ++changes_;
          last_ = now;
        }) {}
  bool start() { return poller_.start(); }
  void stop() { poller_.stop(); }
  std::uint64_t changes() const { return changes_.load(); }

 private:
  int last_ = -1;
  std::atomic<std::uint64_t> changes_{0};
  ScreenPoller poller_;  // last: its thread stops before the counts go
};

}  // namespace pallwyn::bench
