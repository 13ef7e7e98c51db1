#include "lib/picture.hpp"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace pallwyn {

namespace {

// Below this a segment is not worth its system call and X request (a pointer-sized picture).
constexpr std::size_t kSharedFrom = 64 * 1024;

}  // namespace

void PixelBuffer::assign_zero(std::size_t size) {
  if (size > capacity_) {
    release();
    if (shared_ && size >= kSharedFrom) {
      const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
      const std::size_t bytes = (size + page - 1) / page * page;
      const int id = ::shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
      if (id >= 0) {
        void* at = ::shmat(id, nullptr, 0);
        // Removed now: nobody can find it by a key, and it is freed with its last user.
        ::shmctl(id, IPC_RMID, nullptr);
        if (at != reinterpret_cast<void*>(-1)) {
          data_ = static_cast<std::uint8_t*>(at);
          capacity_ = bytes;
          shm_id_ = id;
        }
      }
    }
    if (!data_) {
      heap_.resize(size);
      data_ = heap_.data();
      capacity_ = size;
    }
  }
  size_ = size;
  if (size_) std::memset(data_, 0, size_);
}

void PixelBuffer::release() {
  if (shm_id_ >= 0) ::shmdt(data_);
  std::vector<std::uint8_t>().swap(heap_);
  data_ = nullptr;
  size_ = capacity_ = 0;
  shm_id_ = -1;
}

void Picture::Access::resize(std::uint16_t width, std::uint16_t height) {
  p_->width_ = width;
  p_->height_ = height;
  p_->pixels_.assign_zero(std::size_t{width} * height * 4);
}

std::pair<std::uint16_t, std::uint16_t> Picture::size() const {
  std::lock_guard lock(mutex_);
  return {width_, height_};
}

void Picture::release() {
  std::lock_guard lock(mutex_);
  pixels_.release();
  width_ = height_ = 0;
}

}  // namespace pallwyn
