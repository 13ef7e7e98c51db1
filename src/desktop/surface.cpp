#include "desktop/surface.hpp"

#include <algorithm>
#include <cstring>

#include "lib/pixels.hpp"

namespace pallwyn::desktop {

namespace {

std::uint16_t u16_at(std::span<const std::uint8_t> m, std::size_t i) {
  return static_cast<std::uint16_t>(m[i] | (m[i + 1] << 8));
}

constexpr std::size_t kBitmapHeader = 9;

}  // namespace

std::uint64_t Surface::bitmap_bytes(std::span<const std::uint8_t> message) {
  if (message.size() < kBitmapHeader) return 0;
  return std::uint64_t{u16_at(message, 5)} * u16_at(message, 7) * 4;
}

bool Surface::take(std::span<const std::uint8_t> message, const std::optional<EventPeek>& peek) {
  if (message.empty()) return false;
  if (peek) {
    if ((peek->type == "connected" || peek->type == "resized") && peek->width && peek->height)
      resize(*peek->width, *peek->height);
    return false;
  }
  if (message[0] != static_cast<std::uint8_t>(MessageKind::Bitmap) ||
      message.size() < kBitmapHeader)
    return false;
  const SurfaceRect r{u16_at(message, 1), u16_at(message, 3), u16_at(message, 5),
                      u16_at(message, 7)};
  return blit(r, message.subspan(kBitmapHeader));
}

void Surface::resize(std::uint16_t width, std::uint16_t height) {
  std::lock_guard lock(mutex_);
  if (width == width_ && height == height_) return;
  width_ = width;
  height_ = height;
  pixels_.assign(std::size_t{width} * height * 4, 0);
}

bool Surface::blit(SurfaceRect r, std::span<const std::uint8_t> rgba) {
  std::shared_ptr<const Changed> changed;
  {
    std::lock_guard lock(mutex_);
    if (r.empty() || std::uint32_t{r.x} + r.width > width_ ||
        std::uint32_t{r.y} + r.height > height_ ||
        rgba.size() < std::size_t{r.width} * r.height * 4)
      return false;
    const std::size_t stride = std::size_t{width_} * 4;
    for (std::uint16_t row = 0; row < r.height; ++row) {
      const std::uint8_t* from = rgba.data() + std::size_t{row} * r.width * 4;
      std::uint8_t* to = pixels_.data() + (std::size_t{r.y} + row) * stride + std::size_t{r.x} * 4;
      swap_red_blue_opaque(from, to, r.width);
    }
    if (!shown_.load(std::memory_order_relaxed)) return false;
    changed = changed_;
  }
  if (changed && *changed) (*changed)(r);
  return true;
}

void Surface::show(Changed changed) {
  std::lock_guard lock(mutex_);
  changed_ = std::make_shared<const Changed>(std::move(changed));
  shown_.store(true, std::memory_order_release);
}

void Surface::hide() {
  std::lock_guard lock(mutex_);
  changed_.reset();
  if (!shown_.exchange(false, std::memory_order_acq_rel)) return;
  // Under the lock, so no later bitmap can reach the page before the picture it builds on.
  if (width_ == 0 || height_ == 0 || !to_page_) return;
  to_page_(whole_picture_message({pixels_.data(), width_, height_, std::size_t{width_} * 4}));
}

void Surface::with_pixels(const std::function<void(const SurfacePixels&)>& draw) const {
  std::lock_guard lock(mutex_);
  if (width_ == 0 || height_ == 0) return;
  draw({pixels_.data(), width_, height_, std::size_t{width_} * 4});
}

std::pair<std::uint16_t, std::uint16_t> Surface::size() const {
  std::lock_guard lock(mutex_);
  return {width_, height_};
}

std::shared_ptr<Surface> page_surface(ChannelPtr channel) {
  return std::make_shared<Surface>([channel = std::move(channel)](DesktopMessage message) {
    if (channel) channel->send_bytes_owned(std::move(message));
  });
}

DesktopMessage whole_picture_message(const SurfacePixels& p) {
  DesktopMessage m(kBitmapHeader + std::size_t{p.width} * p.height * 4);
  m[0] = static_cast<std::uint8_t>(MessageKind::Bitmap);
  const auto header = desktop_header(0, 0, p.width, p.height);
  std::copy(header.begin(), header.end(), m.begin() + 1);
  std::uint8_t* to = m.data() + kBitmapHeader;
  for (std::uint16_t row = 0; row < p.height; ++row, to += std::size_t{p.width} * 4)
    swap_red_blue_opaque(p.data + std::size_t{row} * p.stride, to, p.width);
  return m;
}

}  // namespace pallwyn::desktop
