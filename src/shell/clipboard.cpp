#include "shell/clipboard.hpp"

#include <gtk/gtk.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string_view>

#include "files/clipboard.hpp"
#include "i18n/translate.hpp"
#include "lib/gui_thread.hpp"
#include "runtime/oneshot.hpp"
#include "vault/secure.hpp"

namespace pallwyn::shell {
namespace {

using vault::wipe;

AppError copy_failed(std::string_view reason) {
  return AppError::msg(tr("não foi possível copiar: {}", reason));
}

// What one timer needs; freed (and the text wiped) when the timer is done with it.
struct PendingClear {
  GtkClipboard* clipboard = nullptr;  // owned by GTK for the display's life
  std::string text;
  std::function<void(bool)> on_checked;
  ~PendingClear() { wipe(text); }
};

void on_clipboard_text(GtkClipboard* clipboard, const gchar* current, gpointer data) {
  std::unique_ptr<PendingClear> pending(static_cast<PendingClear*>(data));
  // No text (another kind of content, or nothing) or other text: someone copied since.
  const bool same = current != nullptr && std::string_view(current) == pending->text;
  if (same) {
    gtk_clipboard_set_text(clipboard, "", 0);  // take ownership even if another program holds it
    gtk_clipboard_clear(clipboard);
  }
  if (pending->on_checked) pending->on_checked(same);
}

gboolean on_clear_timer(gpointer data) {
  auto* pending = static_cast<PendingClear*>(data);
  // Ownership moves to the read's callback; the timer's destroy notify gets nothing.
  auto* moved = new PendingClear{pending->clipboard, std::move(pending->text),
                                 std::move(pending->on_checked)};
  gtk_clipboard_request_text(moved->clipboard, on_clipboard_text, moved);
  return G_SOURCE_REMOVE;
}

void free_pending(gpointer data) { delete static_cast<PendingClear*>(data); }

// The text as offered while we own the clipboard; wiped when GTK lets go of it.
struct Offer {
  std::string text;
  ~Offer() { wipe(text); }
};

constexpr guint kTextInfo = 0;
constexpr guint kPasswordHintInfo = 1;
// Clipboard managers that honour this target keep the value out of their history.
constexpr const char* kPasswordHintTarget = "x-kde-passwordManagerHint";

void offer_get(GtkClipboard*, GtkSelectionData* selection, guint info, gpointer data) {
  const auto* offer = static_cast<const Offer*>(data);
  if (info == kPasswordHintInfo) {
    static constexpr guchar kSecret[] = {'s', 'e', 'c', 'r', 'e', 't'};
    gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8, kSecret,
                           sizeof kSecret);
    return;
  }
  gtk_selection_data_set_text(selection, offer->text.data(), static_cast<gint>(offer->text.size()));
}

// The offer of a timed copy while the clipboard holds it (GUI thread only).
const Offer* timed_secret_offer = nullptr;

void offer_clear(GtkClipboard*, gpointer data) {
  if (data == timed_secret_offer) timed_secret_offer = nullptr;
  delete static_cast<Offer*>(data);
}

// Unlike gtk_clipboard_set_text this does not mark the content for hand-over to a clipboard
// manager when the program ends, so a secret does not outlive the program there.
bool offer_text(GtkClipboard* clipboard, const std::string& text) {
  GtkTargetList* list = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_text_targets(list, kTextInfo);
  gtk_target_list_add(list, gdk_atom_intern_static_string(kPasswordHintTarget), 0,
                      kPasswordHintInfo);
  gint count = 0;
  GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
  auto offer = std::make_unique<Offer>();
  offer->text = text;
  const bool set = gtk_clipboard_set_with_data(clipboard, targets, static_cast<guint>(count),
                                               offer_get, offer_clear, offer.get());
  // GTK owns it now and hands it to offer_clear; a previous offer of ours was cleared above.
  if (set) timed_secret_offer = offer.release();
  gtk_target_table_free(targets, count);
  gtk_target_list_unref(list);
  return set;
}

// On the GUI thread. None on success, else the reason.
std::optional<std::string> set_and_schedule(const std::string& text,
                                            const ClipboardTiming& timing) {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return std::string("no display");
  GtkClipboard* clipboard = gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD);
  if (clipboard == nullptr) return std::string("no clipboard");
  if (!offer_text(clipboard, text)) return std::string("the clipboard refused the text");
  auto* pending = new PendingClear{clipboard, text, timing.on_checked};
  const auto ms = timing.clear_after.count() < 0 ? 0 : timing.clear_after.count();
  g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(ms), on_clear_timer, pending,
                     free_pending);
  return std::nullopt;
}

}  // namespace

VoidResult copy_to_clipboard_with_clear(SecretText text, ClipboardTiming timing) {
  if (gui::on_gui_thread()) {
    if (auto reason = set_and_schedule(text.str(), timing)) {
      return fail(copy_failed(*reason));
    }
    return {};
  }
  // Shared with the GUI-thread job, which may run after we stopped waiting.
  struct Outcome {
    SecretText text;
    std::optional<std::string> reason;
  };
  auto outcome = std::make_shared<Outcome>();
  outcome->text = std::move(text);
  const bool answered =
      gui::call([outcome, timing] { outcome->reason = set_and_schedule(outcome->text, timing); },
                timing.copy_wait);
  if (!answered) return fail(copy_failed("timeout"));
  if (outcome->reason) return fail(copy_failed(*outcome->reason));
  return {};
}

namespace {

using FilesShot = runtime::OneShot<std::vector<std::string>>;

// A clipboard owner that never answers must not hold the command for long.
constexpr std::chrono::seconds kClipboardWait{5};

void on_uris(GtkClipboard*, gchar** uris, gpointer data) {
  std::unique_ptr<std::shared_ptr<FilesShot>> shot(static_cast<std::shared_ptr<FilesShot>*>(data));
  std::vector<std::string> list;
  for (gchar** u = uris; u && *u; ++u) list.emplace_back(*u);
  (*shot)->set(files::paths_of_uri_list(list));
}

}  // namespace

asio::awaitable<std::vector<std::string>> clipboard_files() {
  auto shot = std::make_shared<FilesShot>();
  gui::post([shot] {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) {
      shot->set({});
      return;
    }
    GtkClipboard* clipboard = gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD);
    gtk_clipboard_request_uris(clipboard, on_uris, new std::shared_ptr<FilesShot>(shot));
  });
  auto got = co_await shot->wait(kClipboardWait);
  co_return got ? std::move(*got) : std::vector<std::string>{};
}

namespace {

GtkClipboard* standard_clipboard() {
  GdkDisplay* display = gdk_display_get_default();
  return display ? gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD) : nullptr;
}

}  // namespace

bool clipboard_holds_timed_secret() { return timed_secret_offer != nullptr; }

void read_clipboard_text(std::function<void(std::optional<std::string>)> done) {
  using Done = std::function<void(std::optional<std::string>)>;
  GtkClipboard* clipboard = standard_clipboard();
  if (!clipboard) {
    done(std::nullopt);
    return;
  }
  gtk_clipboard_request_text(
      clipboard,
      [](GtkClipboard*, const gchar* text, gpointer data) {
        std::unique_ptr<Done> done(static_cast<Done*>(data));
        (*done)(text ? std::optional<std::string>(text) : std::nullopt);
      },
      new Done(std::move(done)));
}

void write_clipboard_text(const std::string& text) {
  if (GtkClipboard* clipboard = standard_clipboard())
    gtk_clipboard_set_text(clipboard, text.data(), static_cast<gint>(text.size()));
}

}  // namespace pallwyn::shell
