#pragma once
// Keys and clicks reach the page in the order the user made them. WebKit hands the page one key
// at a time, each once the page has handled the one before, but hands it a click at once: when
// the page is slow, keys still waiting in WebKit would go to whatever field the click focused.
// So a click that follows keys is held back, with every key, button and move after it, until a
// marker key sent behind those keys comes back from WebKit unhandled: by then the page has handled
// every key before it. A held click takes the focus for its view at once, as WebKit would, so the
// keys after it come to this view and wait, whichever view had the focus. The other way round,
// WebKit may keep a click back (behind a pointer move the page has not answered yet) while it hands
// the page a key typed after it at once, so a key that follows buttons handed to WebKit is held,
// with everything after it, until the page script says it has seen each of those buttons. A marker
// follows every key press, so the page's progress shows however long its queue of keys is; a hold
// ends `kHoldLimitMs` after the page last showed progress, so a page that swallows a marker cannot
// keep input, while one slow on a long queue of keys is waited for; it lasts while WebKit finds the
// web process unresponsive (busy with one event), and ends when that process goes. A web tab's page
// is not ours: there the marker is stopped, and buttons said, by a script of this object's own in a
// script world the page cannot reach, so the page neither sees the marker nor can fake a button.
// GUI thread only.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstddef>
#include <deque>
#include <functional>

namespace pallwyn::shell {

class InputOrder {
 public:
  static constexpr unsigned kHoldLimitMs = 5000;
  // The script message by which the page says it has seen a button go down or up.
  static constexpr const char* kButtonSeen = "buttonSeen";
  // Events held at most; a hold that fills up lets everything go in order.
  static constexpr std::size_t kMaxHeld = 1024;

  // The script world of the script a web tab's view is given.
  static constexpr const char* kWorld = "pallwyn-input-order";

  // `window` is the view's toplevel: WebKit hands an unhandled key back to it. A view of the
  // program's own page (`own_page`) has the page script stop the marker and say the buttons;
  // any other view is given a script of its own for that, in `kWorld`.
  InputOrder(GtkWindow* window, WebKitWebView* view, bool own_page = true);
  ~InputOrder();
  InputOrder(const InputOrder&) = delete;
  InputOrder& operator=(const InputOrder&) = delete;

  // Asked, in order, about each key that would go to WebKit now (none held before it): true
  // when it was taken elsewhere (a desktop session), and so never reaches the page.
  void set_key_taker(std::function<bool(const GdkEventKey*)> taker) {
    take_key_ = std::move(taker);
  }

 private:
  struct KeySeen {
    GdkEventType type;
    guint32 time;
    guint16 code;
    guint keyval;
    guint state;
    bool operator==(const KeySeen&) const = default;
  };
  static KeySeen seen_of(const GdkEventKey* e) {
    return {e->type, e->time, e->hardware_keycode, e->keyval, e->state};
  }

  static gboolean on_view_key(GtkWidget*, GdkEventKey* e, gpointer self);
  static gboolean on_view_pointer(GtkWidget*, GdkEvent* e, gpointer self);
  static gboolean on_window_key(GtkWidget*, GdkEventKey* e, gpointer self);
  static void on_button_seen(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer self);
  static void on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
  static gboolean on_limit(gpointer self);
  static gboolean on_release(gpointer self);
  static gboolean on_marker_due(gpointer self);

  void hold(const GdkEvent* e);
  void handed(const GdkEvent* e);
  void restart_limit();
  bool send_marker(guint32 time);
  void release();
  void give_up();

  GtkWindow* window_;
  WebKitWebView* view_;
  std::function<bool(const GdkEventKey*)> take_key_;
  WebKitUserContentManager* content_;
  // The script given to a view of a page not ours; null for the program's page.
  WebKitUserScript* script_ = nullptr;
  // Key events handed to WebKit since the last marker was sent.
  bool keys_since_marker_ = false;
  // Markers sent and not back yet, oldest first, by their time stamp.
  std::deque<guint32> markers_;
  // Button presses and releases handed to WebKit that the page has not said it has seen.
  std::size_t buttons_unseen_ = 0;
  // Shared by every view of the window, whose key handler sees every view's markers come back.
  static inline guint32 last_marker_ = 0;
  // Input held back, in the order it came, each a copy this owns.
  std::deque<GdkEvent*> held_;
  // Key presses recently handed to WebKit: an unhandled one comes back to the window and
  // passes the view's handlers a second time, which must neither count nor hold it.
  std::deque<KeySeen> passed_;
  bool replaying_ = false;
  guint limit_source_ = 0;
  guint release_source_ = 0;
  guint marker_source_ = 0;
  guint32 last_key_time_ = 0;
};

}  // namespace pallwyn::shell
