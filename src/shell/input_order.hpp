#pragma once
// Keys and clicks reach the page in the order the user made them. WebKit hands the page one key
// at a time, each once the page has handled the one before, but hands it a click at once: when
// the page is slow, keys still waiting in WebKit would go to whatever field the click focused.
// So a click that follows keys is held back, with every key, button and move after it, until a
// marker key sent behind those keys comes back from WebKit unhandled: by then the page has handled
// every key before it. A hold lasts at most `kHoldLimitMs`, so a hung page cannot keep clicks.
// GUI thread only.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstddef>
#include <deque>

namespace pallwyn::shell {

class InputOrder {
 public:
  static constexpr unsigned kHoldLimitMs = 5000;
  // Events held at most; a hold that fills up lets everything go in order.
  static constexpr std::size_t kMaxHeld = 1024;

  // `window` is the view's toplevel: WebKit hands an unhandled key back to it.
  InputOrder(GtkWindow* window, WebKitWebView* view);
  ~InputOrder();
  InputOrder(const InputOrder&) = delete;
  InputOrder& operator=(const InputOrder&) = delete;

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
  static void on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
  static gboolean on_limit(gpointer self);
  static gboolean on_release(gpointer self);

  void hold(const GdkEvent* e);
  bool send_marker(guint32 time);
  void release();
  void give_up();

  GtkWindow* window_;
  WebKitWebView* view_;
  // Key events handed to WebKit since the last marker was sent.
  bool keys_since_marker_ = false;
  // Markers sent and not back yet, oldest first, by their time stamp.
  std::deque<guint32> markers_;
  guint32 last_marker_ = 0;
  // Input held back, in the order it came, each a copy this owns.
  std::deque<GdkEvent*> held_;
  // Key presses recently handed to WebKit: an unhandled one comes back to the window and
  // passes the view's handlers a second time, which must neither count nor hold it.
  std::deque<KeySeen> passed_;
  bool replaying_ = false;
  guint limit_source_ = 0;
  guint release_source_ = 0;
};

}  // namespace pallwyn::shell
