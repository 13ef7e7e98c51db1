#include "rdpclient/local_clipboard.hpp"

#include <gtk/gtk.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

#include "lib/gui_thread.hpp"

namespace pallwyn::rdpclient {
namespace {

GtkClipboard* standard_clipboard() {
  GdkDisplay* display = gdk_display_get_default();
  return display ? gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD) : nullptr;
}

// One read's answer; shared with GTK's callback, which may come after the reader gave up.
struct TextRead {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  std::optional<std::string> text;

  void finish(const gchar* value) {
    std::lock_guard lock(m);
    if (value) text = value;
    done = true;
    cv.notify_all();
  }
};

class DesktopClipboard final : public rdp::LocalClipboard {
 public:
  std::optional<std::string> read_text() override {
    auto read = std::make_shared<TextRead>();
    gui::post([read] {
      GtkClipboard* clipboard = standard_clipboard();
      if (!clipboard) {
        read->finish(nullptr);
        return;
      }
      gtk_clipboard_request_text(
          clipboard,
          [](GtkClipboard*, const gchar* text, gpointer data) {
            std::unique_ptr<std::shared_ptr<TextRead>> r(
                static_cast<std::shared_ptr<TextRead>*>(data));
            (*r)->finish(text);
          },
          new std::shared_ptr<TextRead>(read));
    });
    std::unique_lock lock(read->m);
    if (!read->cv.wait_for(lock, kClipboardRead, [&] { return read->done; })) return std::nullopt;
    return std::move(read->text);
  }

  // Posted, not awaited: a read that follows runs after it on the GUI thread and sees it.
  void write_text(const std::string& text) override {
    gui::post([text] {
      if (GtkClipboard* clipboard = standard_clipboard())
        gtk_clipboard_set_text(clipboard, text.data(), static_cast<gint>(text.size()));
    });
  }
};

}  // namespace

std::unique_ptr<rdp::LocalClipboard> make_desktop_clipboard() {
  return std::make_unique<DesktopClipboard>();
}

}  // namespace pallwyn::rdpclient
