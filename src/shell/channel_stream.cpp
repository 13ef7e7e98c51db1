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

struct StreamState {
  std::mutex mutex;
  std::deque<BytesPtr> queue;  // length prefixes and bodies, in order
  std::size_t offset = 0;      // bytes of queue.front() already read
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

bool readable(StreamState& s) {
  std::lock_guard lock(s.mutex);
  return !s.queue.empty() || s.finished || s.closed;
}

// Copies what is queued, up to `count`; the messages read to the end are handed back to be
// freed outside the lock (a large one gives its pages back to the system).
gssize read_queued(gpointer stream, void* buffer, gsize count, GError** error) {
  auto& s = state_of(stream);
  std::vector<BytesPtr> done;
  gsize n = 0;
  {
    std::lock_guard lock(s.mutex);
    auto* out = static_cast<std::uint8_t*>(buffer);
    while (n < count && !s.queue.empty()) {
      gsize size = 0;
      const auto* data = static_cast<const std::uint8_t*>(g_bytes_get_data(s.queue.front().get(), &size));
      const gsize take = std::min(count - n, size - s.offset);
      if (take > 0) std::memcpy(out + n, data + s.offset, take);
      n += take;
      s.offset += take;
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
  dropped.swap(s.queue);
  return TRUE;
}

// A source that is ready while the stream is readable; a push wakes the context to look.
struct WaitSource {
  GSource source;
  GObject* stream;
};

gboolean wait_prepare(GSource* source, gint* timeout) {
  *timeout = -1;
  return readable(state_of(reinterpret_cast<WaitSource*>(source)->stream));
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
  bool was_empty = false;
  {
    std::lock_guard lock(s.mutex);
    if (s.finished || s.closed) return false;
    was_empty = s.queue.empty();
    s.queue.push_back(std::move(head));
    s.queue.push_back(std::move(message));
  }
  // Only the first message after a drained queue needs to wake a waiting read.
  if (was_empty) g_main_context_wakeup(s.context);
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
