#include "shell/input_order.hpp"

#include <algorithm>
#include <string>

namespace pallwyn::shell {
namespace {

// Key presses remembered to tell WebKit's second pass of an unhandled one from a new key; far
// more than can be waiting in WebKit at once. One not known would be held and so never reach
// the view's handler, whose flag for the second pass would then swallow the next real key.
constexpr std::size_t kPassedKept = 512;

// The marker: a key press of no key on no keycode, made here. WebKit queues it behind every
// key it holds and, as no part of the page handles it (the page script keeps it from the
// page's own handlers), hands it back to the window once the page has seen it.
bool is_marker(const GdkEventKey* e) {
  return e->type == GDK_KEY_PRESS && e->send_event && e->keyval == GDK_KEY_VoidSymbol &&
         e->hardware_keycode == 0;
}

bool is_press(const GdkEvent* e) {
  return e->type == GDK_BUTTON_PRESS || e->type == GDK_2BUTTON_PRESS ||
         e->type == GDK_3BUTTON_PRESS;
}

bool is_key(const GdkEvent* e) { return e->type == GDK_KEY_PRESS || e->type == GDK_KEY_RELEASE; }

// Whether the page will hear of this button event, as a pointer going down or up or, with
// another button already down, changing buttons. WebKit knows the first three buttons, and skips
// a plain press when GDK's queue holds the double or triple press it made next.
bool page_hears(const GdkEvent* e) {
  if (!is_press(e) && e->type != GDK_BUTTON_RELEASE) return false;
  if (e->button.button < 1 || e->button.button > 3) return false;
  if (e->type != GDK_BUTTON_PRESS) return true;
  GdkEvent* next = gdk_event_peek();
  const bool skipped = next && (next->type == GDK_2BUTTON_PRESS || next->type == GDK_3BUTTON_PRESS);
  if (next) gdk_event_free(next);
  return !skipped;
}

// For a page not ours, run in every frame before any script of the page, in a world of its own:
// the page's scripts cannot reach its listeners or its message handler. Its capture listeners on
// the window come first of all, so no listener of the page's hears the marker.
constexpr const char* kOrderScript = R"js((() => {
  const isMarker = (e) => e.isTrusted && e.key === 'Unidentified' && e.code === 'Unidentified' &&
    (e.keyCode === 229 || e.keyCode === 0) && !e.shiftKey && !e.ctrlKey && !e.altKey && !e.metaKey;
  for (const type of ['keydown', 'keypress', 'keyup'])
    window.addEventListener(type, (e) => { if (isMarker(e)) e.stopImmediatePropagation(); }, true);
  const seen = window.webkit?.messageHandlers?.buttonSeen;
  if (!seen) return;
  const said = (e) => {
    if (e.isTrusted && e.pointerType === 'mouse' && (e.type !== 'pointermove' || e.button !== -1))
      seen.postMessage(0);
  };
  for (const type of ['pointerdown', 'pointerup', 'pointermove'])
    window.addEventListener(type, said, true);
})();)js";

}  // namespace

InputOrder::InputOrder(GtkWindow* window, WebKitWebView* view, bool own_page)
    : window_(window),
      view_(WEBKIT_WEB_VIEW(g_object_ref(view))),
      content_(WEBKIT_USER_CONTENT_MANAGER(
          g_object_ref(webkit_web_view_get_user_content_manager(view)))) {
  // Before the view's own handlers, which hand the event to WebKit.
  g_signal_connect(view_, "key-press-event", G_CALLBACK(on_view_key), this);
  g_signal_connect(view_, "key-release-event", G_CALLBACK(on_view_key), this);
  // The wheel is not held: WebKit scrolls on its own queue, and hands an unhandled wheel event
  // back through the view as it does a key.
  for (const char* signal : {"button-press-event", "button-release-event", "motion-notify-event"})
    g_signal_connect(view_, signal, G_CALLBACK(on_view_pointer), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_terminated), this);
  // A key WebKit leaves unhandled goes to the toplevel first.
  g_signal_connect(window_, "key-press-event", G_CALLBACK(on_window_key), this);
  if (own_page) {
    webkit_user_content_manager_register_script_message_handler(content_, kButtonSeen);
  } else {
    webkit_user_content_manager_register_script_message_handler_in_world(content_, kButtonSeen,
                                                                         kWorld);
    script_ = webkit_user_script_new_for_world(kOrderScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kWorld,
                                               nullptr, nullptr);
    webkit_user_content_manager_add_script(content_, script_);
  }
  const std::string seen = std::string("script-message-received::") + kButtonSeen;
  g_signal_connect(content_, seen.c_str(), G_CALLBACK(on_button_seen), this);
}

InputOrder::~InputOrder() {
  if (limit_source_) g_source_remove(limit_source_);
  if (release_source_) g_source_remove(release_source_);
  if (marker_source_) g_source_remove(marker_source_);
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(window_, this);
  g_signal_handlers_disconnect_by_data(content_, this);
  if (script_) {
    webkit_user_content_manager_remove_script(content_, script_);
    webkit_user_script_unref(script_);
    webkit_user_content_manager_unregister_script_message_handler_in_world(content_, kButtonSeen,
                                                                           kWorld);
  } else {
    webkit_user_content_manager_unregister_script_message_handler(content_, kButtonSeen);
  }
  g_object_unref(content_);
  g_object_unref(view_);
  for (GdkEvent* e : held_) gdk_event_free(e);
}

gboolean InputOrder::on_view_key(GtkWidget*, GdkEventKey* e, gpointer self) {
  auto* o = static_cast<InputOrder*>(self);
  if (is_marker(e)) return FALSE;
  const KeySeen seen = seen_of(e);
  if (!o->replaying_) {
    auto again = std::find(o->passed_.begin(), o->passed_.end(), seen);
    if (again != o->passed_.end()) {
      o->passed_.erase(again);
      return FALSE;
    }
    // A key waits for the clicks before it as for the keys after them.
    if (!o->held_.empty() || o->buttons_unseen_ > 0) {
      o->hold(reinterpret_cast<GdkEvent*>(e));
      return TRUE;
    }
  }
  // Taken here, it is in the session's queue before anything that follows it reaches WebKit.
  if (o->take_key_ && o->take_key_(e)) return TRUE;
  o->keys_since_marker_ = true;
  // Only a press comes back unhandled.
  if (e->type == GDK_KEY_PRESS) {
    o->passed_.push_back(seen);
    if (o->passed_.size() > kPassedKept) o->passed_.pop_front();
    // A marker behind each press, once WebKit has queued the press: each one back shows the
    // page working through its keys, however many are waiting. The idle runs before GDK
    // dispatches the next event.
    o->last_key_time_ = e->time;
    if (!o->replaying_ && !o->marker_source_)
      o->marker_source_ = g_idle_add_full(G_PRIORITY_HIGH, on_marker_due, o, nullptr);
  }
  return FALSE;
}

gboolean InputOrder::on_marker_due(gpointer self) {
  auto* o = static_cast<InputOrder*>(self);
  o->marker_source_ = 0;
  if (o->keys_since_marker_) o->send_marker(o->last_key_time_);
  return G_SOURCE_REMOVE;
}

gboolean InputOrder::on_view_pointer(GtkWidget*, GdkEvent* e, gpointer self) {
  auto* o = static_cast<InputOrder*>(self);
  if (!o->replaying_) {
    if (!o->held_.empty() || (is_press(e) && (o->keys_since_marker_ || !o->markers_.empty()) &&
                              (!o->keys_since_marker_ || o->send_marker(gdk_event_get_time(e))))) {
      o->hold(e);
      // WebKit takes the focus as a press reaches it: a press held here still moves it now, so
      // the keys typed after it come to this view and wait behind it, rather than reach the
      // view the focus would otherwise stay on (another web view of the window) before it.
      if (is_press(e) && !gtk_widget_has_focus(GTK_WIDGET(o->view_)))
        gtk_widget_grab_focus(GTK_WIDGET(o->view_));
      return TRUE;
    }
  }
  o->handed(e);
  return FALSE;
}

void InputOrder::handed(const GdkEvent* e) {
  if (page_hears(e)) ++buttons_unseen_;
}

void InputOrder::on_button_seen(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer self) {
  auto* o = static_cast<InputOrder*>(self);
  if (o->buttons_unseen_ == 0) return;
  --o->buttons_unseen_;
  if (o->held_.empty()) return;
  o->restart_limit();
  if (o->buttons_unseen_ == 0 && o->markers_.empty() && !o->release_source_)
    o->release_source_ = g_idle_add_full(G_PRIORITY_HIGH, on_release, o, nullptr);
}

gboolean InputOrder::on_window_key(GtkWidget*, GdkEventKey* e, gpointer self) {
  auto* o = static_cast<InputOrder*>(self);
  if (!is_marker(e)) return FALSE;
  auto back = std::find(o->markers_.begin(), o->markers_.end(), e->time);
  const bool ours =
      back != o->markers_.end() || e->window == gtk_widget_get_window(GTK_WIDGET(o->view_));
  if (!ours) return FALSE;
  // Markers come back in the order sent: one that did not is behind this one anyway.
  if (back != o->markers_.end()) {
    o->markers_.erase(o->markers_.begin(), back + 1);
    if (!o->held_.empty()) o->restart_limit();
    // Once the marker has passed the view (below): WebKit's second pass sets a flag that only
    // the view's own handler of the next key press clears, so a key handed on before that
    // would go past the page.
    if (o->markers_.empty() && !o->release_source_)
      o->release_source_ = g_idle_add_full(G_PRIORITY_HIGH, on_release, o, nullptr);
  }
  // Straight to its view, wherever the focus is now (another view, after a click there): the
  // flag left set would make this view pass the user's next key by its page.
  gtk_widget_event(GTK_WIDGET(o->view_), reinterpret_cast<GdkEvent*>(e));
  return TRUE;
}

gboolean InputOrder::on_release(gpointer self) {
  auto* o = static_cast<InputOrder*>(self);
  o->release_source_ = 0;
  o->release();
  return G_SOURCE_REMOVE;
}

void InputOrder::on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
  static_cast<InputOrder*>(self)->give_up();
}

gboolean InputOrder::on_limit(gpointer self) {
  auto* o = static_cast<InputOrder*>(self);
  o->limit_source_ = 0;
  // A web process WebKit finds unresponsive is still busy with an event handed to it: what is
  // let go now would reach the page before the events WebKit keeps behind that one. Only a
  // page that answers WebKit yet shows none of the progress waited for is given up on.
  if (!webkit_web_view_get_is_web_process_responsive(o->view_)) {
    o->restart_limit();
    return G_SOURCE_REMOVE;
  }
  o->give_up();
  return G_SOURCE_REMOVE;
}

void InputOrder::hold(const GdkEvent* e) {
  // Moves in a row are one move: the page only needs the last position.
  if (e->type == GDK_MOTION_NOTIFY && !held_.empty() && held_.back()->type == GDK_MOTION_NOTIFY) {
    gdk_event_free(held_.back());
    held_.back() = gdk_event_copy(e);
    return;
  }
  if (held_.empty()) restart_limit();
  held_.push_back(gdk_event_copy(e));
  if (held_.size() >= kMaxHeld) give_up();
}

// The limit runs from the page's last sign of progress: a slow page is waited for, however slow.
void InputOrder::restart_limit() {
  if (limit_source_) g_source_remove(limit_source_);
  limit_source_ = g_timeout_add(kHoldLimitMs, on_limit, this);
}

bool InputOrder::send_marker(guint32 time) {
  GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(view_));
  if (!window) return false;
  GdkEvent* marker = gdk_event_new(GDK_KEY_PRESS);
  marker->key.window = GDK_WINDOW(g_object_ref(window));
  marker->key.send_event = TRUE;
  // Its time names it: one apart from the one before at least.
  marker->key.time = std::max(time, last_marker_ + 1);
  marker->key.keyval = GDK_KEY_VoidSymbol;
  marker->key.string = g_strdup("");
  if (GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(window)))
    if (GdkDevice* keyboard = gdk_seat_get_keyboard(seat)) gdk_event_set_device(marker, keyboard);
  last_marker_ = marker->key.time;
  markers_.push_back(last_marker_);
  // Markers a page never gave back: a later one back says as much as they would.
  if (markers_.size() > kMaxHeld) markers_.pop_front();
  keys_since_marker_ = false;
  gtk_widget_event(GTK_WIDGET(view_), marker);
  gdk_event_free(marker);
  return true;
}

void InputOrder::release() {
  if (!markers_.empty()) return;
  while (!held_.empty()) {
    GdkEvent* e = held_.front();
    // A click after keys let go just now waits for those keys in turn.
    if (is_press(e) && keys_since_marker_ && send_marker(gdk_event_get_time(e))) {
      restart_limit();
      return;
    }
    // A key after a click waits until the page has seen the click.
    if (is_key(e) && buttons_unseen_ > 0) return;
    held_.pop_front();
    // GDK follows the press of a double or triple click with a press of that kind, and WebKit
    // skips the plain one when it sees the other next in GDK's queue; here it is next in ours.
    if (e->type != GDK_3BUTTON_PRESS && is_press(e) && !held_.empty() &&
        (held_.front()->type == GDK_2BUTTON_PRESS || held_.front()->type == GDK_3BUTTON_PRESS)) {
      gdk_event_free(e);
      continue;
    }
    replaying_ = true;
    gtk_widget_event(GTK_WIDGET(view_), e);
    replaying_ = false;
    if (e->type == GDK_KEY_PRESS && keys_since_marker_) send_marker(e->key.time);
    gdk_event_free(e);
  }
  if (limit_source_) g_source_remove(limit_source_);
  limit_source_ = 0;
}

void InputOrder::give_up() {
  markers_.clear();
  keys_since_marker_ = false;
  buttons_unseen_ = 0;
  release();
}

}  // namespace pallwyn::shell
