#pragma once
// Owning handles for the GLib, GObject and WebKit values the shell keeps.
#include <gio/gio.h>
#include <glib-object.h>

#include <memory>
#include <string>
#include <utility>

namespace pallwyn::shell {

// One strong reference to a GObject.
template <class T>
class GRef {
 public:
  GRef() = default;
  // Takes over a reference the caller owns (a "transfer full" return value).
  static GRef adopt(T* p) {
    GRef r;
    r.p_ = p;
    return r;
  }
  // Adds a reference of its own.
  static GRef share(T* p) {
    if (p) g_object_ref(p);
    return adopt(p);
  }
  GRef(const GRef& o) : p_(o.p_) {
    if (p_) g_object_ref(p_);
  }
  GRef(GRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  GRef& operator=(GRef o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~GRef() {
    if (p_) g_object_unref(p_);
  }
  T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  void reset() { GRef().swap_with(*this); }

 private:
  void swap_with(GRef& o) { std::swap(p_, o.p_); }
  T* p_ = nullptr;
};

struct BytesUnref {
  void operator()(GBytes* b) const { g_bytes_unref(b); }
};
using BytesPtr = std::unique_ptr<GBytes, BytesUnref>;

struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

struct CharFree {
  void operator()(char* s) const { g_free(s); }
};
using CharPtr = std::unique_ptr<char, CharFree>;

struct StrvFree {
  void operator()(char** v) const { g_strfreev(v); }
};
using StrvPtr = std::unique_ptr<char*, StrvFree>;

inline std::string error_message(const GError* e) {
  return e && e->message ? e->message : std::string();
}

}  // namespace pallwyn::shell
