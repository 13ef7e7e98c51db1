#pragma once
// Test patterns for a served X display, painted at up to 60 frames per second from a thread of
// their own:
// - a hard texture: a colourful picture scrolling diagonally over the whole screen (every pixel
//   changes from one frame to the next, and little of it compresses);
// - a document: a window of text-like lines on a flat background, its text scrolling a line a
//   frame, which compresses as a real desktop's does (few colours, long runs).
// Each frame also paints a 64x64 marker in the top left and the bottom right corners in the
// next colour of a six-colour cycle, so that a viewer can count the distinct pictures it was
// shown by watching a pixel of each, and whole pictures by reading both at once: a picture
// shown before all of its frame arrived has the corners of two frames.
#include <algorithm>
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

// The markers' cycle: each channel full or off, never all alike (black and white are no
// marker), so that a lossy codec's shift still reads as the same colour.
inline constexpr unsigned long kMarkerColours[] = {0xff0000, 0x00ff00, 0x0000ff,
                                                   0xffff00, 0x00ffff, 0xff00ff};
inline constexpr int kMarkerCount = 6;

// The marker colour nearest to an RGB pixel (its index in kMarkerColours), -1 when it is no
// marker colour.
inline int marker_index(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  const unsigned long rgb =
      (r >= 128 ? 0xff0000ul : 0) | (g >= 128 ? 0x00ff00ul : 0) | (b >= 128 ? 0x0000fful : 0);
  for (int i = 0; i < kMarkerCount; ++i)
    if (kMarkerColours[i] == rgb) return i;
  return -1;
}

enum class PatternContent { Texture, Document };

class TestPattern {
 public:
  explicit TestPattern(std::string display, PatternContent content = PatternContent::Texture)
      : display_(std::move(display)), content_(content) {}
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
        for (int x = 0; x < pw; ++x) XPutPixel(img, x, y, source_pixel(x, band + y));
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

  // The document's window: the screen less a margin for the desktop and the markers.
  static constexpr int kMargin = 96, kLine = 13, kCell = 7;

  // One pixel of the picture that scrolls: the texture's, or the document's text (a few greys
  // and two highlight colours on white, lines of ragged length, a blank line now and then).
  unsigned long source_pixel(int x, int y) const {
    if (content_ == PatternContent::Texture) {
      const unsigned r = (x * 3 + y) & 0xff, g = (x ^ y) & 0xff, b = (y * 2 - x) & 0xff;
      return (r << 16) | (g << 8) | b;
    }
    const auto hash = [](unsigned v) {
      v ^= v >> 16, v *= 0x7feb352du, v ^= v >> 15, v *= 0x846ca68bu, v ^= v >> 16;
      return v;
    };
    const unsigned line = static_cast<unsigned>(y / kLine) % (kPeriod / kLine);
    const int cx = x / kCell, gx = x % kCell, gy = y % kLine;
    const unsigned ragged = hash(line * 977u) % 160u;
    if (line % 7 == 6 || cx < 2 || static_cast<unsigned>(cx) > 40 + ragged) return 0xffffff;
    const unsigned word = hash(line * 131u + static_cast<unsigned>(cx / 6));
    if (cx % 6 == 5 || gx >= 6 || gy < 2 || gy > 10) return 0xffffff;  // spaces and leading
    const unsigned glyph = hash(line * 7919u + static_cast<unsigned>(cx));
    if (!((glyph >> ((gx + gy * 6) % 31)) & 1)) return 0xffffff;
    const unsigned long ink = word % 11 == 0 ? 0x1f4fbf : word % 13 == 0 ? 0xa0281e : 0x202020;
    return (glyph >> 29) == 0 ? 0x9a9a9a : ink;  // an anti-aliased edge now and then
  }

  void paint() {
    using clock = std::chrono::steady_clock;
    auto next = clock::now();
    if (content_ == PatternContent::Document) {
      XSetForeground(dpy_, gc_, 0x3a6ea5);
      XFillRectangle(dpy_, root_, gc_, 0, 0, width_, height_);
    }
    for (std::uint64_t k = 0; !stopping_; ++k) {
      if (content_ == PatternContent::Texture) {
        const int off = static_cast<int>(k * 7 % kPeriod);
        XCopyArea(dpy_, source_, root_, gc_, off, off, width_, height_, 0, 0);
      } else {
        const int off = static_cast<int>(k * kLine % (kPeriod / kLine * kLine));
        XCopyArea(dpy_, source_, root_, gc_, 0, off, width_ - 2 * kMargin, height_ - 2 * kMargin,
                  kMargin, kMargin);
      }
      XSetForeground(dpy_, gc_, kMarkerColours[k % kMarkerCount]);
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
  PatternContent content_;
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
          if (now < 0) return;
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

// Reads both corner markers of a viewer's picture at once (the X server grabbed between the
// two reads, so no drawing comes between them) every millisecond: the changes of each, and the
// whole pictures, those whose two corners showed the same frame together.
class PictureWatch {
 public:
  PictureWatch(std::string display, int first_x, int first_y, int last_x, int last_y)
      : display_(std::move(display)),
        first_x_(first_x),
        first_y_(first_y),
        last_x_(last_x),
        last_y_(last_y) {}
  ~PictureWatch() { stop(); }
  PictureWatch(const PictureWatch&) = delete;
  PictureWatch& operator=(const PictureWatch&) = delete;

  bool start() {
    dpy_ = XOpenDisplay(display_.c_str());
    if (!dpy_) return false;
    thread_ = std::thread([this] {
      const Window root = DefaultRootWindow(dpy_);
      const auto read = [&](int x, int y) {
        ::XImage* img = XGetImage(dpy_, root, x, y, 1, 1, AllPlanes, ZPixmap);
        if (!img) return -1;
        const unsigned long p = XGetPixel(img, 0, 0);
        XDestroyImage(img);
        return marker_index((p >> 16) & 0xff, (p >> 8) & 0xff, p & 0xff);
      };
      int last_first = -1, last_last = -1, last_whole = -1;
      while (!stopping_) {
        XGrabServer(dpy_);
        const int a = read(first_x_, first_y_), b = read(last_x_, last_y_);
        XUngrabServer(dpy_);
        XFlush(dpy_);
        if (a >= 0 && a != last_first && last_first >= 0) ++first_changes_;
        if (b >= 0 && b != last_last && last_last >= 0) ++last_changes_;
        if (a >= 0) last_first = a;
        if (b >= 0) last_last = b;
        if (a >= 0 && a == b) {
          if (a != last_whole && last_whole >= 0) ++whole_;
          last_whole = a;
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
  // Changes of the corner that changed less: pictures counted by their corners apart.
  std::uint64_t changes() const { return std::min(first_changes_.load(), last_changes_.load()); }
  std::uint64_t whole() const { return whole_.load(); }

 private:
  std::string display_;
  int first_x_, first_y_, last_x_, last_y_;
  Display* dpy_ = nullptr;
  std::atomic<bool> stopping_{false};
  std::atomic<std::uint64_t> first_changes_{0}, last_changes_{0}, whole_{0};
  std::thread thread_;
};

}  // namespace pallwyn::bench
