#include "shell/keyboard_layout.hpp"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>

#include <chrono>
#include <memory>
#include <string_view>

#include "lib/gui_thread.hpp"

namespace pallwyn::shell {
namespace {

std::optional<rdp::XkbLayout> read_on_gui_thread() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return std::nullopt;
  Display* x = gdk_x11_display_get_xdisplay(display);
  XkbStateRec state{};
  if (XkbGetState(x, XkbUseCoreKbd, &state) != Success) return std::nullopt;
  const Atom names = XInternAtom(x, "_XKB_RULES_NAMES", True);
  if (names == None) return std::nullopt;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(x, DefaultRootWindow(x), names, 0, 1024, False, XA_STRING, &type, &format,
                         &count, &after, &data) != Success)
    return std::nullopt;
  std::unique_ptr<unsigned char, decltype(&XFree)> owned(data, XFree);
  if (!data || type != XA_STRING || format != 8) return std::nullopt;
  return rdp::xkb_layout_from_rules_names(
      std::string_view(reinterpret_cast<const char*>(data), count), state.group);
}

}  // namespace

std::optional<rdp::XkbLayout> local_keyboard_layout() {
  auto result = std::make_shared<std::optional<rdp::XkbLayout>>();
  if (!gui::call([result] { *result = read_on_gui_thread(); }, std::chrono::seconds(1)))
    return std::nullopt;
  return *result;
}

}  // namespace pallwyn::shell
