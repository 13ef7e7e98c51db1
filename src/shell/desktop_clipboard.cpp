#include "shell/desktop_clipboard.hpp"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

#include "lib/gui_thread.hpp"
#include "shell/clipboard.hpp"

namespace pallwyn::shell {
namespace {

// One read's answer; shared with the clipboard's callback, which may come after the reader gave
// up.
struct TextRead {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  std::optional<std::string> text;

  void finish(std::optional<std::string> value) {
    std::lock_guard lock(m);
    text = std::move(value);
    done = true;
    cv.notify_all();
  }
};

class DesktopClipboard final : public rdp::LocalClipboard {
 public:
  std::optional<std::string> read_text() override {
    auto read = std::make_shared<TextRead>();
    gui::post([read] {
      // A password copied from the vault stays on this computer: as if there were no text.
      if (clipboard_holds_timed_secret()) return read->finish(std::nullopt);
      read_clipboard_text(
          [read](std::optional<std::string> text) { read->finish(std::move(text)); });
    });
    std::unique_lock lock(read->m);
    if (!read->cv.wait_for(lock, kClipboardRead, [&] { return read->done; })) return std::nullopt;
    return std::move(read->text);
  }

  // Posted, not awaited: a read that follows runs after it on the GUI thread and sees it.
  void write_text(const std::string& text) override {
    gui::post([text] { write_clipboard_text(text); });
  }
};

}  // namespace

std::unique_ptr<rdp::LocalClipboard> make_desktop_clipboard() {
  return std::make_unique<DesktopClipboard>();
}

}  // namespace pallwyn::shell
