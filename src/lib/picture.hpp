#pragma once
// A desktop's picture: the one copy of its pixels. The session that decodes writes straight
// into it and whoever shows it reads from it, each while holding its lock. Rows of 4 bytes a
// pixel (B, G, R, unused: cairo's RGB24 on a little-endian machine), `stride` bytes apart.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace pallwyn {

// A picture's bytes: on the heap, or, when asked for, in a System V shared memory segment that
// a local X server can read straight from (MIT-SHM), so the window uploads the picture with no
// copy of its own. The segment is this user's only (0600) and marked removed at once: it goes
// with the last process that has it attached, a crash included. The heap serves when no
// segment can be had.
class PixelBuffer {
 public:
  explicit PixelBuffer(bool shared) : shared_(shared) {}
  ~PixelBuffer() { release(); }
  PixelBuffer(const PixelBuffer&) = delete;
  PixelBuffer& operator=(const PixelBuffer&) = delete;

  std::uint8_t* data() { return data_; }
  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  // `size` bytes, all zero; the memory is kept while it is large enough.
  void assign_zero(std::size_t size);
  void release();
  // The shared memory segment the bytes are in (they start at its start); -1 on the heap.
  int shm_id() const { return shm_id_; }

 private:
  bool shared_;
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  int shm_id_ = -1;
  std::vector<std::uint8_t> heap_;
};

// A rectangle in picture pixels.
struct PictureRect {
  std::uint16_t x = 0, y = 0, width = 0, height = 0;
  bool empty() const { return width == 0 || height == 0; }
  bool operator==(const PictureRect&) const = default;
};

class Picture {
 public:
  // `shared_memory`: the pixels in a shared memory segment where one can be had (a picture a
  // window draws).
  explicit Picture(bool shared_memory = false) : pixels_(shared_memory) {}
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

  // A writer that paints whole updates straight into the picture asks before each one: false
  // when it must wait, the picture being read for the last update still, until the call set
  // with `set_resume` says it may ask again. Never under the picture's lock.
  virtual bool begin_update() { return true; }
  // Called (from any thread, outside the lock) once a writer told to wait may ask again; it
  // must only queue. Set before the writer starts.
  virtual void set_resume(std::function<void()> resume) { (void)resume; }

 protected:
  // Guards the pixels and whatever a derived picture keeps beside them.
  mutable std::mutex mutex_;
  PixelBuffer pixels_;
  std::uint16_t width_ = 0;
  std::uint16_t height_ = 0;
};

}  // namespace pallwyn
