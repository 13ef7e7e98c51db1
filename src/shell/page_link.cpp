#include "shell/page_link.hpp"

#include <atomic>
#include <limits>
#include <utility>

namespace pallwyn::shell {
namespace {

constexpr std::uint64_t kMaxPageId = std::numeric_limits<std::uint32_t>::max();

std::uint32_t generation_of(std::uint64_t key) { return static_cast<std::uint32_t>(key >> 32); }
std::uint32_t page_id_of(std::uint64_t key) { return static_cast<std::uint32_t>(key); }

void append_json(std::string& out, const Json& value) {
  // Text from the back end may carry invalid UTF-8; the page gets U+FFFD instead of nothing.
  out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

class PageChannel final : public Channel {
 public:
  PageChannel(std::weak_ptr<PageLink> link, std::uint64_t key, bool counted)
      : link_(std::move(link)), key_(key), counted_(counted) {}
  ~PageChannel() override {
    if (!counted_) return;
    if (auto link = link_.lock()) link->release(key_);
  }
  PageChannel(const PageChannel&) = delete;
  PageChannel& operator=(const PageChannel&) = delete;

  void send(Json message) override {
    if (!claim(Kind::Json)) return;
    if (auto link = link_.lock()) link->send_message(key_, std::move(message));
  }
  void send_bytes(std::span<const std::uint8_t> bytes) override {
    if (!claim(Kind::Bytes)) return;
    if (auto link = link_.lock()) link->send_bytes(key_, bytes);
  }
  void send_bytes_owned(std::vector<std::uint8_t> bytes) override {
    if (!claim(Kind::Bytes)) return;
    if (auto link = link_.lock()) link->send_bytes_owned(key_, std::move(bytes));
  }
  std::uint64_t id() const override { return key_; }

 private:
  enum class Kind : int { None, Json, Bytes };
  // A channel carries one kind: the first send decides, the other kind is dropped.
  bool claim(Kind kind) {
    Kind expected = Kind::None;
    if (kind_.compare_exchange_strong(expected, kind)) return true;
    if (expected == kind) return true;
    g_warning("channel %llu carries one kind of message only; dropped",
              static_cast<unsigned long long>(key_));
    return false;
  }

  std::weak_ptr<PageLink> link_;
  std::uint64_t key_;
  bool counted_;  // holds the link's entry for the channel
  std::atomic<Kind> kind_{Kind::None};
};

}  // namespace

void tag_channel_refs(Json& value, std::uint32_t generation) {
  if (value.is_object()) {
    if (value.size() == 1) {
      auto it = value.find("__channel");
      if (it != value.end() &&
          (it->is_number_unsigned() || (it->is_number_integer() && it->get<std::int64_t>() >= 0))) {
        const auto id = it->get<std::uint64_t>();
        if (id <= kMaxPageId) *it = channel_key(generation, static_cast<std::uint32_t>(id));
        return;
      }
    }
    for (auto& child : value) tag_channel_refs(child, generation);
  } else if (value.is_array()) {
    for (auto& child : value) tag_channel_refs(child, generation);
  }
}

void PageLink::attach(WebKitWebView* view) {
  std::lock_guard lock(mutex_);
  view_ = view;
}

void PageLink::detach() {
  std::lock_guard lock(mutex_);
  view_ = nullptr;
  pending_.clear();
  finish_sockets_locked();
  ++generation_;
}

void PageLink::new_page() {
  std::lock_guard lock(mutex_);
  if (++generation_ == 0) generation_ = 1;  // 0 never names a page
  finish_sockets_locked();
  std::erase_if(pending_, [](const Op& op) { return op.kind != Op::Kind::Event; });
}

std::uint32_t PageLink::generation() const {
  std::lock_guard lock(mutex_);
  return generation_;
}

void PageLink::finish_sockets_locked() {
  for (auto& [id, queue] : bytes_) {
    if (queue.socket) queue.socket->finish();
  }
  bytes_.clear();
}

ChannelPtr PageLink::channel(std::uint64_t key) {
  bool counted = false;
  {
    std::lock_guard lock(mutex_);
    if (current_locked(key)) {
      ++bytes_[page_id_of(key)].holders;
      counted = true;
    }
  }
  return std::make_shared<PageChannel>(weak_from_this(), key, counted);
}

void PageLink::release(std::uint64_t key) {
  std::lock_guard lock(mutex_);
  // A channel of an older page: its entry went with that page.
  if (generation_of(key) != generation_) return;
  auto it = bytes_.find(page_id_of(key));
  if (it == bytes_.end()) return;
  ByteQueue& queue = it->second;
  if (queue.holders > 0 && --queue.holders > 0) return;
  if (queue.socket) {
    // What is queued goes first, then the closing frame.
    queue.socket->finish();
    bytes_.erase(it);
    return;
  }
  // Messages the page was told of and has not taken yet stay for the connection it opens
  // (a session's last output and its "closed"); it is finished once it has them.
  if (queue.messages.empty() || queue.page_left) bytes_.erase(it);
}

PageLink::Counts PageLink::counts() const {
  std::lock_guard lock(mutex_);
  Counts out;
  out.channels = bytes_.size();
  for (const auto& [id, queue] : bytes_) {
    out.connections += queue.socket ? 1 : 0;
    out.held += queue.holders > 0 ? 1 : 0;
    out.waiting += queue.holders == 0 && !queue.messages.empty() ? 1 : 0;
  }
  return out;
}

bool PageLink::current_locked(std::uint64_t key) const {
  return view_ != nullptr && generation_ != 0 && generation_of(key) == generation_;
}

void PageLink::emit(std::string_view event, Json payload) {
  std::lock_guard lock(mutex_);
  if (!view_) return;
  push_locked(Op{Op::Kind::Event, 0, std::string(event), std::move(payload)});
}

void PageLink::send_message(std::uint64_t key, Json message) {
  std::lock_guard lock(mutex_);
  if (!current_locked(key)) return;
  push_locked(Op{Op::Kind::Message, page_id_of(key), {}, std::move(message)});
}

void PageLink::send_bytes(std::uint64_t key, std::span<const std::uint8_t> bytes) {
  if (bytes.size() > kMaxPageId) {
    g_warning("byte message of %zu bytes is too large for a channel; dropped", bytes.size());
    return;
  }
  {
    std::lock_guard lock(mutex_);
    if (!current_locked(key)) return;
  }
  // The one copy of the message; the socket writes these same bytes.
  queue_bytes(key, BytesPtr(g_bytes_new(bytes.data(), bytes.size())));
}

void PageLink::send_bytes_owned(std::uint64_t key, std::vector<std::uint8_t> bytes) {
  if (bytes.size() > kMaxPageId) {
    g_warning("byte message of %zu bytes is too large for a channel; dropped", bytes.size());
    return;
  }
  // The buffer itself is written to the socket; it is freed once that is done.
  auto* owned = new std::vector<std::uint8_t>(std::move(bytes));
  queue_bytes(key,
              BytesPtr(g_bytes_new_with_free_func(
                  owned->data(), owned->size(),
                  [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, owned)));
}

void PageLink::queue_bytes(std::uint64_t key, BytesPtr message) {
  std::lock_guard lock(mutex_);
  if (!current_locked(key)) return;
  const auto it = bytes_.find(page_id_of(key));
  // Not held by this page's Channel objects, or the page no longer listens.
  if (it == bytes_.end() || it->second.page_left) return;
  auto& queue = it->second;
  if (queue.socket) {
    if (queue.socket->push(message)) return;
    // The page's connection is ending; it opens another when told.
    queue.socket.reset();
    queue.signalled = false;
  }
  const std::size_t size = g_bytes_get_size(message.get());
  if (queue.bytes + size > ByteSocket::kMaxQueuedBytes) {
    g_warning("byte channel %u: no connection takes the messages; dropped", page_id_of(key));
    return;
  }
  queue.bytes += size;
  queue.messages.push_back(std::move(message));
  if (!queue.signalled) {
    queue.signalled = true;
    push_locked(Op{Op::Kind::BytesWaiting, page_id_of(key), {}, Json(generation_)});
  }
}

void PageLink::attach_socket(std::uint32_t generation, std::uint32_t page_id,
                             std::shared_ptr<ByteSocket> socket) {
  std::lock_guard lock(mutex_);
  if (!view_ || generation == 0 || generation != generation_) {
    socket->finish();
    return;
  }
  const auto it = bytes_.find(page_id);
  // The channel is gone on both sides, or the page closed it before: nothing more comes.
  if (it == bytes_.end() || it->second.page_left) {
    socket->finish();
    return;
  }
  auto& queue = it->second;
  if (queue.socket) queue.socket->finish();
  queue.socket.reset();
  std::size_t sent = 0;
  while (sent < queue.messages.size()) {
    const std::size_t size = g_bytes_get_size(queue.messages[sent].get());
    if (!socket->push(queue.messages[sent])) break;
    queue.bytes -= size;
    ++sent;
  }
  queue.messages.erase(queue.messages.begin(),
                       queue.messages.begin() + static_cast<std::ptrdiff_t>(sent));
  if (!queue.messages.empty()) {
    // It closed at once; the rest waits for the next one.
    queue.signalled = true;
    push_locked(Op{Op::Kind::BytesWaiting, page_id, {}, Json(generation_)});
    return;
  }
  queue.signalled = false;
  if (queue.holders == 0) {
    // The back end let go while the page was on its way: it has everything now.
    socket->finish();
    bytes_.erase(it);
    return;
  }
  hold_socket_locked(page_id, std::move(socket));
}

void PageLink::hold_socket_locked(std::uint32_t page_id, std::shared_ptr<ByteSocket> socket) {
  ByteSocket* raw = socket.get();
  const auto ended = socket->on_end(
      [link = weak_from_this(), generation = generation_, page_id, raw](bool page_left) {
        if (auto self = link.lock()) self->socket_ended(generation, page_id, raw, page_left);
      });
  auto it = bytes_.find(page_id);
  it->second.socket = std::move(socket);
  if (ended) connection_ended_locked(it, *ended);
}

void PageLink::socket_ended(std::uint32_t generation, std::uint32_t page_id,
                            const ByteSocket* socket, bool page_left) {
  std::lock_guard lock(mutex_);
  if (generation != generation_) return;
  const auto it = bytes_.find(page_id);
  if (it == bytes_.end() || it->second.socket.get() != socket) return;
  connection_ended_locked(it, page_left);
}

void PageLink::connection_ended_locked(std::unordered_map<std::uint32_t, ByteQueue>::iterator it,
                                       bool page_left) {
  ByteQueue& queue = it->second;
  queue.socket.reset();
  queue.signalled = false;
  if (page_left) {
    queue.page_left = true;
    queue.messages.clear();
    queue.bytes = 0;
  }
  if (queue.holders == 0) bytes_.erase(it);
}

void PageLink::push_locked(Op op) {
  pending_.push_back(std::move(op));
  if (flush_scheduled_) return;
  flush_scheduled_ = true;
  // An idle source rather than gui::post: posting from the GUI thread would run at once,
  // and the batch is meant to gather everything sent during the current turn.
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, flush_source, new std::weak_ptr<PageLink>(weak_from_this()),
                        [](gpointer data) { delete static_cast<std::weak_ptr<PageLink>*>(data); });
  g_source_attach(source, nullptr);
  g_source_unref(source);
}

gboolean PageLink::flush_source(gpointer data) {
  if (auto link = static_cast<std::weak_ptr<PageLink>*>(data)->lock()) {
    try {
      link->flush();
    } catch (const std::exception& e) {
      g_warning("page delivery failed: %s", e.what());
    }
  }
  return G_SOURCE_REMOVE;
}

void PageLink::flush() {
  std::vector<Op> ops;
  WebKitWebView* view = nullptr;
  {
    std::lock_guard lock(mutex_);
    ops.swap(pending_);
    flush_scheduled_ = false;
    view = view_;
  }
  if (!view || ops.empty()) return;

  std::string script = "(()=>{const P=window.__PALLWYN__;if(!P)return;";
  for (std::size_t i = 0; i < ops.size();) {
    const Op& op = ops[i];
    switch (op.kind) {
      case Op::Kind::Message: {
        script += "P.__deliver([";
        for (bool first = true; i < ops.size() && ops[i].kind == Op::Kind::Message; ++i) {
          if (!first) script += ',';
          first = false;
          script += '[';
          script += std::to_string(ops[i].page_id);
          script += ',';
          append_json(script, ops[i].value);
          script += ']';
        }
        script += "]);";
        continue;
      }
      case Op::Kind::BytesWaiting:
        script += "P.__bytes(" + std::to_string(op.page_id) + ',' + op.value.dump() + ");";
        break;
      case Op::Kind::Event:
        script += "P.__event(";
        append_json(script, Json(op.event));
        script += ',';
        append_json(script, op.value);
        script += ");";
        break;
    }
    ++i;
  }
  script += "})()";
  webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace pallwyn::shell
