#pragma once
// Memory that held a secret is overwritten before it is given back. The parts that carry
// secrets use these: the page's message text, the arguments and answers of the commands that
// carry secrets, plaintext read from the vault.
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace pallwyn {

namespace detail {
inline thread_local bool secret_on_stack = false;
}

// This thread has just handled a secret's bytes: its stack below the current frame may hold
// them (a library's local copy, a temporary), and is overwritten once the step is done
// (scrub_stack_if_secret_handled, called where the runtime's steps end).
inline void note_secret_handled() noexcept { detail::secret_on_stack = true; }

// Overwrites `n` bytes at `p`; never optimised away.
inline void wipe_bytes(void* p, std::size_t n) {
  if (p && n) {
    ::explicit_bzero(p, n);
    note_secret_handled();
  }
}

// Overwrites the whole buffer (capacity included, so an inline short text too), then empties
// the string.
inline void wipe_string(std::string& s) {
  s.resize(s.capacity());
  wipe_bytes(s.data(), s.size());
  s.clear();
}

// A secret held in a record (settings, a connection's credentials): its buffer, the inline one
// of a short text included, is overwritten when the text is dropped, assigned over or moved
// from, and so is a std::string moved into it. A moved std::string keeps a short text in its
// inline buffer (all but the first byte), where a plain destructor leaves it.
class SecretText {
 public:
  SecretText() = default;
  SecretText(std::string&& s) noexcept : s_(std::move(s)) { wipe_string(s); }  // NOLINT
  SecretText(const std::string& s) : s_(s) { note_secret_handled(); }          // NOLINT
  SecretText(std::string_view s) : s_(s) { note_secret_handled(); }            // NOLINT
  SecretText(const char* s) : s_(s) { note_secret_handled(); }                 // NOLINT
  SecretText(const SecretText& o) : s_(o.s_) { note_secret_handled(); }
  SecretText(SecretText&& o) noexcept : s_(std::move(o.s_)) { wipe_string(o.s_); }
  SecretText& operator=(const SecretText& o) {
    if (this != &o) {
      wipe_string(s_);
      s_ = o.s_;
    }
    return *this;
  }
  SecretText& operator=(SecretText&& o) noexcept {
    if (this != &o) {
      wipe_string(s_);
      s_ = std::move(o.s_);
      wipe_string(o.s_);
    }
    return *this;
  }
  ~SecretText() { wipe_string(s_); }

  // Handing the text out marks this thread's stack as having held it.
  const std::string& str() const {
    note_secret_handled();
    return s_;
  }
  operator const std::string&() const { return str(); }  // NOLINT
  operator std::string_view() const { return str(); }    // NOLINT
  const char* c_str() const { return str().c_str(); }
  const char* data() const { return str().data(); }
  std::size_t size() const { return s_.size(); }
  bool empty() const { return s_.empty(); }
  // Overwritten and emptied now, before the text is dropped.
  void wipe() { wipe_string(s_); }
  bool operator==(const SecretText& o) const { return s_ == o.s_; }
  bool operator==(std::string_view o) const { return s_ == o; }
  bool operator==(const std::string& o) const { return s_ == o; }
  bool operator==(const char* o) const { return s_ == o; }

 private:
  std::string s_;
};

// An allocator that overwrites what it hands back: a buffer that grows leaves no copy of its
// earlier content behind.
template <class T>
struct WipingAllocator {
  using value_type = T;
  WipingAllocator() = default;
  template <class U>
  WipingAllocator(const WipingAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) { return std::allocator<T>().allocate(n); }
  void deallocate(T* p, std::size_t n) noexcept {
    wipe_bytes(p, n * sizeof(T));
    std::allocator<T>().deallocate(p, n);
  }
  template <class U>
  bool operator==(const WipingAllocator<U>&) const noexcept {
    return true;
  }
};

// A text buffer for secret bytes; wiped as it grows and when it is dropped.
class WipedBuffer {
 public:
  using String = std::basic_string<char, std::char_traits<char>, WipingAllocator<char>>;
  WipedBuffer() = default;
  WipedBuffer(const WipedBuffer&) = delete;
  WipedBuffer& operator=(const WipedBuffer&) = delete;
  ~WipedBuffer() {
    text_.resize(text_.capacity());
    wipe_bytes(text_.data(), text_.size());
  }
  String& text() { return text_; }
  const String& text() const { return text_; }

 private:
  String text_;
};

// Overwrites the part of the calling thread's stack below the caller, where library calls
// just made (copying a secret through local buffers) left their frames.
void scrub_stack();

// scrub_stack, when this thread handled a secret since it last scrubbed.
inline void scrub_stack_if_secret_handled() {
  if (!detail::secret_on_stack) return;
  detail::secret_on_stack = false;
  scrub_stack();
}

}  // namespace pallwyn
