#pragma once
// A compact JSON writer straight into one buffer. The sealed payload is written this way so
// that secrets are not copied through a JSON tree into memory nobody wipes; the buffer wipes
// what it outgrows.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "lib/wiping.hpp"

namespace pallwyn::vault {

class CompactJsonWriter {
 public:
  explicit CompactJsonWriter(WipedBuffer::String& out) : out_(out) {}

  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }
  void key(std::string_view k);
  void string(std::string_view s);
  void number(std::uint64_t v);
  void boolean(bool v);
  void null();

  // Once the buffer holds `at_least` bytes after a value, `drain` is given it to take out what
  // it holds (a large payload goes on in pieces instead of growing one buffer).
  void drain_at(std::size_t at_least, std::function<void(WipedBuffer::String&)> drain) {
    drain_at_ = at_least;
    drain_ = std::move(drain);
  }

  // False once a text that is not valid UTF-8 was written; such output must not be stored,
  // since no reader could open it again.
  bool ok() const { return ok_; }

 private:
  void open(char c);
  void close(char c);
  void separate();
  void quoted(std::string_view s);
  void maybe_drain() {
    if (drain_ && out_.size() >= drain_at_) drain_(out_);
  }

  WipedBuffer::String& out_;
  bool first_ = true;       // no member or element yet at this level
  bool after_key_ = false;  // the next value follows a key
  bool ok_ = true;
  std::size_t drain_at_ = 0;
  std::function<void(WipedBuffer::String&)> drain_;
};

}  // namespace pallwyn::vault
