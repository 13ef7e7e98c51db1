#pragma once
// Secrets put on the system clipboard for a limited time.
//
// The clipboard belongs to the GUI thread, so the text is set there (directly when the caller
// is that thread, else through gui::call) and the later clear is a main-loop timer, not a
// sleeping thread. When the timer fires, the clipboard is read and cleared only if it still
// holds exactly the copied text; whatever was copied since stays.
#include <chrono>
#include <functional>
#include <string>

#include "lib/error.hpp"

namespace pallwyn::vault {

struct ClipboardTiming {
  std::chrono::milliseconds clear_after{30'000};
  std::chrono::milliseconds copy_wait{5'000};  // only when called off the GUI thread
  // Called on the GUI thread once the timer's check is done: whether it cleared.
  std::function<void(bool cleared)> on_checked;
};

// Msg "não foi possível copiar: {}" with the reason ("timeout" when the GUI thread did not
// answer in time).
VoidResult copy_to_clipboard_with_clear(std::string text, ClipboardTiming timing = {});

}  // namespace pallwyn::vault
