#include "shell/desktop_surfaces.hpp"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "lib/gui_thread.hpp"

namespace pallwyn::shell {

namespace {

// Areas drawn since the last redraw was asked for, gathered on the forwarder's thread; one
// redraw at a time is waiting on the GUI thread, however many bitmaps arrive meanwhile.
struct Damage {
  std::mutex mutex;
  bool posted = false;
  bool any = false;
  int left = 0, top = 0, right = 0, bottom = 0;  // desktop pixels, right and bottom exclusive
  // GUI thread only: the drawing area (null once it is gone), where it is, what it shows.
  GtkWidget* widget = nullptr;
  SurfacePlace place;
  std::weak_ptr<desktop::Surface> surface;
};

// Where the picture lies in the drawing area, and how large.
struct Fit {
  double scale = 1, x = 0, y = 0;
};

Fit fit_of(const SurfacePlace& place, std::uint16_t width, std::uint16_t height) {
  Fit f;
  if (width == 0 || height == 0 || place.width <= 0 || place.height <= 0) return f;
  f.scale = std::min(place.width / width, place.height / height);
  // A picture that nearly fills its box (a desktop sized to the tab, rounded to even) is shown
  // at its real size: scaling by a hair would blur every pixel and cost a filter pass.
  if (f.scale >= 1 && f.scale < 1.02) f.scale = 1;
  f.x = std::round(place.left + (place.width - width * f.scale) / 2 - place.area.x);
  f.y = std::round(place.top + (place.height - height * f.scale) / 2 - place.area.y);
  return f;
}

}  // namespace

struct DesktopSurfaces::Shown {
  std::shared_ptr<desktop::Surface> surface;
  GtkWidget* widget = nullptr;
  std::shared_ptr<Damage> damage = std::make_shared<Damage>();

  static gboolean on_draw(GtkWidget*, cairo_t* cr, gpointer data) {
    auto* self = static_cast<Shown*>(data);
    // The bands beside a picture scaled to fit are black, as the pane's own.
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    self->surface->with_pixels([&](const desktop::SurfacePixels& p) {
      const Fit f = fit_of(self->damage->place, p.width, p.height);
      cairo_surface_t* image = cairo_image_surface_create_for_data(
          const_cast<unsigned char*>(p.data), CAIRO_FORMAT_RGB24, p.width, p.height,
          static_cast<int>(p.stride));
      cairo_save(cr);
      cairo_translate(cr, f.x, f.y);
      cairo_scale(cr, f.scale, f.scale);
      cairo_set_source_surface(cr, image, 0, 0);
      // Unscaled, pixels are copied as they are; scaled, smoothed as the page's canvas is
      // (bilinear: cairo's better filters cost several times as much on a whole screen).
      cairo_pattern_set_filter(cairo_get_source(cr),
                               f.scale == 1 ? CAIRO_FILTER_FAST : CAIRO_FILTER_BILINEAR);
      cairo_rectangle(cr, 0, 0, p.width, p.height);
      cairo_fill(cr);
      cairo_restore(cr);
      cairo_surface_destroy(image);
    });
    return TRUE;
  }

  // The damage gathered so far, asked for as one redraw of its area. GUI thread.
  static void redraw(Damage& damage) {
    int l, t, r, b;
    {
      std::lock_guard lock(damage.mutex);
      damage.posted = false;
      if (!damage.any) return;
      damage.any = false;
      l = damage.left, t = damage.top, r = damage.right, b = damage.bottom;
    }
    auto surface = damage.surface.lock();
    if (!damage.widget || !surface) return;
    const auto [width, height] = surface->size();
    const Fit f = fit_of(damage.place, width, height);
    const int x0 = static_cast<int>(std::floor(f.x + l * f.scale)) - 1;
    const int y0 = static_cast<int>(std::floor(f.y + t * f.scale)) - 1;
    const int x1 = static_cast<int>(std::ceil(f.x + r * f.scale)) + 1;
    const int y1 = static_cast<int>(std::ceil(f.y + b * f.scale)) + 1;
    gtk_widget_queue_draw_area(damage.widget, x0, y0, x1 - x0, y1 - y0);
  }
};

DesktopSurfaces::DesktopSurfaces(web::ChildArea area) : area_(std::move(area)) {}

DesktopSurfaces::~DesktopSurfaces() { hide_all(); }

void DesktopSurfaces::show(const std::string& session_id, std::shared_ptr<desktop::Surface> surface,
                           SurfacePlace place) {
  auto it = shown_.find(session_id);
  if (it != shown_.end() && it->second->surface != surface) {
    hide(session_id);  // a new session under the same id
    it = shown_.end();
  }
  if (it != shown_.end()) {
    Shown& s = *it->second;
    const GdkRectangle& was = s.damage->place.area;
    const bool moved = place.area.x != was.x || place.area.y != was.y ||
                       place.area.width != was.width || place.area.height != was.height;
    s.damage->place = place;
    if (moved && area_.move) area_.move(s.widget, place.area);
    gtk_widget_queue_draw(s.widget);
    return;
  }
  auto s = std::make_unique<Shown>();
  s->surface = std::move(surface);
  s->widget = gtk_drawing_area_new();
  g_object_ref_sink(s->widget);
  // Windowless, so it paints into the overlay's child window, which lets input through; a
  // window of its own would take the pointer and the page below would never see it.
  gtk_widget_set_has_window(s->widget, FALSE);
  gtk_widget_set_can_focus(s->widget, FALSE);
  g_signal_connect(s->widget, "draw", G_CALLBACK(Shown::on_draw), s.get());
  s->damage->widget = s->widget;
  s->damage->place = place;
  s->damage->surface = s->surface;
  if (area_.add) area_.add(s->widget, place.area);
  if (auto* overlay = gtk_widget_get_parent(s->widget); GTK_IS_OVERLAY(overlay))
    gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(overlay), s->widget, TRUE);

  // From the forwarder's thread: gather the area, and post one redraw while none waits.
  std::weak_ptr<Damage> weak = s->damage;
  s->surface->show([weak](desktop::SurfaceRect r) {
    auto damage = weak.lock();
    if (!damage) return;
    {
      std::lock_guard lock(damage->mutex);
      const int l = r.x, t = r.y, rr = r.x + r.width, b = r.y + r.height;
      if (damage->any) {
        damage->left = std::min(damage->left, l);
        damage->top = std::min(damage->top, t);
        damage->right = std::max(damage->right, rr);
        damage->bottom = std::max(damage->bottom, b);
      } else {
        damage->any = true;
        damage->left = l, damage->top = t, damage->right = rr, damage->bottom = b;
      }
      if (damage->posted) return;
      damage->posted = true;
    }
    gui::post([weak] {
      if (auto damage = weak.lock()) Shown::redraw(*damage);
    });
  });
  shown_.emplace(session_id, std::move(s));
}

void DesktopSurfaces::hide(const std::string& session_id) {
  auto it = shown_.find(session_id);
  if (it == shown_.end()) return;
  std::unique_ptr<Shown> s = std::move(it->second);
  shown_.erase(it);
  s->surface->hide();
  s->damage->widget = nullptr;  // a redraw still on its way finds nothing to draw
  g_signal_handlers_disconnect_by_data(s->widget, s.get());
  if (area_.remove) area_.remove(s->widget);
  g_object_unref(s->widget);
}

void DesktopSurfaces::hide_all() {
  while (!shown_.empty()) hide(shown_.begin()->first);
}

}  // namespace pallwyn::shell
