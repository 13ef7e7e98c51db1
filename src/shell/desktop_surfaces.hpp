#pragma once
// The pictures of desktop tabs drawn by the window itself, each in a drawing area laid over
// the page where the page says its canvas is. Pointer and keys pass through to the page below,
// which keeps handling input, the pointer's shape and the focus as before; except that while
// the page says a shown desktop has the keyboard, the window hands that session the keys itself
// (`take_keys`). GUI thread only.
#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <unordered_map>

#include "desktop/surface.hpp"
#include "desktop/window_keys.hpp"
#include "web/web_views.hpp"

namespace pallwyn::shell {

// Window coordinates, in the page's CSS pixels (the page is not zoomed).
struct SurfacePlace {
  // The part of the page's desktop area in sight: where the drawing area goes.
  GdkRectangle area{};
  // The canvas's box; the picture fills it, scaled with its aspect kept and centred.
  double left = 0, top = 0, width = 0, height = 0;
};

class DesktopSurfaces {
 public:
  explicit DesktopSurfaces(web::ChildArea area);
  ~DesktopSurfaces();
  DesktopSurfaces(const DesktopSurfaces&) = delete;
  DesktopSurfaces& operator=(const DesktopSurfaces&) = delete;

  // Shows the picture of `session_id` at `place` (moving it when shown already).
  void show(const std::string& session_id, std::shared_ptr<desktop::Surface> surface,
            SurfacePlace place);
  // The page draws the picture again; nothing when it is not shown.
  void hide(const std::string& session_id);
  void hide_all();

  // The keys the window receives go to the session `session_id` through `keys` from now on,
  // while its picture is shown; asked again for the session already taking them, nothing
  // changes. `drop_keys` (and hiding that picture) ends it, the keys go to the page again.
  void take_keys(const std::string& session_id, std::unique_ptr<desktop::WindowKeys> keys);
  void drop_keys(const std::string& session_id);
  bool takes_keys(const std::string& session_id) const { return keys_ && keys_for_ == session_id; }
  // A key the window received for the page: true when a session took it (the page then never
  // sees it). F11 stays the page's.
  bool key(const GdkEventKey* e);

  struct Shown;

 private:
  web::ChildArea area_;
  std::string keys_for_;
  std::unique_ptr<desktop::WindowKeys> keys_;
  std::unordered_map<std::string, std::unique_ptr<Shown>> shown_;
};

}  // namespace pallwyn::shell
