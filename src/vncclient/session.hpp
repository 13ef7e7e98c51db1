#pragma once
// The VNC side of a desktop tab: `vnc_open` connects (within the login time-out), runs the
// RFB login (within it again), and only then registers the session and starts its two tasks on
// the shared runtime: the session, which drives the client and writes the tab's messages to
// the outgoing queue, and the forwarder, which moves them to the tab's channel and removes the
// registry entry once "closed" has passed; with the clipboard shared, a third relays local
// clipboard changes to the server (vncclient/clipboard_relay). It removes only the entry it was
// started for, never a later session opened under the same id.
#include <asio/awaitable.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/app.hpp"
#include "app/channel.hpp"
#include "connect/route.hpp"
#include "desktop/channel.hpp"
#include "desktop/input.hpp"
#include "lib/error.hpp"
#include "vnc/client.hpp"
#include "vnc/session.hpp"
#include "vncclient/args.hpp"
#include "vncclient/clipboard_relay.hpp"

namespace pallwyn::vncclient {

struct VncOpenHooks {
  // Opens the jump chain (`connect::open_jump_route`, as for RDP). None: a session with a jump
  // chain is refused with a clear text.
  connect::JumpRouteOpener open_jump;
  // Options of the session task (tests watch its counters through them).
  vnc::VncSessionOptions session;
  // The desktop clipboard, for a connection whose clipboard setting lets local text go to the
  // server. None: only the tab's "type clipboard" sends it.
  std::function<std::unique_ptr<rdp::LocalClipboard>()> local_clipboard;
  std::chrono::milliseconds clipboard_period = kClipboardPeriod;
};

// The whole opening command. On failure nothing is registered and nothing reaches the tab.
asio::awaitable<VoidResult> vnc_open(AppHandle app, VncOpenArgs args, ChannelPtr on_event,
                                     VncOpenHooks hooks = {});

// What the session says, as messages on the tab's outgoing queue. Its last message is
// "closed"; before it the input queue is closed, so later input is refused at once. Painted
// areas are told to `surface` (the picture the client paints, whose page is the same queue:
// `desktop_surface`), which sends them on or keeps them for the window.
// `from_server` (when given) hears each clipboard text of the server.
std::shared_ptr<vnc::VncSink> make_desktop_sink(
    desktop::DesktopSender events, std::shared_ptr<runtime::UnboundedQueue<vnc::VncInput>> input,
    std::shared_ptr<desktop::Surface> surface,
    std::shared_ptr<ServerClipboardText> from_server = nullptr);

// The tab's picture for a session whose page is `events`, its window's taking of the picture
// waking the session through `input`.
std::shared_ptr<desktop::Surface> desktop_surface(
    desktop::DesktopSender events, std::shared_ptr<runtime::UnboundedQueue<vnc::VncInput>> input);

// The forwarder task; returns after forwarding "closed", or when the queue has ended. It waits
// in the runtime's queues, so it holds the application weakly: a strong handle would keep the
// application and its runtime alive for ever once the runtime stops while it waits.
asio::awaitable<void> forward_vnc_events(std::weak_ptr<AppContext> app, std::string session_id,
                                         desktop::DesktopReceiver events, ChannelPtr on_event,
                                         std::weak_ptr<VncSession> own);

}  // namespace pallwyn::vncclient
