#pragma once
// One RDP session on FreeRDP, run to its end on the calling thread.
//
// The caller (the session thread of the opening command) supplies the settings, the input
// queue, a sink for what the tab is sent, a trust decision for certificates and server keys,
// and optionally a dialer and a log. `run_rdp_session` connects (with the certificate or key
// prompt, and the fall-back to Standard RDP Security under "auto"), then runs the active
// session: the framebuffer is kept by FreeRDP's gdi in the decoders' BGRA, changed regions are
// flushed as RGBA on the pass that drew them, as at most 16 rectangles, paced by the tab's
// acknowledgements (the window coalesces what it draws itself), input events
// become FreeRDP input calls, and "resize" goes through the display-control channel.
//
// The FreeRDP instance lives and dies on the calling thread; its channel threads reach the
// session only through an internal queue.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "lib/picture.hpp"
#include "rdp/clipboard.hpp"
#include "rdp/config.hpp"
#include "rdp/dialer.hpp"
#include "rdp/errors.hpp"
#include "rdp/frame.hpp"
#include "rdp/input.hpp"
#include "rdp/sound.hpp"

namespace pallwyn::rdp {

struct RdpPointerImage {
  std::uint16_t width = 0, height = 0;
  std::uint16_t hotspot_x = 0, hotspot_y = 0;
  std::span<const std::uint8_t> rgba;  // width × height × 4, alpha is the shape's
};

// What the session tells the tab. Called on the session thread only.
class RdpSink {
 public:
  virtual ~RdpSink() = default;
  virtual void on_connected(std::uint16_t width, std::uint16_t height) = 0;
  virtual void on_resized(std::uint16_t width, std::uint16_t height) = 0;
  // One changed rectangle of the framebuffer; copy it out (`copy_rect`) before returning.
  // The session counts `rect.bytes()` into its acknowledgement window. Only without a
  // `picture()`.
  virtual void on_bitmap(const FrameView& frame, FrameRect rect) = 0;

  // The picture the tab shows, when the sink has one: FreeRDP's gdi then decodes straight into
  // it, holding its lock from the start to the end of each update, and `on_painted` tells of
  // each changed area instead of `on_bitmap`. `resize_picture` gives it a new size (black).
  virtual Picture* picture() { return nullptr; }
  virtual void resize_picture(std::uint16_t, std::uint16_t) {}
  // The bytes sent toward the page for the area, which the session counts into its
  // acknowledgement window (0 when the window draws the picture itself).
  virtual std::uint64_t on_painted(FrameRect) { return 0; }
  // A whole update is painted: the server paused and everything it sent has been read. While
  // not ready, the window has a whole update still to draw: the session leaves the server's
  // next ones in the socket until `input::Wake` (or at most 100 ms) passes.
  virtual void on_update_done() {}
  virtual bool ready_for_update() { return true; }
  virtual void on_pointer(const RdpPointerImage& image) = 0;
  virtual void on_pointer_default() = 0;
  virtual void on_pointer_hidden() = 0;
  // The clipboard channel is ready ("clipboardReady").
  virtual void on_clipboard_ready() {}
  // Progress and end of a copy of server files ("clipboardFiles").
  virtual void on_clipboard_files(const ClipboardFilesEvent&) {}
  // One block of sound: a kind-4 message is 4, `block.header()`, then `block.samples`.
  virtual void on_audio(const AudioBlock&) {}
};

// The user's decision about a server certificate ("SHA256:…" of its DER) or, for Standard RDP
// Security, the server's RSA key. May wait (the session's prompt allows 130 s). Called on the
// session thread for TLS certificates and on the relay thread for server keys, never both at
// once.
class RdpTrust {
 public:
  using Answer = TrustAnswer;
  virtual ~RdpTrust() = default;
  virtual bool confirm(const std::string& fingerprint) = 0;
  // Tells a refusal from a prompt that ran out of time.
  virtual Answer answer(const std::string& fingerprint) {
    return confirm(fingerprint) ? Answer::Accepted : Answer::Refused;
  }
};

// The standard prompt: `ask` sends the fingerprint out (the "cert" event), then the answer is
// awaited on the input queue: certAnswer decides, close or the end of the queue rejects, and so
// does silence for `timeout`. Every other event read meanwhile is dropped.
class InputQueueTrust final : public RdpTrust {
 public:
  InputQueueTrust(std::shared_ptr<RdpInputQueue> input,
                  std::function<void(const std::string& fingerprint)> ask,
                  std::chrono::milliseconds timeout = std::chrono::seconds(130))
      : input_(std::move(input)), ask_(std::move(ask)), timeout_(timeout) {}
  bool confirm(const std::string& fingerprint) override {
    return answer(fingerprint) == Answer::Accepted;
  }
  Answer answer(const std::string& fingerprint) override;

 private:
  std::shared_ptr<RdpInputQueue> input_;
  std::function<void(const std::string&)> ask_;
  std::chrono::milliseconds timeout_;
};

struct RdpSessionParams {
  RdpSessionConfig config;
  std::shared_ptr<RdpInputQueue> input;
  RdpSink* sink = nullptr;
  RdpTrust* trust = nullptr;
  RdpDialer* dialer = nullptr;  // none: a direct TCP connection with the configured time-out
  std::function<void(std::string_view line)> log;  // one line of the session log
  // The desktop clipboard (text); none disables text copies both ways.
  LocalClipboard* clipboard = nullptr;
  // Where copies of server files go; empty: default_clipboard_root().
  std::filesystem::path clipboard_root;
};

struct RdpOutcome {
  enum class Kind { Ended, Failed };
  Kind kind = Kind::Ended;
  // Ended: the reason shown in the tab, none when the input queue closed or the user closed.
  // Failed: the failure text.
  std::optional<std::string> text;
  ErrorKind error_kind = ErrorKind::Other;  // Failed: what the page decides on
};

RdpOutcome run_rdp_session(const RdpSessionParams& params);

}  // namespace pallwyn::rdp
