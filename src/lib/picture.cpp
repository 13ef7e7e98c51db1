#include "lib/picture.hpp"

#include <algorithm>

namespace pallwyn {

void Picture::Access::resize(std::uint16_t width, std::uint16_t height) {
  p_->width_ = width;
  p_->height_ = height;
  p_->pixels_.resize(std::size_t{width} * height * 4);
  std::fill(p_->pixels_.begin(), p_->pixels_.end(), 0);
}

std::pair<std::uint16_t, std::uint16_t> Picture::size() const {
  std::lock_guard lock(mutex_);
  return {width_, height_};
}

void Picture::release() {
  std::lock_guard lock(mutex_);
  std::vector<std::uint8_t>().swap(pixels_);
  width_ = height_ = 0;
}

}  // namespace pallwyn
