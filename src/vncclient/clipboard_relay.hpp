#pragma once
// Local clipboard text to a VNC server, as the RDP session announces its changes: the system
// clipboard is read once a period and a new text goes to the session as clipboard input.
// Text the server itself put there (through the tab) is not sent back.
#include <asio/awaitable.hpp>
#include <asio/thread_pool.hpp>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/input.hpp"
#include "rdp/clipboard.hpp"

namespace pallwyn::vncclient {

inline constexpr std::chrono::milliseconds kClipboardPeriod{1000};

// The last text the server sent, shared by the session's sink and the relay.
class ServerClipboardText {
 public:
  void heard(std::string_view text) {
    std::lock_guard lock(m_);
    text_ = std::string(text);
  }
  std::optional<std::string> last() const {
    std::lock_guard lock(m_);
    return text_;
  }

 private:
  mutable std::mutex m_;
  std::optional<std::string> text_;
};

// Decides, read by read, what to send. I/O-free.
class LocalClipboardWatch {
 public:
  // The text to send after reading `local`: none when the clipboard holds no text, has not
  // changed since the last read, or holds what the server sent last. The first text read is
  // sent, so a paste in the session gets what was copied before it opened.
  std::optional<std::string> next(std::optional<std::string> local,
                                  const std::optional<std::string>& from_server);

 private:
  std::optional<std::string> last_;
};

// Runs until the session `own` is gone or its input is closed. Reads the clipboard on
// `blocking` (the runtime's blocking pool; the runtime itself is not held, as the task waits
// in its queues).
asio::awaitable<void> relay_local_clipboard(
    asio::thread_pool::executor_type blocking,
    std::shared_ptr<runtime::UnboundedQueue<desktop::VncInput>> input,
    std::weak_ptr<VncSession> own, std::shared_ptr<rdp::LocalClipboard> clipboard,
    std::shared_ptr<ServerClipboardText> from_server,
    std::chrono::milliseconds period = kClipboardPeriod);

}  // namespace pallwyn::vncclient
