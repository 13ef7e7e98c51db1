#include "shell/desktop_surfaces.hpp"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "lib/gui_thread.hpp"

// Last: Xlib defines None, True, False and Status as macros.
#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>
#include <cairo-xlib-xrender.h>
#include <cairo-xlib.h>
#include <gdk/gdkx.h>

namespace pallwyn::shell {

namespace {

// Puts damaged areas of a picture that lives in shared memory straight into the window's X
// pixmap copy of it (MIT-SHM): the X server reads the picture's own rows, and nothing on this
// side copies them first. Only for a copy whose pixels are laid out as the picture's (depth
// 24 in 32 bits, red, green and blue at bits 16, 8 and 0, least significant byte first);
// anything else, or a server that cannot attach the segment (not local, another user), is
// left to cairo's copy.
class ShmUpload {
 public:
  // None when `copy` is not such a pixmap on a server with MIT-SHM.
  static std::unique_ptr<ShmUpload> make(cairo_surface_t* copy) {
    if (cairo_surface_get_type(copy) != CAIRO_SURFACE_TYPE_XLIB) return nullptr;
    GdkDisplay* gdk = gdk_display_get_default();
    if (!gdk || !GDK_IS_X11_DISPLAY(gdk)) return nullptr;
    Display* dpy = cairo_xlib_surface_get_display(copy);
    if (dpy != GDK_DISPLAY_XDISPLAY(gdk) || !XShmQueryExtension(dpy)) return nullptr;
    if (cairo_xlib_surface_get_depth(copy) != 24 || ImageByteOrder(dpy) != LSBFirst) return nullptr;
    const XRenderPictFormat* f = cairo_xlib_surface_get_xrender_format(copy);
    if (!f || f->direct.red != 16 || f->direct.green != 8 || f->direct.blue != 0 ||
        f->direct.redMask != 0xff || f->direct.greenMask != 0xff || f->direct.blueMask != 0xff)
      return nullptr;
    return std::unique_ptr<ShmUpload>(new ShmUpload(gdk, dpy, copy));
  }

  ~ShmUpload() {
    detach();
    if (gc_) XFreeGC(dpy_, gc_);
  }
  ShmUpload(const ShmUpload&) = delete;
  ShmUpload& operator=(const ShmUpload&) = delete;

  // False when it cannot (the pixels on the heap, a segment the server refused): the caller
  // copies then. Under the surface's lock; the X server has read the areas when it returns,
  // so the session may write the picture again.
  bool put(const desktop::SurfacePixels& p, std::span<const desktop::SurfaceRect> areas) {
    return put_to(p, areas, drawable_, 0, 0);
  }
  // The same into another drawable of the copy's depth (the window that shows it), each area
  // moved by (dx, dy).
  bool put_to(const desktop::SurfacePixels& p, std::span<const desktop::SurfaceRect> areas,
              Drawable to, int dx, int dy) {
    if (refused_ || p.shm_id < 0 || p.stride != std::size_t{p.width} * 4) return false;
    if (!attached_ || info_.shmid != p.shm_id ||
        info_.shmaddr != reinterpret_cast<const char*>(p.data)) {
      if (!attach(p)) return false;
    }
    XImage* image = XShmCreateImage(dpy_, DefaultVisual(dpy_, DefaultScreen(dpy_)), 24, ZPixmap,
                                    const_cast<char*>(reinterpret_cast<const char*>(p.data)),
                                    &info_, p.width, p.height);
    if (!image) return false;
    const bool fits =
        image->bits_per_pixel == 32 && static_cast<std::size_t>(image->bytes_per_line) == p.stride;
    if (fits) {
      cairo_surface_flush(copy_);
      for (const auto& r : areas)
        XShmPutImage(dpy_, to, gc_, image, r.x, r.y, r.x + dx, r.y + dy, r.width, r.height, False);
      // Read by the server before the lock goes: the session writes the next update into
      // these very rows.
      XSync(dpy_, False);
      cairo_surface_mark_dirty(copy_);
    }
    image->data = nullptr;  // the picture's, not the image's
    XDestroyImage(image);
    if (!fits) refused_ = true;
    return fits;
  }

 private:
  ShmUpload(GdkDisplay* gdk, Display* dpy, cairo_surface_t* copy)
      : gdk_(gdk), dpy_(dpy), copy_(copy), drawable_(cairo_xlib_surface_get_drawable(copy)) {
    gc_ = XCreateGC(dpy_, drawable_, 0, nullptr);
  }

  bool attach(const desktop::SurfacePixels& p) {
    detach();
    info_ = {};
    info_.shmid = p.shm_id;
    info_.shmaddr = const_cast<char*>(reinterpret_cast<const char*>(p.data));
    info_.readOnly = True;
    gdk_x11_display_error_trap_push(gdk_);
    XShmAttach(dpy_, &info_);
    // Waits for the server's answer: an X server of another user, or out of reach of this
    // machine's shared memory, refuses the segment.
    if (gdk_x11_display_error_trap_pop(gdk_) != 0) {
      refused_ = true;
      return false;
    }
    attached_ = true;
    return true;
  }

  void detach() {
    if (!attached_) return;
    XShmDetach(dpy_, &info_);
    attached_ = false;
  }

  GdkDisplay* gdk_;
  Display* dpy_;
  cairo_surface_t* copy_;
  Drawable drawable_;
  GC gc_ = nullptr;
  XShmSegmentInfo info_{};
  bool attached_ = false;
  bool refused_ = false;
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

// One shown picture. The window keeps its own copy of it where it draws (an X server pixmap
// on X11, from gdk_window_create_similar_surface), brought up to date with the damaged areas
// only, straight from the picture's shared memory where it can; each redraw composes from
// that copy, so the scaling is the X server's and the GUI thread never passes over the whole
// picture.
struct DesktopSurfaces::Shown {
  std::shared_ptr<desktop::Surface> surface;
  GtkWidget* widget = nullptr;
  SurfacePlace place;
  cairo_surface_t* copy = nullptr;
  std::unique_ptr<ShmUpload> shm;  // for `copy`, when it can be fed from shared memory
  int copy_width = 0, copy_height = 0;
  bool copy_stale = true;    // the whole picture is to be copied again
  bool copy_behind = false;  // the window was drawn from the picture straight, not the copy
  // Lets a redraw posted from the writer's thread find out that this is gone.
  std::shared_ptr<Shown*> self = std::make_shared<Shown*>(this);

  ~Shown() {
    *self = nullptr;
    shm.reset();
    if (copy) cairo_surface_destroy(copy);
  }

  // The copy at the picture's size; false when the widget has no window to be like yet.
  bool ensure_copy(int width, int height) {
    if (copy && copy_width == width && copy_height == height) return true;
    GdkWindow* window = gtk_widget_get_window(widget);
    if (!window) return false;
    shm.reset();
    if (copy) cairo_surface_destroy(copy);
    copy = gdk_window_create_similar_surface(window, CAIRO_CONTENT_COLOR, width, height);
    shm = ShmUpload::make(copy);
    copy_width = width, copy_height = height;
    copy_stale = true;
    return true;
  }

  // Copies `areas` of the picture into the copy; under the surface's lock.
  void upload(const desktop::SurfacePixels& p, std::span<const desktop::SurfaceRect> areas) {
    if (shm && shm->put(p, areas)) return;
    cairo_surface_t* image =
        cairo_image_surface_create_for_data(const_cast<unsigned char*>(p.data), CAIRO_FORMAT_RGB24,
                                            p.width, p.height, static_cast<int>(p.stride));
    cairo_t* cr = cairo_create(copy);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, image, 0, 0);
    for (const auto& r : areas) cairo_rectangle(cr, r.x, r.y, r.width, r.height);
    cairo_fill(cr);
    cairo_destroy(cr);
    // Out of the picture's memory before the lock goes.
    cairo_surface_flush(copy);
    cairo_surface_finish(image);
    cairo_surface_destroy(image);
  }

  // The damage gathered so far into the copy, and a redraw of where it shows.
  void redraw() {
    std::vector<GdkRectangle> shown_areas;
    surface->take_damage(
        [&](const desktop::SurfacePixels& p, std::span<const desktop::SurfaceRect> damage) {
          if (!ensure_copy(p.width, p.height)) return;  // the first draw copies it all
          const Fit f = fit_of(place, p.width, p.height);
          const auto shown_area = [&](const desktop::SurfaceRect& r) {
            const int x0 = static_cast<int>(std::floor(f.x + r.x * f.scale)) - 1;
            const int y0 = static_cast<int>(std::floor(f.y + r.y * f.scale)) - 1;
            const int x1 = static_cast<int>(std::ceil(f.x + (r.x + r.width) * f.scale)) + 1;
            const int y1 = static_cast<int>(std::ceil(f.y + (r.y + r.height) * f.scale)) + 1;
            shown_areas.push_back({x0, y0, x1 - x0, y1 - y0});
          };
          if (copy_stale) {
            const desktop::SurfaceRect whole{0, 0, p.width, p.height};
            upload(p, std::span(&whole, 1));
            copy_stale = false;
            shown_area(whole);
            return;
          }
          if (damage.empty()) return;
          if (draw_direct(p, damage, f)) return;
          if (std::exchange(copy_behind, false)) {
            const desktop::SurfaceRect whole{0, 0, p.width, p.height};
            upload(p, std::span(&whole, 1));
            shown_area(whole);
            return;
          }
          upload(p, damage);
          for (const auto& r : damage) shown_area(r);
        });
    for (const auto& a : shown_areas)
      gtk_widget_queue_draw_area(widget, a.x, a.y, a.width, a.height);
  }

  // On a native window of its own (`on_realize`), the damage goes to the window at once, as a
  // native viewer draws: unscaled, from the picture's shared memory straight (one copy in the X
  // server), the copy then falling behind, to be brought up to date whole when it is drawn from
  // again; scaled, into the copy and from there, scaled by the X server, onto the window. A
  // redraw through GTK would wait for its frame clock, compose in a buffer of its own and copy
  // the buffer in turn. False where it cannot.
  bool draw_direct(const desktop::SurfacePixels& p, std::span<const desktop::SurfaceRect> damage,
                   const Fit& f) {
    if (!shm) return false;
    GdkWindow* window = gtk_widget_get_window(widget);
    if (!window || !GDK_IS_X11_WINDOW(window) || !gdk_window_has_native(window) ||
        !gdk_window_is_viewable(window) ||
        window == gtk_widget_get_window(gtk_widget_get_toplevel(widget)))
      return false;
    if (cairo_xlib_surface_get_display(copy) != GDK_WINDOW_XDISPLAY(window)) return false;
    const ::Window xid = GDK_WINDOW_XID(window);
    GtkAllocation box;
    gtk_widget_get_allocation(widget, &box);  // in the window's coordinates: none of its own
    if (f.scale == 1) {
      if (!shm->put_to(p, damage, xid, box.x + static_cast<int>(f.x),
                       box.y + static_cast<int>(f.y)))
        return false;
      copy_behind = true;
      return true;
    }
    if (copy_behind || !shm->put(p, damage)) return false;
    Visual* visual = gdk_x11_visual_get_xvisual(gdk_window_get_visual(window));
    cairo_surface_t* target =
        cairo_xlib_surface_create(GDK_WINDOW_XDISPLAY(window), xid, visual,
                                  gdk_window_get_width(window), gdk_window_get_height(window));
    cairo_t* cr = cairo_create(target);
    cairo_translate(cr, box.x, box.y);
    // Where the picture shows, and of that only where it changed.
    cairo_rectangle(cr, f.x, f.y, std::round(p.width * f.scale), std::round(p.height * f.scale));
    cairo_clip(cr);
    for (const auto& r : damage) {
      const double x0 = std::floor(f.x + r.x * f.scale) - 1,
                   y0 = std::floor(f.y + r.y * f.scale) - 1;
      cairo_rectangle(cr, x0, y0, std::ceil(f.x + (r.x + r.width) * f.scale) + 1 - x0,
                      std::ceil(f.y + (r.y + r.height) * f.scale) + 1 - y0);
    }
    cairo_clip(cr);
    paint_scaled(cr, f);
    cairo_destroy(cr);
    cairo_surface_flush(target);
    cairo_surface_destroy(target);
    XFlush(GDK_WINDOW_XDISPLAY(window));
    return true;
  }

  // The copy at `f` onto `cr`, within its clip.
  void paint_scaled(cairo_t* cr, const Fit& f) const {
    // The fill pixel-aligned, the scale in the source's matrix: an edge that cut through
    // pixels would need a mask of its own.
    cairo_pattern_t* source = cairo_pattern_create_for_surface(copy);
    cairo_matrix_t m;
    cairo_matrix_init_scale(&m, 1 / f.scale, 1 / f.scale);
    cairo_matrix_translate(&m, -f.x, -f.y);
    cairo_pattern_set_matrix(source, &m);
    cairo_pattern_set_extend(source, CAIRO_EXTEND_PAD);
    // Unscaled, pixels are copied as they are; scaled, smoothed as the page's canvas is
    // (bilinear: cairo's better filters cost several times as much on a whole screen).
    cairo_pattern_set_filter(source, f.scale == 1 ? CAIRO_FILTER_FAST : CAIRO_FILTER_BILINEAR);
    cairo_set_source(cr, source);
    cairo_rectangle(cr, f.x, f.y, std::round(copy_width * f.scale),
                    std::round(copy_height * f.scale));
    cairo_fill(cr);
    cairo_pattern_destroy(source);
  }

  // The overlay's child window made a native X window that takes no input: the picture's
  // redraws then repaint that window alone, where in a window drawn by GTK itself every
  // redraw repainted the page's view below it first (its whole area, copied to the X server
  // each time) only for the picture to cover it. An empty input shape lets the pointer
  // through to the page, as the overlay's pass-through did.
  static void on_realize(GtkWidget* widget, gpointer) {
    GdkWindow* window = gtk_widget_get_window(widget);
    if (!window || !GDK_IS_X11_WINDOW(window) ||
        window == gtk_widget_get_window(gtk_widget_get_toplevel(widget)))
      return;
    if (!gdk_window_ensure_native(window)) return;
    cairo_region_t* none = cairo_region_create();
    gdk_window_input_shape_combine_region(window, none, 0, 0);
    cairo_region_destroy(none);
  }

  static gboolean on_draw(GtkWidget*, cairo_t* cr, gpointer data) {
    auto* self = static_cast<Shown*>(data);
    // What was drawn below (the page's view paints its own picture from memory) leaves cairo
    // drawing this window on the client side, from an image of it; flushed first, what
    // follows goes to the X server, which scales the copy it already holds, instead of cairo
    // reading the copy back and scaling it here.
    cairo_surface_flush(cairo_get_target(cr));
    // The bands beside a picture scaled to fit are black, as the pane's own.
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    const auto [width, height] = self->surface->size();
    if (width == 0 || height == 0) return TRUE;
    if (!self->copy || self->copy_stale || self->copy_behind || self->copy_width != width ||
        self->copy_height != height) {
      // Not copied yet (no window before) or resized since: the whole picture now.
      self->surface->with_pixels([&](const desktop::SurfacePixels& p) {
        if (!self->ensure_copy(p.width, p.height)) return;
        const desktop::SurfaceRect whole{0, 0, p.width, p.height};
        self->upload(p, std::span(&whole, 1));
        self->copy_stale = false;
        self->copy_behind = false;
      });
      if (!self->copy) return TRUE;
    }
    const Fit f = fit_of(self->place, static_cast<std::uint16_t>(self->copy_width),
                         static_cast<std::uint16_t>(self->copy_height));
    self->paint_scaled(cr, f);
    return TRUE;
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
    const GdkRectangle& was = s.place.area;
    const bool moved = place.area.x != was.x || place.area.y != was.y ||
                       place.area.width != was.width || place.area.height != was.height;
    s.place = place;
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
  g_signal_connect(s->widget, "realize", G_CALLBACK(Shown::on_realize), nullptr);
  s->place = place;
  if (area_.add) area_.add(s->widget, place.area);
  if (auto* overlay = gtk_widget_get_parent(s->widget); GTK_IS_OVERLAY(overlay))
    gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(overlay), s->widget, TRUE);
  if (gtk_widget_get_realized(s->widget)) Shown::on_realize(s->widget, nullptr);

  // From the writer's thread, once per batch of damage: one redraw is posted, which takes
  // all the damage there is by the time it runs.
  std::weak_ptr<Shown*> weak = s->self;
  s->surface->show([weak] {
    gui::post([weak] {
      if (auto self = weak.lock(); self && *self) (*self)->redraw();
    });
  });
  shown_.emplace(session_id, std::move(s));
}

void DesktopSurfaces::take_keys(const std::string& session_id,
                                std::unique_ptr<desktop::WindowKeys> keys) {
  if (takes_keys(session_id) || !shown_.contains(session_id)) return;
  if (keys_) keys_->end();
  keys_for_ = session_id;
  keys_ = std::move(keys);
}

void DesktopSurfaces::drop_keys(const std::string& session_id) {
  if (!takes_keys(session_id)) return;
  keys_->end();
  keys_.reset();
  keys_for_.clear();
}

bool DesktopSurfaces::key(const GdkEventKey* e) {
  if (!keys_ || e->keyval == GDK_KEY_F11) return false;
  desktop::WindowKey k;
  k.keycode = e->hardware_keycode;
  k.keyval = e->keyval;
  k.unicode = gdk_keyval_to_unicode(e->keyval);
  k.down = e->type == GDK_KEY_PRESS;
  k.caps = (e->state & GDK_LOCK_MASK) != 0;
  if (GdkKeymap* map = gdk_keymap_get_for_display(gdk_window_get_display(e->window))) {
    k.num = gdk_keymap_get_num_lock_state(map);
    k.scroll = gdk_keymap_get_scroll_lock_state(map);
  }
  keys_->key(k);
  return true;
}

void DesktopSurfaces::hide(const std::string& session_id) {
  drop_keys(session_id);
  auto it = shown_.find(session_id);
  if (it == shown_.end()) return;
  std::unique_ptr<Shown> s = std::move(it->second);
  shown_.erase(it);
  s->surface->hide();
  g_signal_handlers_disconnect_by_data(s->widget, s.get());
  if (area_.remove) area_.remove(s->widget);
  g_object_unref(s->widget);
}

void DesktopSurfaces::hide_all() {
  while (!shown_.empty()) hide(shown_.begin()->first);
}

}  // namespace pallwyn::shell
