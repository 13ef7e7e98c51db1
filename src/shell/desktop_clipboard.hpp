#pragma once
// The system clipboard as a remote-desktop session sees it, over the one clipboard site
// (shell/clipboard). The session thread waits for a read at most `kClipboardRead`; an owner that
// does not answer by then counts as no text, and so does a secret copied with a timed clear.
#include <chrono>
#include <memory>

#include "rdp/clipboard.hpp"

namespace pallwyn::shell {

inline constexpr std::chrono::milliseconds kClipboardRead{1000};

std::unique_ptr<rdp::LocalClipboard> make_desktop_clipboard();

}  // namespace pallwyn::shell
