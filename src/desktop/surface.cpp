#include "desktop/surface.hpp"

#include <algorithm>

#include "lib/pixels.hpp"

namespace pallwyn::desktop {

namespace {

constexpr std::size_t kBitmapHeader = 9;

bool touch(const SurfaceRect& a, const SurfaceRect& b) {
  return a.x <= b.x + b.width && b.x <= a.x + a.width && a.y <= b.y + b.height &&
         b.y <= a.y + a.height;
}

SurfaceRect bounds(const SurfaceRect& a, const SurfaceRect& b) {
  const int l = std::min(a.x, b.x), t = std::min(a.y, b.y);
  const int r = std::max(a.x + a.width, b.x + b.width);
  const int bo = std::max(a.y + a.height, b.y + b.height);
  return {static_cast<std::uint16_t>(l), static_cast<std::uint16_t>(t),
          static_cast<std::uint16_t>(r - l), static_cast<std::uint16_t>(bo - t)};
}

}  // namespace

void Surface::resize(std::uint16_t width, std::uint16_t height) {
  bool tell = false;
  {
    std::lock_guard lock(mutex_);
    if (width == width_ && height == height_) return;
    width_ = width;
    height_ = height;
    pixels_.assign_zero(std::size_t{width} * height * 4);
    tell = damage_.empty();
    damage_.clear();
    if (!shown_.load(std::memory_order_relaxed) || !width || !height) return;
    add_damage({0, 0, width, height});
  }
  if (tell) tell_changed();
}

void Surface::add_damage(SurfaceRect r) {
  // Touching areas become one; past the limit everything does.
  for (auto it = damage_.begin(); it != damage_.end(); ++it) {
    if (!touch(*it, r)) continue;
    r = bounds(*it, r);
    damage_.erase(it);
    return add_damage(r);
  }
  if (damage_.size() < kMaxDamage) {
    damage_.push_back(r);
    return;
  }
  for (const auto& d : damage_) r = bounds(r, d);
  damage_.assign(1, r);
}

std::uint64_t Surface::painted_locked(SurfaceRect r, bool& tell) {
  tell = false;
  if (r.empty() || std::uint32_t{r.x} + r.width > width_ || std::uint32_t{r.y} + r.height > height_)
    return 0;
  if (!shown_.load(std::memory_order_relaxed)) {
    if (!to_page_) return 0;
    to_page_(picture_message(pixels_locked(), r));
    return std::uint64_t{r.width} * r.height * 4;
  }
  // While an update is arriving, its redraw waits for its end.
  if (updates_begun_ != updates_done_) {
    take_waits_ = true;
  } else {
    tell = damage_.empty();
  }
  add_damage(r);
  return 0;
}

void Surface::tell_changed() {
  std::shared_ptr<const Changed> changed;
  {
    std::lock_guard lock(mutex_);
    changed = changed_;
  }
  if (changed && *changed) (*changed)();
}

std::uint64_t Surface::painted(SurfaceRect r) {
  bool tell = false;
  std::uint64_t sent = 0;
  {
    std::lock_guard lock(mutex_);
    sent = painted_locked(r, tell);
  }
  if (tell) tell_changed();
  return sent;
}

void Surface::set_to_page(ToPage to_page) {
  std::lock_guard lock(mutex_);
  to_page_ = std::move(to_page);
}

void Surface::update_done() {
  bool tell = false, held = false;
  {
    std::lock_guard lock(mutex_);
    ++updates_done_;
    // A writer that asks before each update may have begun none (a session's own updates).
    updates_begun_ = std::max(updates_begun_, updates_done_);
    // An update that left no damage waiting (a pointer shape, nothing at all, or taken
    // already) has nothing for the window to take: no redraw would ever come to count it.
    if (damage_.empty()) {
      updates_taken_ = updates_done_;
      held = std::exchange(writer_held_, false);
    } else {
      // A redraw that came while the update was arriving took nothing: one more is due.
      tell = std::exchange(take_waits_, false);
    }
  }
  if (tell) tell_changed();
  resume_writer(held);
}

bool Surface::begin_update() {
  std::lock_guard lock(mutex_);
  // Shown, the update before must be done and taken: the next one is painted into the very
  // pixels the window has still to copy.
  if (shown_.load(std::memory_order_relaxed) &&
      (updates_begun_ != updates_done_ || updates_taken_ != updates_done_)) {
    writer_held_ = true;
    return false;
  }
  ++updates_begun_;
  return true;
}

void Surface::set_resume(std::function<void()> resume) {
  std::lock_guard lock(mutex_);
  resume_ = std::move(resume);
}

void Surface::resume_writer(bool held) {
  if (!held) return;
  std::function<void()> resume;
  {
    std::lock_guard lock(mutex_);
    resume = resume_;
  }
  if (resume) resume();
}

bool Surface::ready_for_update() {
  std::lock_guard lock(mutex_);
  // One whole update may wait for the window while the next is on its way; a third would be
  // decoded only to be painted over unseen.
  const bool ready = !shown_.load(std::memory_order_relaxed) || updates_done_ <= updates_taken_ + 1;
  held_back_ = !ready;
  return ready;
}

void Surface::show(Changed changed) {
  bool tell = false;
  {
    std::lock_guard lock(mutex_);
    changed_ = std::make_shared<const Changed>(std::move(changed));
    if (shown_.exchange(true, std::memory_order_acq_rel)) return;
    damage_.clear();
    if (width_ && height_) add_damage({0, 0, width_, height_});
    tell = !damage_.empty();
    updates_taken_ = updates_done_;
  }
  if (tell) tell_changed();
}

void Surface::hide() {
  bool wake = false, held = false;
  {
    std::lock_guard lock(mutex_);
    changed_.reset();
    if (!shown_.exchange(false, std::memory_order_acq_rel)) return;
    damage_.clear();
    wake = std::exchange(held_back_, false);
    held = std::exchange(writer_held_, false);
    take_waits_ = false;
    // Under the lock, so no later bitmap can reach the page before the picture it builds on.
    if (width_ != 0 && height_ != 0 && to_page_) to_page_(whole_picture_message(pixels_locked()));
  }
  if (wake && wake_) wake_();
  resume_writer(held);
}

void Surface::take_damage(
    const std::function<void(const SurfacePixels&, std::span<const SurfaceRect>)>& copy) {
  bool wake = false, held = false;
  {
    std::lock_guard lock(mutex_);
    if (updates_begun_ != updates_done_) {
      // Half an update would show: the rest comes with update_done, and so does this redraw.
      take_waits_ = true;
      return;
    }
    updates_taken_ = updates_done_;
    wake = std::exchange(held_back_, false);
    held = std::exchange(writer_held_, false);
    std::vector<SurfaceRect> damage;
    damage.swap(damage_);
    // A resize under a writer's own access leaves damage of the old size behind.
    std::erase_if(damage, [&](const SurfaceRect& r) {
      return r.empty() || std::uint32_t{r.x} + r.width > width_ ||
             std::uint32_t{r.y} + r.height > height_;
    });
    if (width_ != 0 && height_ != 0) copy(pixels_locked(), damage);
  }
  if (wake && wake_) wake_();
  resume_writer(held);
}

void Surface::with_pixels(const std::function<void(const SurfacePixels&)>& draw) const {
  std::lock_guard lock(mutex_);
  if (width_ == 0 || height_ == 0) return;
  draw(pixels_locked());
}

DesktopMessage picture_message(const SurfacePixels& p, SurfaceRect r) {
  DesktopMessage m(kBitmapHeader + std::size_t{r.width} * r.height * 4);
  m[0] = static_cast<std::uint8_t>(MessageKind::Bitmap);
  const auto header = desktop_header(r.x, r.y, r.width, r.height);
  std::copy(header.begin(), header.end(), m.begin() + 1);
  std::uint8_t* to = m.data() + kBitmapHeader;
  const std::uint8_t* from = p.data + std::size_t{r.y} * p.stride + std::size_t{r.x} * 4;
  for (std::uint16_t row = 0; row < r.height; ++row, to += std::size_t{r.width} * 4)
    swap_red_blue_opaque(from + std::size_t{row} * p.stride, to, r.width);
  return m;
}

DesktopMessage whole_picture_message(const SurfacePixels& p) {
  return picture_message(p, {0, 0, p.width, p.height});
}

}  // namespace pallwyn::desktop
