#pragma once
// What the real window shows on its X screen, for what the window draws itself over the page
// (a child web view, a desktop tab's picture): the page's own reading of its canvas would not
// see it.
#include <string>
#include <utility>

#include "harness/page.hpp"
#include "harness/rdp_harness.hpp"

namespace pallwyn::test {

// The top left corner of the window "Pallwyn" on the root window of `display`.
Outcome<std::pair<int, int>> window_origin(const std::string& display);

// The box of the window "Pallwyn", in its own coordinates (the page's CSS pixels: the page is
// not zoomed), as the root window of $DISPLAY holds it now.
Outcome<RgbPicture> window_box_on_screen(int left, int top, int width, int height);

// The desktop tab's picture as the screen shows it, one screen pixel a desktop pixel: the tab
// must show it at its real size (the fit button off), all of it in sight.
Outcome<RgbPicture> desktop_on_screen(Page& page);

// The screen's colour (R, G, B) where the tab shows desktop pixel (x, y), scaled or not; for
// an area of one colour (scaling blends the edges of others).
Outcome<Json> desktop_pixel_on_screen(Page& page, int x, int y);

// How far apart (the sum over R, G and B) the screen's colours are at the one row `row`
// selects and at its neighbour in the list `list` (the row below, or above at the list's foot),
// both read left of the row's text: a selected row the user can tell from the rest.
Outcome<int> row_contrast_on_screen(Page& page, const std::string& row, const std::string& list);

}  // namespace pallwyn::test
