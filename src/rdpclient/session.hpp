#pragma once
// The RDP side of a desktop tab: `rdp_open` prepares the settings, registers the session,
// starts its own OS thread (named "rdp-" and the first 8 bytes of the id, 16 MiB of stack,
// a private single-threaded runtime) and its event forwarder on the shared runtime.
//
// The thread runs the whole protocol session and always ends by sending exactly one "closed"
// event. The forwarder moves the session's messages to the tab's channel unchanged, turns the
// "cert" event into the trust prompt, and removes the registry entry when "closed" passes; it
// removes only the entry it was started for, never a later session opened under the same id.
#include <asio/awaitable.hpp>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.hpp"
#include "app/channel.hpp"
#include "connect/route.hpp"
#include "desktop/channel.hpp"
#include "desktop/input.hpp"
#include "lib/error.hpp"
#include "rdp/clipboard.hpp"
#include "rdp/config.hpp"
#include "rdp/input.hpp"
#include "rdp/keyboard_layout.hpp"
#include "rdp/session.hpp"
#include "rdpclient/args.hpp"
#include "rdpclient/connect.hpp"

namespace pallwyn::rdpclient {

inline constexpr std::size_t kRdpThreadStack = 16 * 1024 * 1024;

struct RdpOpenHooks {
  // Opens the jump chain of the arguments (`connect::open_jump_route`); an error fails
  // `rdp_open` unchanged. None: a session with a jump chain is refused with a clear text.
  connect::JumpRouteOpener open_jump;
  // The environment as the client name reads it (tests replace it).
  std::function<std::optional<std::string>(const char* name)> getenv;
  // The desktop clipboard of a session whose connection shares it. None: no text crosses
  // (the clipboard channel is still offered).
  std::function<std::unique_ptr<rdp::LocalClipboard>()> local_clipboard;
  // The local keyboard's layout, read when the connection's layout is "Automatic"; it may block
  // briefly (it runs on the blocking pool). None, or no hook: US is announced.
  std::function<std::optional<rdp::XkbLayout>()> local_keyboard_layout;
};

// The whole opening command. Fails only for a blank host, the secret, the jump chain or a
// thread that cannot start; everything later reaches the tab as a "closed" event.
asio::awaitable<VoidResult> rdp_open(AppHandle app, RdpOpenArgs args, ChannelPtr on_event,
                                     RdpOpenHooks hooks = {});

// Keeps ASCII letters, digits, "_" and "-", at most 7 of them; "PASTA" when none is left.
std::string sanitize_drive_name(std::string_view name);
// COMPUTERNAME, else HOSTNAME (a set empty value counts), else the product name.
std::string rdp_client_name(
    const std::function<std::optional<std::string>(const char* name)>& getenv);
// The drives whose path is an existing directory (symbolic links followed), names sanitised.
std::vector<rdp::SharedDrive> usable_drives(const std::vector<RdpDrive>& drives);
// "rdp-" and the id's first 8 bytes, cut back to a whole UTF-8 character.
std::string rdp_thread_name(std::string_view session_id);

// What the protocol session says, as messages on the tab's outgoing queue (the queue must
// outlive the sink).
std::unique_ptr<rdp::RdpSink> make_rdp_desktop_sink(const desktop::DesktopSender& events);

// Body of the session thread. Always sends one "closed" as its last message; then closes the
// jump host's connection, if any. With a surface, the session decodes into its picture.
void run_rdp_client_thread(rdp::RdpSessionConfig config, std::shared_ptr<rdp::RdpInputQueue> input,
                           desktop::DesktopSender events, std::optional<connect::JumpRoute> jump,
                           std::unique_ptr<rdp::LocalClipboard> clipboard = nullptr,
                           std::shared_ptr<desktop::Surface> surface = nullptr);

// Starts the session thread, detached. Failure: the OS error.
VoidResult start_rdp_client_thread(const std::string& name, rdp::RdpSessionConfig config,
                                   std::shared_ptr<rdp::RdpInputQueue> input,
                                   desktop::DesktopSender events,
                                   std::optional<connect::JumpRoute> jump,
                                   std::unique_ptr<rdp::LocalClipboard> clipboard = nullptr,
                                   std::shared_ptr<desktop::Surface> surface = nullptr);

// The forwarder task; returns after "closed" or when the event queue has ended.
asio::awaitable<void> forward_rdp_events(AppHandle app, std::string host, std::uint16_t port,
                                         std::string session_id, desktop::DesktopReceiver events,
                                         rdp::RdpInputSender input, ChannelPtr on_event,
                                         std::weak_ptr<RdpSession> own);

// Asks the trust prompt about the certificate and queues the answer as `certAnswer`; a failed
// prompt answers no.
asio::awaitable<void> confirm_rdp_certificate(AppHandle app, std::string host, std::uint16_t port,
                                              std::string fingerprint, rdp::RdpInputSender input);

}  // namespace pallwyn::rdpclient
