#include "shell/channel_stream.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

namespace pallwyn::shell {
namespace {

// A read waits this long for a queue shorter than WebKit's read to fill up: every read is one
// message to the web process, and a flood of small messages would otherwise go as many.
constexpr gint64 kGatherUs = 1000;
constexpr gsize kFullRead = 8192;

struct StreamState {
  std::mutex mutex;
  std::deque<BytesPtr> queue;  // length prefixes and bodies, in order
  std::size_t offset = 0;      // bytes of queue.front() already read
  gsize queued = 0;            // bytes not yet read
  gint64 first_queued_us = 0;  // when the queue last went from empty to not empty
  bool finished = false;
  bool closed = false;
  GMainContext* context = nullptr;
};

struct PwChannelStream {
  GInputStream parent_instance;
  StreamState* state;
};

struct PwChannelStreamClass {
  GInputStreamClass parent_class;
};

void pw_channel_stream_pollable_init(GPollableInputStreamInterface* iface);

G_DEFINE_TYPE_WITH_CODE(PwChannelStream, pw_channel_stream, G_TYPE_INPUT_STREAM,
                        G_IMPLEMENT_INTERFACE(G_TYPE_POLLABLE_INPUT_STREAM,
                                              pw_channel_stream_pollable_init))

StreamState& state_of(gpointer stream) {
  return *reinterpret_cast<PwChannelStream*>(stream)->state;
}

// Microseconds until a read should take what is queued: 0 now, -1 never (nothing queued).
gint64 wait_locked(const StreamState& s) {
  if (s.finished || s.closed || s.queued >= kFullRead) return 0;
  if (s.queue.empty()) return -1;
  return std::max<gint64>(0, s.first_queued_us + kGatherUs - g_get_monotonic_time());
}

bool readable(StreamState& s) {
  std::lock_guard lock(s.mutex);
  return wait_locked(s) == 0;
}

// Copies what is queued, up to `count`; the messages read to the end are handed back to be
// freed outside the lock (a large one gives its pages back to the system).
gssize read_queued(gpointer stream, void* buffer, gsize count, GError** error) {
  auto& s = state_of(stream);
  std::vector<BytesPtr> done;
  gsize n = 0;
  {
    std::lock_guard lock(s.mutex);
    if (wait_locked(s) != 0) {
      g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK, "no message queued");
      return -1;
    }
    auto* out = static_cast<std::uint8_t*>(buffer);
    while (n < count && !s.queue.empty()) {
      gsize size = 0;
      const auto* data = static_cast<const std::uint8_t*>(g_bytes_get_data(s.queue.front().get(), &size));
      const gsize take = std::min(count - n, size - s.offset);
      if (take > 0) std::memcpy(out + n, data + s.offset, take);
      n += take;
      s.offset += take;
      s.queued -= take;
      if (s.offset == size) {
        done.push_back(std::move(s.queue.front()));
        s.queue.pop_front();
        s.offset = 0;
      }
    }
    if (n == 0 && !s.finished && !s.closed) {
      g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK, "no message queued");
      return -1;
    }
  }
  return static_cast<gssize>(n);
}

gssize stream_read(GInputStream* stream, void* buffer, gsize count, GCancellable*, GError** error) {
  return read_queued(stream, buffer, count, error);
}

gboolean stream_close(GInputStream* stream, GCancellable*, GError**) {
  std::deque<BytesPtr> dropped;
  auto& s = state_of(stream);
  std::lock_guard lock(s.mutex);
  s.closed = true;
  s.queued = 0;
  dropped.swap(s.queue);
  return TRUE;
}

// A source that is ready while the stream is readable; a push wakes the context to look.
struct WaitSource {
  GSource source;
  GObject* stream;
};

gboolean wait_prepare(GSource* source, gint* timeout) {
  auto& s = state_of(reinterpret_cast<WaitSource*>(source)->stream);
  std::lock_guard lock(s.mutex);
  const gint64 us = wait_locked(s);
  *timeout = us < 0 ? -1 : static_cast<gint>((us + 999) / 1000);
  return us == 0;
}

gboolean wait_check(GSource* source) {
  return readable(state_of(reinterpret_cast<WaitSource*>(source)->stream));
}

gboolean wait_dispatch(GSource*, GSourceFunc, gpointer) { return G_SOURCE_CONTINUE; }

void wait_finalize(GSource* source) { g_object_unref(reinterpret_cast<WaitSource*>(source)->stream); }

// GLib gives the source a dummy closure when it is added as a child, which needs this member.
gboolean wait_closure_callback(gpointer) { return G_SOURCE_CONTINUE; }

GSourceFuncs kWaitFuncs = {wait_prepare,
                           wait_check,
                           wait_dispatch,
                           wait_finalize,
                           wait_closure_callback,
                           nullptr};

gboolean pollable_can_poll(GPollableInputStream*) { return TRUE; }

gboolean pollable_is_readable(GPollableInputStream* stream) { return readable(state_of(stream)); }

GSource* pollable_create_source(GPollableInputStream* stream, GCancellable* cancellable) {
  GSource* wait = g_source_new(&kWaitFuncs, sizeof(WaitSource));
  reinterpret_cast<WaitSource*>(wait)->stream = G_OBJECT(g_object_ref(stream));
  GSource* source = g_pollable_source_new_full(stream, wait, cancellable);
  g_source_unref(wait);
  return source;
}

gssize pollable_read_nonblocking(GPollableInputStream* stream, void* buffer, gsize count,
                                 GError** error) {
  return read_queued(stream, buffer, count, error);
}

void pw_channel_stream_pollable_init(GPollableInputStreamInterface* iface) {
  iface->can_poll = pollable_can_poll;
  iface->is_readable = pollable_is_readable;
  iface->create_source = pollable_create_source;
  iface->read_nonblocking = pollable_read_nonblocking;
}

void pw_channel_stream_finalize(GObject* object) {
  auto* self = reinterpret_cast<PwChannelStream*>(object);
  g_main_context_unref(self->state->context);
  delete self->state;
  G_OBJECT_CLASS(pw_channel_stream_parent_class)->finalize(object);
}

void pw_channel_stream_class_init(PwChannelStreamClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = pw_channel_stream_finalize;
  G_INPUT_STREAM_CLASS(klass)->read_fn = stream_read;
  G_INPUT_STREAM_CLASS(klass)->close_fn = stream_close;
}

void pw_channel_stream_init(PwChannelStream* self) {
  self->state = new StreamState;
  self->state->context = g_main_context_ref_thread_default();
}

bool is_channel_stream(GInputStream* stream) {
  return G_TYPE_CHECK_INSTANCE_TYPE(stream, pw_channel_stream_get_type());
}

}  // namespace

std::array<std::uint8_t, 4> frame_prefix(std::uint32_t length) {
  return {static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
          static_cast<std::uint8_t>(length >> 16), static_cast<std::uint8_t>(length >> 24)};
}

GRef<GInputStream> channel_stream_new() {
  return GRef<GInputStream>::adopt(
      G_INPUT_STREAM(g_object_new(pw_channel_stream_get_type(), nullptr)));
}

bool channel_stream_push(GInputStream* stream, BytesPtr& message) {
  if (!stream || !is_channel_stream(stream) || !message) return false;
  auto& s = state_of(stream);
  const auto prefix = frame_prefix(static_cast<std::uint32_t>(g_bytes_get_size(message.get())));
  BytesPtr head(g_bytes_new(prefix.data(), prefix.size()));
  bool wake = false;
  {
    std::lock_guard lock(s.mutex);
    if (s.finished || s.closed) return false;
    const bool was_empty = s.queue.empty();
    if (was_empty) s.first_queued_us = g_get_monotonic_time();
    const gsize before = s.queued;
    s.queued += prefix.size() + g_bytes_get_size(message.get());
    wake = was_empty || (before < kFullRead && s.queued >= kFullRead);
    s.queue.push_back(std::move(head));
    s.queue.push_back(std::move(message));
  }
  // A waiting read looks again when the queue starts (to set its timer) and when it fills.
  if (wake) g_main_context_wakeup(s.context);
  return true;
}

void channel_stream_finish(GInputStream* stream) {
  if (!stream || !is_channel_stream(stream)) return;
  auto& s = state_of(stream);
  {
    std::lock_guard lock(s.mutex);
    s.finished = true;
  }
  g_main_context_wakeup(s.context);
}

StreamRef::StreamRef(GInputStream* stream) : ref_(std::make_unique<GWeakRef>()) {
  g_weak_ref_init(ref_.get(), stream);
}

StreamRef::~StreamRef() { g_weak_ref_clear(ref_.get()); }

GRef<GInputStream> StreamRef::lock() const {
  return GRef<GInputStream>::adopt(static_cast<GInputStream*>(g_weak_ref_get(ref_.get())));
}

}  // namespace pallwyn::shell
