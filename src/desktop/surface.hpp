#pragma once
// A desktop tab's picture as the window draws it itself, above the page, while the page lets
// it: the page's canvas is then not fed, which spares every bitmap the trip through the web
// processes and the page's repaint of the canvas's area.
//
// The forwarder hands every message of the session's queue to `take` first. The surface keeps
// its own copy of the picture from the bitmaps (kind 2) and the sizes of "connected" and
// "resized", shown or not, so it can take over at any moment; while it is shown it keeps the
// bitmaps from the page. When the page takes the picture back, the whole picture goes to the
// page as one bitmap, in order before any later one. Any thread; the GUI thread draws.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "app/channel.hpp"
#include "desktop/channel.hpp"

namespace pallwyn::desktop {

// A rectangle in desktop pixels.
struct SurfaceRect {
  std::uint16_t x = 0, y = 0, width = 0, height = 0;
  bool empty() const { return width == 0 || height == 0; }
  bool operator==(const SurfaceRect&) const = default;
};

// The picture's pixels for drawing: rows of 4 bytes a pixel (B, G, R, unused: cairo's RGB24 on
// a little-endian machine), `stride` bytes apart.
struct SurfacePixels {
  const std::uint8_t* data = nullptr;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::size_t stride = 0;
};

class Surface {
 public:
  // `to_page` sends one message on the tab's channel; called under the surface's lock, so it
  // must only queue. `changed` is told of an area drawn while shown (from the forwarder's
  // thread, outside the lock).
  using ToPage = std::function<void(DesktopMessage message)>;
  using Changed = std::function<void(SurfaceRect area)>;

  explicit Surface(ToPage to_page) : to_page_(std::move(to_page)) {}
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;

  // The message is the surface's own (a bitmap kept from the page while shown): the forwarder
  // then acknowledges its pixel bytes to the session itself instead of sending it on.
  // Everything else goes on to the page. A bitmap that does not fit the picture is left to the
  // page, which judges it as before.
  // `peek` is the forwarder's reading of a kind-1 message (none for other kinds).
  bool take(std::span<const std::uint8_t> message, const std::optional<EventPeek>& peek);

  // Shown: bitmaps stop going to the page. Hidden again: the whole picture goes to the page as
  // one bitmap. Setting what holds already does nothing.
  void show(Changed changed);
  void hide();
  bool shown() const { return shown_.load(std::memory_order_acquire); }

  // Calls `draw` with the picture under the lock; nothing while there is no picture yet.
  void with_pixels(const std::function<void(const SurfacePixels&)>& draw) const;
  // Size of the picture now (0 × 0 before "connected").
  std::pair<std::uint16_t, std::uint16_t> size() const;

  // The pixel bytes of one kind-2 message, as the session counts them for acknowledgement.
  static std::uint64_t bitmap_bytes(std::span<const std::uint8_t> message);

 private:
  void resize(std::uint16_t width, std::uint16_t height);
  bool blit(SurfaceRect r, std::span<const std::uint8_t> rgba);

  ToPage to_page_;
  mutable std::mutex mutex_;
  std::vector<std::uint8_t> pixels_;  // width_ × height_ × 4, BGRX
  std::uint16_t width_ = 0;
  std::uint16_t height_ = 0;
  std::shared_ptr<const Changed> changed_;  // set while shown
  std::atomic<bool> shown_{false};
};

// A surface whose page is the tab's channel (none: the picture goes nowhere when hidden).
std::shared_ptr<Surface> page_surface(ChannelPtr channel);

// The whole of `pixels` (BGRX) as one kind-2 message of RGBA, opaque.
DesktopMessage whole_picture_message(const SurfacePixels& pixels);

}  // namespace pallwyn::desktop
