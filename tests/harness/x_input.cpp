#include "harness/x_input.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstring>
#include <deque>
#include <thread>
#include <vector>

namespace pallwyn::test {

struct RealInput::Display {
  ::Display* x = nullptr;
  Window window = 0;
  int scratch_keycode = 0;  // a keycode with no symbols, remapped for characters the map lacks
  ~Display() {
    if (x) XCloseDisplay(x);
  }
};

namespace {

std::string window_name(::Display* x, Window w) {
  char* name = nullptr;
  if (!XFetchName(x, w, &name) || !name) return {};
  std::string out = name;
  XFree(name);
  return out;
}

// The viewable top-level window titled "Pallwyn" (no window manager reparents it here, but a
// frame would only add one level, so the walk goes down the tree).
Window find_window(::Display* x) {
  std::deque<Window> todo{DefaultRootWindow(x)};
  while (!todo.empty()) {
    const Window w = todo.front();
    todo.pop_front();
    XWindowAttributes attrs{};
    if (w != DefaultRootWindow(x) && XGetWindowAttributes(x, w, &attrs) &&
        attrs.map_state == IsViewable && window_name(x, w) == "Pallwyn")
      return w;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(x, w, &root, &parent, &children, &count)) {
      for (unsigned i = 0; i < count; ++i) todo.push_back(children[i]);
      if (children) XFree(children);
    }
  }
  return 0;
}

// UTF-8 to code points; a malformed byte stands for itself.
std::vector<char32_t> code_points(std::string_view s) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    if (n == 1 || i + n > s.size()) {
      out.push_back(c);
      ++i;
      continue;
    }
    char32_t cp = c & (0x7f >> n);
    for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3f);
    out.push_back(cp);
    i += n;
  }
  return out;
}

KeySym keysym_of(char32_t cp) {
  if (cp == '\n' || cp == '\r') return XK_Return;
  if (cp == '\t') return XK_Tab;
  if (cp == '\b') return XK_BackSpace;
  if ((cp >= 0x20 && cp <= 0x7e) || (cp >= 0xa0 && cp <= 0xff)) return cp;
  return 0x01000000 | cp;
}

KeySym named_keysym(std::string_view name) {
  static const std::pair<std::string_view, const char*> kAliases[] = {
      {"ctrl", "Control_L"}, {"control", "Control_L"}, {"shift", "Shift_L"}, {"alt", "Alt_L"},
      {"super", "Super_L"},  {"meta", "Meta_L"},       {"Enter", "Return"},  {"Esc", "Escape"}};
  for (const auto& [alias, real] : kAliases)
    if (name == alias) return XStringToKeysym(real);
  return XStringToKeysym(std::string(name).c_str());
}

}  // namespace

RealInput::RealInput(Page& page) : page_(page), display_(std::make_unique<Display>()) {
  display_->x = XOpenDisplay(nullptr);
}

RealInput::~RealInput() = default;

void RealInput::flush() { XSync(display_->x, False); }

Outcome<void> RealInput::attach() {
  ::Display* x = display_->x;
  if (!x) return std::unexpected("cannot open the X display " + std::string(XDisplayName(nullptr)));
  int event = 0, error = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(x, &event, &error, &major, &minor))
    return std::unexpected("the X server has no XTEST extension");
  for (int i = 0; i < 300 && !display_->window; ++i) {
    display_->window = find_window(x);
    if (!display_->window) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (!display_->window) return std::unexpected("no window titled Pallwyn on the display");
  XRaiseWindow(x, display_->window);
  XSetInputFocus(x, display_->window, RevertToParent, CurrentTime);
  flush();

  int wx = 0, wy = 0;
  Window child = 0;
  XTranslateCoordinates(x, display_->window, DefaultRootWindow(x), 0, 0, &wx, &wy, &child);
  auto armed = page_.js(
      "window.__realSeen = []; if (!window.__realArmed) { window.__realArmed = true;"
      " window.addEventListener('mousemove', (e) => window.__realSeen.push([e.clientX, "
      "e.clientY]), true); } return true;");
  if (!armed) return std::unexpected(armed.error());
  // One move, and the page sees it where the window's own coordinates say (the view fills the
  // window, the page is not zoomed). The page coalesces moves it has not handled yet, so only
  // the last move of a series is sure to be seen: it is the only one. Should the view lie
  // elsewhere, the last point the page saw is still where it has that move.
  Window root = 0, under = 0;
  int px = 0, py = 0, cx = 0, cy = 0;
  unsigned mask = 0;
  XQueryPointer(x, DefaultRootWindow(x), &root, &under, &px, &py, &cx, &cy, &mask);
  const bool there = px == wx + 150 && py == wy + 150;
  const int ax = there ? 181 : 150, ay = there ? 173 : 150;
  XTestFakeMotionEvent(x, -1, wx + ax, wy + ay, 0);
  flush();
  auto seen = page_.wait_true("window.__realSeen.some((p) => p[0] === " + std::to_string(ax) +
                                  " && p[1] === " + std::to_string(ay) + ")",
                              30);
  if (seen) {
    dx_ = wx;
    dy_ = wy;
    return {};
  }
  const Json last = js_value(page_, "const a = window.__realSeen; return a[a.length - 1];");
  if (!last.is_array()) return std::unexpected("the page never saw the pointer: " + seen.error());
  dx_ = wx + ax - last[0].get<int>();
  dy_ = wy + ay - last[1].get<int>();
  return {};
}

Outcome<std::pair<int, int>> RealInput::centre_of(const std::string& css) {
  const Json r = js_value(page_,
                          "const e = document.querySelector(arguments[0]); if (!e) return null;"
                          "e.scrollIntoView({block: 'nearest', inline: 'nearest'});"
                          "const r = e.getBoundingClientRect();"
                          "return [Math.round(r.left + r.width / 2), Math.round(r.top + "
                          "r.height / 2)];",
                          Json::array({css}));
  if (!r.is_array()) return std::unexpected("no element " + css);
  return std::pair{r[0].get<int>(), r[1].get<int>()};
}

void RealInput::move(int x, int y) {
  const auto [sx, sy] = on_screen(x, y);
  XTestFakeMotionEvent(display_->x, -1, sx, sy, 0);
  flush();
}

void park_pointer() {
  ::Display* x = XOpenDisplay(nullptr);
  if (!x) return;
  const int screen = DefaultScreen(x);
  XTestFakeMotionEvent(x, screen, DisplayWidth(x, screen) - 1, DisplayHeight(x, screen) - 1, 0);
  XSync(x, False);
  XCloseDisplay(x);
}

void RealInput::move_away() {
  ::Display* x = display_->x;
  const int w = DisplayWidth(x, DefaultScreen(x)), h = DisplayHeight(x, DefaultScreen(x));
  XTestFakeMotionEvent(x, -1, w - 1, h - 1, 0);
  flush();
}

void RealInput::button(int button, bool down) {
  XTestFakeButtonEvent(display_->x, static_cast<unsigned>(button), down ? True : False, 0);
  flush();
}

void RealInput::click(int b) {
  button(b, true);
  button(b, false);
}

Outcome<void> RealInput::click_element(const std::string& css, int b) {
  auto at = centre_of(css);
  if (!at) return std::unexpected(at.error());
  move(at->first, at->second);
  click(b);
  return {};
}

Outcome<void> RealInput::double_click_element(const std::string& css) {
  auto at = centre_of(css);
  if (!at) return std::unexpected(at.error());
  move(at->first, at->second);
  click();
  click();
  return {};
}

void RealInput::wheel(int steps) {
  const int b = steps > 0 ? 5 : 4;
  for (int i = 0; i < (steps > 0 ? steps : -steps); ++i) click(b);
}

void RealInput::press_keysym(unsigned long keysym, bool down) {
  ::Display* x = display_->x;
  KeyCode code = XKeysymToKeycode(x, keysym);
  bool shift = false;
  if (code != 0) {
    shift =
        XkbKeycodeToKeysym(x, code, 0, 0) != keysym && XkbKeycodeToKeysym(x, code, 0, 1) == keysym;
  } else {
    // A symbol the keyboard map lacks: put it on a spare keycode, as xdotool does.
    if (!display_->scratch_keycode) {
      int min = 0, max = 0, per = 0;
      XDisplayKeycodes(x, &min, &max);
      KeySym* map = XGetKeyboardMapping(x, static_cast<KeyCode>(min), max - min + 1, &per);
      for (int k = max; k >= min && !display_->scratch_keycode; --k) {
        bool empty = true;
        for (int j = 0; j < per; ++j) empty = empty && map[(k - min) * per + j] == NoSymbol;
        if (empty) display_->scratch_keycode = k;
      }
      XFree(map);
    }
    if (!display_->scratch_keycode) return;
    if (down) {
      KeySym syms[2] = {keysym, keysym};
      XChangeKeyboardMapping(x, display_->scratch_keycode, 2, syms, 1);
      flush();
    }
    code = static_cast<KeyCode>(display_->scratch_keycode);
  }
  const KeyCode shift_code = XKeysymToKeycode(x, XK_Shift_L);
  if (shift && down) XTestFakeKeyEvent(x, shift_code, True, 0);
  XTestFakeKeyEvent(x, code, down ? True : False, 0);
  if (shift && !down) XTestFakeKeyEvent(x, shift_code, False, 0);
  flush();
}

void RealInput::key(std::string_view chord) {
  std::vector<KeySym> syms;
  while (!chord.empty()) {
    const auto plus = chord.find('+', 1);
    syms.push_back(named_keysym(chord.substr(0, plus)));
    chord = plus == std::string_view::npos ? std::string_view{} : chord.substr(plus + 1);
  }
  for (KeySym s : syms) press_keysym(s, true);
  for (auto it = syms.rbegin(); it != syms.rend(); ++it) press_keysym(*it, false);
}

void RealInput::type(std::string_view utf8, std::chrono::milliseconds per_key) {
  const auto half = per_key / 2;
  for (char32_t cp : code_points(utf8)) {
    const KeySym s = keysym_of(cp);
    press_keysym(s, true);
    std::this_thread::sleep_for(half);
    press_keysym(s, false);
    std::this_thread::sleep_for(per_key - half);
  }
}

}  // namespace pallwyn::test
