#include "desktop/input.hpp"

#include <mutex>
#include <vector>

#include "app/state.hpp"
#include "json/record.hpp"
#include "json/value.hpp"

namespace pallwyn::desktop {

namespace {

using json::Form;
using json::required;
using json::with_default;

// The tag of an element that is an object with a string "type"; none otherwise.
std::optional<std::string> tag_of(const json::Value& v) {
  if (!v.is_object()) return std::nullopt;
  auto type = v.find("type");
  if (!type || !type->json().is_string()) return std::nullopt;
  return type->json().get<std::string>();
}

template <class Variant, class Record>
std::optional<Variant> keep(Result<Record> r) {
  if (!r) return std::nullopt;
  return Variant(std::move(*r));
}

}  // namespace

std::optional<rdp::RdpInput> read_rdp_input(const Json& element) {
  namespace in = rdp::input;
  using V = rdp::RdpInput;
  const json::Value v(element);
  const auto tag = tag_of(v);
  if (!tag) return std::nullopt;
  const auto obj = Form::Object;
  if (*tag == "key")
    return keep<V>(json::read_record<in::Key>(v, "Key", obj, required("code", &in::Key::code),
                                              with_default("ext", &in::Key::ext, false),
                                              required("down", &in::Key::down)));
  if (*tag == "unicode")
    return keep<V>(json::read_record<in::Unicode>(
        v, "Unicode", obj, required("ch", &in::Unicode::ch), required("down", &in::Unicode::down)));
  if (*tag == "move")
    return keep<V>(json::read_record<in::Move>(v, "Move", obj, required("x", &in::Move::x),
                                               required("y", &in::Move::y)));
  if (*tag == "button")
    return keep<V>(json::read_record<in::Button>(
        v, "Button", obj, required("x", &in::Button::x), required("y", &in::Button::y),
        required("button", &in::Button::button), required("down", &in::Button::down)));
  if (*tag == "wheel")
    return keep<V>(json::read_record<in::Wheel>(
        v, "Wheel", obj, required("x", &in::Wheel::x), required("y", &in::Wheel::y),
        required("delta", &in::Wheel::delta),
        with_default("horizontal", &in::Wheel::horizontal, false)));
  if (*tag == "sync")
    return keep<V>(json::read_record<in::Sync>(v, "Sync", obj,
                                               with_default("caps", &in::Sync::caps, false),
                                               with_default("num", &in::Sync::num, false),
                                               with_default("scroll", &in::Sync::scroll, false)));
  if (*tag == "releaseAll") return V(in::ReleaseAll{});
  if (*tag == "resize")
    return keep<V>(json::read_record<in::Resize>(v, "Resize", obj,
                                                 required("width", &in::Resize::width),
                                                 required("height", &in::Resize::height)));
  if (*tag == "ack")
    return keep<V>(json::read_record<in::Ack>(v, "Ack", obj, required("bytes", &in::Ack::bytes)));
  if (*tag == "certAnswer")
    return keep<V>(json::read_record<in::CertAnswer>(v, "CertAnswer", obj,
                                                     required("accept", &in::CertAnswer::accept)));
  if (*tag == "close") return V(in::Close{});
  return std::nullopt;
}

std::optional<VncInput> read_vnc_input(const Json& element) {
  namespace in = vnc_input;
  using V = VncInput;
  const json::Value v(element);
  const auto tag = tag_of(v);
  if (!tag) return std::nullopt;
  const auto obj = Form::Object;
  if (*tag == "key")
    return keep<V>(json::read_record<in::Key>(v, "Key", obj, required("keysym", &in::Key::keysym),
                                              required("down", &in::Key::down)));
  if (*tag == "pointer")
    return keep<V>(json::read_record<in::Pointer>(v, "Pointer", obj, required("x", &in::Pointer::x),
                                                  required("y", &in::Pointer::y),
                                                  required("buttons", &in::Pointer::buttons)));
  if (*tag == "clipboard")
    return keep<V>(json::read_record<in::Clipboard>(v, "Clipboard", obj,
                                                    required("text", &in::Clipboard::text)));
  if (*tag == "ack")
    return keep<V>(json::read_record<in::Ack>(v, "Ack", obj, required("bytes", &in::Ack::bytes)));
  if (*tag == "close") return V(in::Close{});
  return std::nullopt;
}

void send_rdp_input(AppState& state, std::string_view session_id, std::span<const Json> events) {
  const auto session = state.rdp_sessions.find(std::string(session_id)).value_or(nullptr);
  if (!session) return;
  for (const Json& element : events) {
    auto event = read_rdp_input(element);
    if (!event || std::holds_alternative<rdp::input::CertAnswer>(*event)) continue;
    if (!session->input.push(std::move(*event))) return;
  }
}

bool deliver_vnc_input(const VncSession& session, VncInput event) {
  const bool users = std::holds_alternative<vnc_input::Key>(event) ||
                     std::holds_alternative<vnc_input::Pointer>(event) ||
                     std::holds_alternative<vnc_input::Clipboard>(event);
  if (users && session.write_input) return session.write_input(event);
  return session.input && session.input->push(std::move(event));
}

void send_vnc_input(AppState& state, std::string_view session_id, std::span<const Json> events) {
  const auto session = state.vnc_sessions.find(std::string(session_id)).value_or(nullptr);
  if (!session || !session->input) return;
  for (const Json& element : events) {
    auto event = read_vnc_input(element);
    if (!event) continue;
    if (!deliver_vnc_input(*session, std::move(*event))) return;
  }
}

namespace {
template <class T>
void remove_if_own(Registry<std::shared_ptr<T>>& registry, const std::string& session_id,
                   const std::weak_ptr<T>& own) {
  if (const auto mine = own.lock()) registry.take_if(session_id, mine);
}
}  // namespace

void remove_rdp_session(AppState& state, const std::string& session_id,
                        const std::weak_ptr<RdpSession>& own) {
  remove_if_own(state.rdp_sessions, session_id, own);
}

void remove_vnc_session(AppState& state, const std::string& session_id,
                        const std::weak_ptr<VncSession>& own) {
  remove_if_own(state.vnc_sessions, session_id, own);
}

}  // namespace pallwyn::desktop
