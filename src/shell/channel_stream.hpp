#pragma once
// The body of a byte channel's fetch: a stream that stays open and hands WebKit each message
// (u32 LE length, then the bytes) as it is queued. One request carries the channel for as long
// as the page reads it, so a message costs neither a request nor a round trip of its own.
#include <gio/gio.h>

#include <array>
#include <cstdint>
#include <memory>

#include "shell/gobject.hpp"

namespace pallwyn::shell {

// The 4-byte little-endian length that precedes each message.
std::array<std::uint8_t, 4> frame_prefix(std::uint32_t length);

// A new, empty, open stream. It is pollable: WebKit's asynchronous reads wait on the main
// context of the thread that made it (the GUI thread) until a message is queued.
GRef<GInputStream> channel_stream_new();

// Queues one message and wakes a waiting read. Any thread. Refused (the message is left with
// the caller) once the stream is finished or closed.
bool channel_stream_push(GInputStream* stream, BytesPtr& message);

// No more messages: reads return what is queued, then the end of the stream. Any thread.
void channel_stream_finish(GInputStream* stream);

// A reference that does not keep the stream alive: the stream goes when WebKit lets go of its
// request, and `lock` then returns none.
class StreamRef {
 public:
  explicit StreamRef(GInputStream* stream);
  ~StreamRef();
  StreamRef(const StreamRef&) = delete;
  StreamRef& operator=(const StreamRef&) = delete;
  GRef<GInputStream> lock() const;

 private:
  std::unique_ptr<GWeakRef> ref_;  // GWeakRef must not move once set
};

}  // namespace pallwyn::shell
