#pragma once
// The one site of the system clipboard: text read and written for the page, and secrets put
// there for a limited time.
//
// The clipboard belongs to the GUI thread, so the text is set there (directly when the caller
// is that thread, else through gui::call) and the later clear is a main-loop timer, not a
// sleeping thread. When the timer fires, the clipboard is read and cleared only if it still
// holds exactly the copied text; whatever was copied since stays.
#include <asio/awaitable.hpp>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "lib/error.hpp"
#include "lib/wiping.hpp"

namespace pallwyn::shell {

struct ClipboardTiming {
  std::chrono::milliseconds clear_after{30'000};
  std::chrono::milliseconds copy_wait{5'000};  // only when called off the GUI thread
  // Called on the GUI thread once the timer's check is done: whether it cleared.
  std::function<void(bool cleared)> on_checked;
};

// Msg "não foi possível copiar: {}" with the reason ("timeout" when the GUI thread did not
// answer in time).
VoidResult copy_to_clipboard_with_clear(SecretText text, ClipboardTiming timing = {});

// The local paths a file manager put there, read on the GUI thread; empty when there is no
// clipboard, no file list, or no answer in time.
asio::awaitable<std::vector<std::string>> clipboard_files();

// GUI thread. Whether the clipboard holds what copy_to_clipboard_with_clear put there: a
// secret meant for this computer only, which remote desktops must not be handed.
bool clipboard_holds_timed_secret();

// GUI thread. The clipboard's text, or none when it holds no text, to `done` on the GUI thread.
void read_clipboard_text(std::function<void(std::optional<std::string>)> done);
// GUI thread. The text stays available to other programs after this one ends.
void write_clipboard_text(const std::string& text);

}  // namespace pallwyn::shell
