#pragma once
// Window `main`: the main web view in a GtkOverlay, with child widgets laid over it.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "shell/gobject.hpp"
#include "shell/input_order.hpp"

namespace pallwyn::shell {

struct WindowEvents {
  std::function<void()> close_requested;  // a close while interception is on
  std::function<void()> destroyed;
  std::function<void(std::vector<std::string> paths)> files_dropped;
};

class MainWindow {
 public:
  // GUI thread. The window starts hidden and belongs to `app`.
  MainWindow(GtkApplication* app, WebKitWebView* view, WindowEvents events);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  GtkWindow* window() const { return window_; }  // null once destroyed
  GtkOverlay* overlay() const { return overlay_; }

  // Child widgets over the main view, at a rectangle in the window's coordinates.
  void add_child(GtkWidget* child, GdkRectangle where);
  void move_child(GtkWidget* child, GdkRectangle where);
  void remove_child(GtkWidget* child);
  // Keys for the main view that another part of the window takes first (InputOrder's taker).
  void set_key_taker(std::function<bool(const GdkEventKey*)> taker);

  void show();
  bool visible() const;
  void set_fullscreen(bool on);
  // The GTK parts the page cannot style (a drop-down list's popup) follow the page's theme.
  static void set_dark(bool dark);
  // Holds the caret of the page's focused text field still, or lets it blink as the desktop says.
  static void hold_caret(bool hold);
  void request_attention();
  void set_close_intercept(bool on) { close_intercept_ = on; }
  // Closes whatever the interception says.
  void destroy();

 private:
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_child_position(GtkOverlay*, GtkWidget* child, GdkRectangle* out,
                                    gpointer self);
  static void on_drag_data(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data,
                           guint, guint, gpointer self);
  static gboolean on_drag_drop(GtkWidget*, GdkDragContext* context, gint, gint, guint,
                               gpointer self);

  GtkWindow* window_ = nullptr;  // owned by GTK's toplevel list until destroyed
  GtkOverlay* overlay_ = nullptr;
  GRef<WebKitWebView> view_;
  std::unique_ptr<InputOrder> input_order_;
  WindowEvents events_;
  bool close_intercept_ = false;
  std::unordered_map<GtkWidget*, GdkRectangle> children_;
  // The web tabs' views keep the order of keys and clicks as the main view does.
  std::unordered_map<GtkWidget*, std::unique_ptr<InputOrder>> child_orders_;
  // File URIs offered by the drag that is over the view (identity only, never dereferenced).
  const void* drag_context_ = nullptr;
  std::vector<std::string> drag_uris_;
};

}  // namespace pallwyn::shell
