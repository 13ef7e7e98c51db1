#pragma once
// The input events a desktop tab sends with `rdp_input` and `vnc_input`, read one element at a
// time, and their delivery into the input queue of the open session.
//
// An element is read by strict rules: "type" names the variant exactly; members that are not
// fields are skipped; a field given twice, a value of the wrong JSON kind or out of range, or a
// missing required field makes the element unreadable. Unreadable elements are dropped without
// a word and the rest of the batch is delivered.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "desktop/surface.hpp"
#include "json/json.hpp"
#include "rdp/input.hpp"
#include "runtime/unbounded_queue.hpp"
#include "vnc/input.hpp"

namespace pallwyn {

struct AppState;

namespace desktop {

// The VNC session's input is the VNC client's own type; the short names are for the readers.
namespace vnc_input {
using Key = vnc::VncKeyInput;
using Pointer = vnc::VncPointerInput;
using Clipboard = vnc::VncClipboardInput;
using Ack = vnc::VncAckInput;
using Close = vnc::VncCloseInput;
}  // namespace vnc_input

using VncInput = vnc::VncInput;

// None when the element is unreadable. A "certAnswer" is readable here; delivery from the page
// drops it (only the back end's own certificate prompt answers it).
std::optional<rdp::RdpInput> read_rdp_input(const Json& element);
std::optional<VncInput> read_vnc_input(const Json& element);

}  // namespace desktop

// Registry entries. Each holds the sending end of the session's input queue and the picture the
// window can draw itself; the forwarder that ends a session removes the entry only while it is
// still this same object, so a session opened again under the same id is never taken out by
// the old one's end.
struct RdpSession {
  rdp::RdpInputSender input;
  std::shared_ptr<desktop::Surface> surface;
};
struct VncSession {
  std::shared_ptr<runtime::UnboundedQueue<desktop::VncInput>> input;
  std::shared_ptr<desktop::Surface> surface;
  // Writes the user's keys, pointer and clipboard text to the server from the caller's thread
  // (`vnc::VncClient::input_writer`), in order, without a turn of the session; absent, they go
  // through `input` as the rest does.
  std::function<bool(const desktop::VncInput&)> write_input;
};

namespace desktop {

// Delivers one batch under the registry lock: unknown id, unreadable elements and (RDP) page
// certificate answers are dropped; a closed queue drops the rest of the batch. VNC: the user's
// input is written at once where the session has a writer for it (`VncSession::write_input`).
void send_rdp_input(AppState& state, std::string_view session_id, std::span<const Json> events);
void send_vnc_input(AppState& state, std::string_view session_id, std::span<const Json> events);
// One event into `session`, as a batch's are; false once it takes no more.
bool deliver_vnc_input(const VncSession& session, VncInput event);

// Removes the entry under `session_id` only while it is `own`; dropped outside the lock.
void remove_rdp_session(AppState& state, const std::string& session_id,
                        const std::weak_ptr<RdpSession>& own);
void remove_vnc_session(AppState& state, const std::string& session_id,
                        const std::weak_ptr<VncSession>& own);

}  // namespace desktop
}  // namespace pallwyn
