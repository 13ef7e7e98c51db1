#include "desktop/channel.hpp"

#include <algorithm>

#include "json/json.hpp"

namespace pallwyn::desktop {

namespace {

template <class... F>
struct Overload : F... {
  using F::operator()...;
};

Json typed(std::string_view type) {
  Json j = Json::object();
  j["type"] = type;
  return j;
}

Json event_object(const DesktopEvent& event) {
  return std::visit(Overload{
                        [](const event::Cert& e) {
                          Json j = typed("cert");
                          j["fingerprint"] = e.fingerprint;
                          return j;
                        },
                        [](const event::Connected& e) {
                          Json j = typed("connected");
                          j["width"] = e.width;
                          j["height"] = e.height;
                          return j;
                        },
                        [](const event::Resized& e) {
                          Json j = typed("resized");
                          j["width"] = e.width;
                          j["height"] = e.height;
                          return j;
                        },
                        [](const event::PointerDefault&) { return typed("pointerDefault"); },
                        [](const event::PointerHidden&) { return typed("pointerHidden"); },
                        [](const event::ClipboardReady&) { return typed("clipboardReady"); },
                        [](const event::ClipboardFiles& e) {
                          Json j = typed("clipboardFiles");
                          j["state"] = e.state;
                          j["count"] = e.count;
                          j["bytes"] = e.bytes;
                          if (e.message) j["message"] = *e.message;
                          return j;
                        },
                        [](const event::ClipboardText& e) {
                          Json j = typed("clipboardText");
                          j["text"] = e.text;
                          return j;
                        },
                        [](const event::Closed& e) {
                          Json j = typed("closed");
                          j["reason"] = e.reason ? Json(*e.reason) : Json(nullptr);
                          j["error"] = e.error;
                          if (e.error) j["kind"] = error_kind_name(e.kind);
                          return j;
                        },
                    },
                    event);
}

}  // namespace

std::string desktop_event_json(const DesktopEvent& event) {
  return event_object(event).dump(-1, ' ', false, Json::error_handler_t::replace);
}

DesktopReceiver& DesktopReceiver::operator=(DesktopReceiver&& o) noexcept {
  if (this != &o) {
    if (q_) q_->close();
    q_ = std::move(o.q_);
    held_ = std::move(o.held_);
  }
  return *this;
}

std::optional<DesktopMessage> DesktopReceiver::taken(std::optional<DesktopMessage> message) {
  if (message && held_ && !message->empty() &&
      (*message)[0] != static_cast<std::uint8_t>(MessageKind::Event)) {
    *held_ -= message->size();
  }
  return message;
}

DesktopReceiver::~DesktopReceiver() {
  if (q_) q_->close();
}

asio::awaitable<std::optional<DesktopMessage>> DesktopReceiver::recv() {
  if (!q_) co_return std::nullopt;
  co_return taken(co_await q_->pop());
}

std::optional<DesktopMessage> DesktopReceiver::try_recv() {
  if (!q_) return std::nullopt;
  return taken(q_->try_pop());
}

bool DesktopSender::send(DesktopMessage message) const {
  if (!share_) return false;
  const bool event = message.empty() || message[0] == static_cast<std::uint8_t>(MessageKind::Event);
  if (event) return share_->q->push(std::move(message));
  const std::uint64_t size = message.size();
  std::atomic<std::uint64_t>& held = *share_->held;
  // Counted before the push, so the receiver never takes away more than was added.
  if (held.fetch_add(size) + size > kMaxQueuedDesktopBytes) {
    held -= size;
    return false;
  }
  if (share_->q->push(std::move(message))) return true;
  held -= size;
  return false;
}

DesktopQueuePair make_desktop_queue() {
  auto q = std::make_shared<runtime::UnboundedQueue<DesktopMessage>>();
  auto held = std::make_shared<std::atomic<std::uint64_t>>(0);
  DesktopQueuePair pair;
  pair.sender.share_ = std::make_shared<DesktopSender::Share>(q);
  pair.sender.share_->held = held;
  pair.receiver.q_ = std::move(q);
  pair.receiver.held_ = std::move(held);
  return pair;
}

void send_desktop_message(const DesktopSender& queue, std::uint8_t kind,
                          std::span<const std::uint8_t> header,
                          std::span<const std::uint8_t> payload) {
  DesktopMessage m(1 + header.size() + payload.size());
  m[0] = kind;
  std::copy(header.begin(), header.end(), m.begin() + 1);
  std::copy(payload.begin(), payload.end(), m.begin() + 1 + static_cast<long>(header.size()));
  (void)queue.send(std::move(m));
}

void send_desktop_event(const DesktopSender& queue, const DesktopEvent& event) {
  const std::string text = desktop_event_json(event);
  send_desktop_message(queue, static_cast<std::uint8_t>(MessageKind::Event), {},
                       {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

std::array<std::uint8_t, 8> desktop_header(std::uint16_t a, std::uint16_t b, std::uint16_t c,
                                           std::uint16_t d) {
  std::array<std::uint8_t, 8> h{};
  const std::uint16_t v[4] = {a, b, c, d};
  for (int i = 0; i < 4; ++i) {
    h[i * 2] = static_cast<std::uint8_t>(v[i] & 0xFF);
    h[i * 2 + 1] = static_cast<std::uint8_t>(v[i] >> 8);
  }
  return h;
}

void send_bitmap_rect(const DesktopSender& queue, std::uint16_t x, std::uint16_t y,
                      std::uint16_t width, std::uint16_t height,
                      std::span<const std::uint8_t> pixels) {
  send_desktop_message(queue, static_cast<std::uint8_t>(MessageKind::Bitmap),
                       desktop_header(x, y, width, height), pixels);
}

void send_pointer_image(const DesktopSender& queue, std::uint16_t width, std::uint16_t height,
                        std::uint16_t hotspot_x, std::uint16_t hotspot_y,
                        std::span<const std::uint8_t> pixels) {
  send_desktop_message(queue, static_cast<std::uint8_t>(MessageKind::Pointer),
                       desktop_header(width, height, hotspot_x, hotspot_y), pixels);
}

void send_audio_block(const DesktopSender& queue, std::uint32_t sample_rate, std::uint16_t channels,
                      std::span<const std::uint8_t> samples) {
  const auto rate = static_cast<std::uint16_t>(std::min<std::uint32_t>(sample_rate, 65535));
  send_desktop_message(queue, static_cast<std::uint8_t>(MessageKind::Audio),
                       desktop_header(rate, channels, 0, 0), samples);
}

std::optional<EventPeek> peek_event(std::span<const std::uint8_t> message) {
  if (message.empty() || message[0] != static_cast<std::uint8_t>(MessageKind::Event))
    return std::nullopt;
  Json j = Json::parse(message.begin() + 1, message.end(), nullptr, false);
  if (!j.is_object()) return std::nullopt;
  // Either member present with a value that is neither text nor null spoils the whole read:
  // the message then carries no type and is passed on as it is.
  EventPeek peek;
  for (auto [key, slot] : {std::pair{"type", &peek.type}, {"fingerprint", &peek.fingerprint}}) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) continue;
    if (!it->is_string()) return EventPeek{};
    *slot = it->get<std::string>();
  }
  for (auto [key, slot] : {std::pair{"width", &peek.width}, {"height", &peek.height}}) {
    auto it = j.find(key);
    if (it != j.end() && it->is_number_unsigned() && it->get<std::uint64_t>() <= 0xFFFF)
      *slot = static_cast<std::uint16_t>(it->get<std::uint64_t>());
  }
  return peek;
}

}  // namespace pallwyn::desktop
