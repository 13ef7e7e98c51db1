#pragma once
// A connected RDP or VNC tab driven with real X input (harness/x_input) and checked on the
// server's own display (harness/x_watch): where the pointer lands, the clicks and wheel steps
// its root window gets, and the text a remote xterm is typed.
#include <functional>
#include <string>
#include <utility>

#include "harness/page.hpp"
#include "harness/x_input.hpp"
#include "harness/x_watch.hpp"

namespace pallwyn::test {

// Who draws the tab's picture: "window" (the window over the page) or "canvas" (the page).
Outcome<void> wait_picture_by(Page& page, const std::string& who, int seconds = 60);

// The page point where the tab shows desktop pixel (x, y), scaled or not, as whoever draws the
// picture now lays it out.
Outcome<std::pair<int, int>> shown_point(Page& page, int x, int y);

// Keeps a toast up (the page's canvas draws the picture meanwhile) until stopped: the empty
// clipboard's notice of the "type the clipboard" button, asked again before the last goes.
Outcome<void> keep_toast_up(Page& page);
Outcome<void> stop_toast(Page& page);

struct RemoteDesktop {
  Page& page;
  RealInput& input;
  RootWatch& root;
  // A point of the bare root window, and the centre of the xterm, in desktop pixels.
  std::pair<int, int> background;
  std::pair<int, int> xterm;
  // What the remote xterm has been typed so far.
  std::function<std::string()> typed;
};

// Pointer moves and clicks land at `background`, the wheel turns there both ways; failures
// are reported, with `what` in front.
void check_pointer(RemoteDesktop& d, const std::string& what);
// A click on the xterm, then `text` typed at 15 ms a key: the xterm has `want` in the end.
void check_keys(RemoteDesktop& d, const std::string& text, const std::string& want,
                const std::string& what, bool click_first = true);

}  // namespace pallwyn::test
