#pragma once
// The desktop clipboard as an RDP session sees it: the text of the standard selection, read
// and written on the GUI thread. The session thread waits for a read at most `kClipboardRead`;
// an owner that does not answer by then counts as no text.
#include <chrono>
#include <memory>

#include "rdp/clipboard.hpp"

namespace pallwyn::rdpclient {

inline constexpr std::chrono::milliseconds kClipboardRead{1000};

std::unique_ptr<rdp::LocalClipboard> make_desktop_clipboard();

}  // namespace pallwyn::rdpclient
