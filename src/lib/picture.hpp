#pragma once
// A desktop's picture: the one copy of its pixels. The session that decodes writes straight
// into it and whoever shows it reads from it, each while holding its lock. Rows of 4 bytes a
// pixel (B, G, R, unused: cairo's RGB24 on a little-endian machine), `stride` bytes apart.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace pallwyn {

// A rectangle in picture pixels.
struct PictureRect {
  std::uint16_t x = 0, y = 0, width = 0, height = 0;
  bool empty() const { return width == 0 || height == 0; }
  bool operator==(const PictureRect&) const = default;
};

class Picture {
 public:
  Picture() = default;
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;
  virtual ~Picture() = default;

  // The pixels, held for as long as this lives; every read and write goes through one.
  class Access {
   public:
    std::uint8_t* data() const { return p_->pixels_.data(); }
    std::size_t stride() const { return std::size_t{p_->width_} * 4; }
    std::uint16_t width() const { return p_->width_; }
    std::uint16_t height() const { return p_->height_; }
    std::uint8_t* at(std::uint16_t x, std::uint16_t y) const {
      return data() + std::size_t{y} * stride() + std::size_t{x} * 4;
    }
    bool contains(PictureRect r) const {
      return !r.empty() && std::uint32_t{r.x} + r.width <= p_->width_ &&
             std::uint32_t{r.y} + r.height <= p_->height_;
    }
    // A new size, every pixel black. The buffer keeps its capacity: a server that resizes
    // every frame costs no allocation per resize.
    void resize(std::uint16_t width, std::uint16_t height);

   private:
    friend class Picture;
    explicit Access(Picture& p) : lock_(p.mutex_), p_(&p) {}
    std::unique_lock<std::mutex> lock_;
    Picture* p_;
  };

  Access access() { return Access(*this); }
  // Size now (0 × 0 before the first).
  std::pair<std::uint16_t, std::uint16_t> size() const;
  // Gives the buffer back to the heap (the session's end).
  void release();

 protected:
  // Guards the pixels and whatever a derived picture keeps beside them.
  mutable std::mutex mutex_;
  std::vector<std::uint8_t> pixels_;
  std::uint16_t width_ = 0;
  std::uint16_t height_ = 0;
};

}  // namespace pallwyn
