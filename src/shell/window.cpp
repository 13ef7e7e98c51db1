#include "shell/window.hpp"

#include "shell/gobject.hpp"

namespace pallwyn::shell {

MainWindow::MainWindow(GtkApplication* app, WebKitWebView* view, WindowEvents events)
    : view_(GRef<WebKitWebView>::share(view)), events_(std::move(events)) {
  window_ = GTK_WINDOW(gtk_application_window_new(app));
  gtk_window_set_title(window_, "Pallwyn");
  gtk_window_set_default_size(window_, 1280, 800);
  GdkGeometry geometry{};
  geometry.min_width = 800;
  geometry.min_height = 500;
  gtk_window_set_geometry_hints(window_, nullptr, &geometry, GDK_HINT_MIN_SIZE);

  overlay_ = GTK_OVERLAY(gtk_overlay_new());
  gtk_container_add(GTK_CONTAINER(overlay_), GTK_WIDGET(view_.get()));
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(overlay_));
  gtk_widget_show(GTK_WIDGET(view_.get()));
  gtk_widget_show(GTK_WIDGET(overlay_));

  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus_in), this);
  g_signal_connect(overlay_, "get-child-position", G_CALLBACK(on_child_position), this);
  // The view takes drops itself; these run before its own handlers and leave them be.
  g_signal_connect(view_.get(), "drag-data-received", G_CALLBACK(on_drag_data), this);
  g_signal_connect(view_.get(), "drag-drop", G_CALLBACK(on_drag_drop), this);
  input_order_ = std::make_unique<InputOrder>(window_, view_.get());
}

MainWindow::~MainWindow() {
  input_order_.reset();
  child_orders_.clear();
  g_signal_handlers_disconnect_by_data(view_.get(), this);
  if (window_) {
    g_signal_handlers_disconnect_by_data(window_, this);
    g_signal_handlers_disconnect_by_data(overlay_, this);
    gtk_widget_destroy(GTK_WIDGET(window_));
  }
}

void MainWindow::add_child(GtkWidget* child, GdkRectangle where) {
  if (!overlay_) return;
  children_[child] = where;
  // Before the view loads anything: its order script must be in place for the first page.
  if (WEBKIT_IS_WEB_VIEW(child))
    child_orders_[child] = std::make_unique<InputOrder>(window_, WEBKIT_WEB_VIEW(child), false);
  gtk_overlay_add_overlay(overlay_, child);
  gtk_widget_show(child);
}

void MainWindow::set_key_taker(std::function<bool(const GdkEventKey*)> taker) {
  if (input_order_) input_order_->set_key_taker(std::move(taker));
}

void MainWindow::move_child(GtkWidget* child, GdkRectangle where) {
  auto it = children_.find(child);
  if (it == children_.end()) return;
  it->second = where;
  gtk_widget_queue_resize(child);
}

void MainWindow::remove_child(GtkWidget* child) {
  child_orders_.erase(child);
  if (children_.erase(child) == 0 || !overlay_) return;
  gtk_container_remove(GTK_CONTAINER(overlay_), child);
}

void MainWindow::show() {
  if (!window_) return;
  gtk_widget_show(GTK_WIDGET(window_));
  gtk_window_present(window_);
}

bool MainWindow::visible() const { return window_ && gtk_widget_get_visible(GTK_WIDGET(window_)); }

void MainWindow::set_dark(bool dark) {
  if (auto* settings = gtk_settings_get_default()) {
    g_object_set(settings, "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE, nullptr);
  }
}

// WebKit blinks a focused field's caret for as long as it has the focus (GTK's own widgets stop
// after gtk-cursor-blink-timeout), and every blink is a rendering update that wakes the view's
// display link for a run of frames. Held, the blink time is a day; released, the desktop's value
// is back. Not gtk-cursor-blink off: WebKit then repaints the caret on every frame.
void MainWindow::hold_caret(bool hold) {
  constexpr int kHeldBlinkMs = 24 * 60 * 60 * 1000;
  auto* settings = gtk_settings_get_default();
  if (!settings) return;
  if (hold) {
    g_object_set(settings, "gtk-cursor-blink-time", kHeldBlinkMs, nullptr);
  } else {
    gtk_settings_reset_property(settings, "gtk-cursor-blink-time");
  }
}

void MainWindow::set_fullscreen(bool on) {
  if (!window_) return;
  if (on) {
    gtk_window_fullscreen(window_);
  } else {
    gtk_window_unfullscreen(window_);
  }
}

void MainWindow::request_attention() {
  if (window_ && !gtk_window_is_active(window_)) gtk_window_set_urgency_hint(window_, TRUE);
}

void MainWindow::destroy() {
  if (window_) gtk_widget_destroy(GTK_WIDGET(window_));
}

gboolean MainWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* w = static_cast<MainWindow*>(self);
  if (!w->close_intercept_) return FALSE;
  if (w->events_.close_requested) w->events_.close_requested();
  return TRUE;
}

void MainWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* w = static_cast<MainWindow*>(self);
  w->input_order_.reset();
  w->child_orders_.clear();
  w->window_ = nullptr;
  w->overlay_ = nullptr;
  w->children_.clear();
  if (w->events_.destroyed) w->events_.destroyed();
}

gboolean MainWindow::on_focus_in(GtkWidget*, GdkEvent*, gpointer self) {
  auto* w = static_cast<MainWindow*>(self);
  if (w->window_) gtk_window_set_urgency_hint(w->window_, FALSE);
  return FALSE;
}

gboolean MainWindow::on_child_position(GtkOverlay*, GtkWidget* child, GdkRectangle* out,
                                       gpointer self) {
  auto* w = static_cast<MainWindow*>(self);
  auto it = w->children_.find(child);
  if (it == w->children_.end()) return FALSE;
  *out = it->second;
  return TRUE;
}

void MainWindow::on_drag_data(GtkWidget*, GdkDragContext* context, gint, gint,
                              GtkSelectionData* data, guint, guint, gpointer self) {
  // The view asks for the offered data while the drag moves over it; keep the file list so
  // the drop itself can report it.
  auto* w = static_cast<MainWindow*>(self);
  StrvPtr uris(gtk_selection_data_get_uris(data));
  if (!uris) return;
  w->drag_context_ = context;
  w->drag_uris_.clear();
  for (char** u = uris.get(); *u; ++u) w->drag_uris_.emplace_back(*u);
}

gboolean MainWindow::on_drag_drop(GtkWidget*, GdkDragContext* context, gint, gint, guint,
                                  gpointer self) {
  auto* w = static_cast<MainWindow*>(self);
  if (context != w->drag_context_) return FALSE;
  std::vector<std::string> paths;
  for (const auto& uri : w->drag_uris_) {
    CharPtr path(g_filename_from_uri(uri.c_str(), nullptr, nullptr));
    if (path) paths.emplace_back(path.get());
  }
  w->drag_context_ = nullptr;
  w->drag_uris_.clear();
  if (!paths.empty() && w->events_.files_dropped) w->events_.files_dropped(std::move(paths));
  return FALSE;
}

}  // namespace pallwyn::shell
