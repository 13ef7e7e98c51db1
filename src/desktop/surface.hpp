#pragma once
// A desktop tab's picture, the one copy of its pixels, drawn by the window itself while the
// page lets it: the page's canvas is then not fed, which spares every bitmap the trip through
// the web processes and the page's repaint of the canvas's area.
//
// The session writes into the picture straight (`access`) and then says what it painted
// (`painted`). Hidden, each painted area goes to the page as a
// kind-2 bitmap through `to_page`; shown, it is gathered as damage for the window, which takes
// it (`take_damage`) and copies only that. When the page takes the picture back, the whole
// picture goes to it as one bitmap, in order before any later one: `to_page` must then be the
// session's own outgoing queue, which the painted areas take too.
//
// Pacing: the session calls `update_done` after each whole update it painted and asks for the
// next only while `ready_for_update`: shown, at most one whole update may wait for the window.
// When the window takes the damage of a session that was held back, `wake` is called (on the
// GUI thread, outside the lock).
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "desktop/channel.hpp"
#include "lib/picture.hpp"

namespace pallwyn::desktop {

using SurfaceRect = PictureRect;

// The picture's pixels for drawing: rows of 4 bytes a pixel (B, G, R, unused), `stride` bytes
// apart.
struct SurfacePixels {
  const std::uint8_t* data = nullptr;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::size_t stride = 0;
  // The shared memory segment `data` starts, -1 when the pixels are on the heap.
  int shm_id = -1;
};

class Surface : public Picture {
 public:
  // `to_page` sends one message toward the page; called under the surface's lock, so it must
  // only queue. `changed` (from the writer's thread, outside the lock) is told once when
  // damage appears where there was none, so one redraw waits at a time.
  using ToPage = std::function<void(DesktopMessage message)>;
  using Changed = std::function<void()>;
  using Wake = std::function<void()>;

  // Damage is kept as this many rectangles at most; more are merged into their bounds.
  static constexpr std::size_t kMaxDamage = 8;

  // The pixels are in shared memory where it can be had: the window uploads from them.
  explicit Surface(ToPage to_page, Wake wake = {})
      : Picture(true), to_page_(std::move(to_page)), wake_(std::move(wake)) {}

  // Another way to the page from now on (a session's queue ends with the session, and the
  // picture still goes to the page when it is hidden after that).
  void set_to_page(ToPage to_page);

  // ---- the session's side
  // A new size (every pixel black); the same size again does nothing.
  void resize(std::uint16_t width, std::uint16_t height);
  // `r` has been written: hidden, it goes to the page, and the pixel bytes sent are returned
  // (the page acknowledges them); shown, it is damage for the window and 0 is returned. A
  // rectangle that does not fit is ignored.
  std::uint64_t painted(SurfaceRect r);
  void update_done();
  bool ready_for_update();

  // ---- the window's side (GUI thread)
  // Shown: painted areas stop going to the page, and the whole picture is damage. Hidden
  // again: the whole picture goes to the page as one bitmap. Setting what holds does nothing.
  void show(Changed changed);
  void hide();
  bool shown() const { return shown_.load(std::memory_order_acquire); }
  // Calls `copy` under the lock with the pixels and the damage gathered since the last call
  // (inside the picture), which is then cleared; nothing while there is no picture yet.
  void take_damage(
      const std::function<void(const SurfacePixels&, std::span<const SurfaceRect>)>& copy);

  // Calls `draw` with the picture under the lock; nothing while there is no picture yet.
  void with_pixels(const std::function<void(const SurfacePixels&)>& draw) const;

 private:
  // Under the lock: damage or page, and whether `changed` is due.
  std::uint64_t painted_locked(SurfaceRect r, bool& tell);
  void tell_changed();
  SurfacePixels pixels_locked() const {
    return {pixels_.data(), width_, height_, std::size_t{width_} * 4, pixels_.shm_id()};
  }
  void add_damage(SurfaceRect r);

  ToPage to_page_;
  Wake wake_;
  std::shared_ptr<const Changed> changed_;  // set while shown
  std::vector<SurfaceRect> damage_;
  std::uint64_t updates_done_ = 0;   // whole updates painted
  std::uint64_t updates_taken_ = 0;  // of those, taken by the window
  bool held_back_ = false;           // the session waits for the window
  std::atomic<bool> shown_{false};
};

// The rectangle `r` of `pixels` (BGRX) as one kind-2 message of RGBA, opaque.
DesktopMessage picture_message(const SurfacePixels& pixels, SurfaceRect r);
// The whole of `pixels` as one such message.
DesktopMessage whole_picture_message(const SurfacePixels& pixels);

}  // namespace pallwyn::desktop
