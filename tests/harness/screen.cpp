#include "harness/screen.hpp"

#include <cstdlib>
#include <regex>

#include "harness/sshd_harness.hpp"
#include "harness/temp_dir.hpp"

namespace pallwyn::test {

namespace {

std::string display_now() {
  const char* d = std::getenv("DISPLAY");
  return d && *d ? d : ":0";
}

}  // namespace

Outcome<std::pair<int, int>> window_origin(const std::string& display) {
  std::string out;
  if (run_program({"/usr/bin/env", "DISPLAY=" + display, "/usr/bin/xwininfo", "-name", "Pallwyn"},
                  &out) != 0)
    return std::unexpected("xwininfo: " + out);
  std::smatch x, y;
  static const std::regex kX(R"(Absolute upper-left X:\s+(-?\d+))");
  static const std::regex kY(R"(Absolute upper-left Y:\s+(-?\d+))");
  if (!std::regex_search(out, x, kX) || !std::regex_search(out, y, kY))
    return std::unexpected("xwininfo said: " + out);
  return std::pair{std::stoi(x[1].str()), std::stoi(y[1].str())};
}

Outcome<RgbPicture> window_box_on_screen(int left, int top, int width, int height) {
  const std::string display = display_now();
  auto origin = window_origin(display);
  if (!origin) return std::unexpected(origin.error());
  TempDir dir;
  std::string error;
  const RgbPicture root = capture_root_window(display, dir.path() / "root.xwd", &error);
  if (root.width == 0) return std::unexpected(error);
  const int x0 = origin->first + left, y0 = origin->second + top;
  if (width <= 0 || height <= 0 || x0 < 0 || y0 < 0 || x0 + width > root.width ||
      y0 + height > root.height)
    return std::unexpected("the box is not on the screen");
  RgbPicture box;
  box.width = width;
  box.height = height;
  box.rgb.resize(static_cast<std::size_t>(width) * height * 3);
  for (int row = 0; row < height; ++row) {
    const std::uint8_t* from = root.at(x0, y0 + row);
    std::copy_n(from, std::size_t(width) * 3, &box.rgb[std::size_t(row) * width * 3]);
  }
  return box;
}

Outcome<RgbPicture> desktop_on_screen(Page& page) {
  auto r = page.js(R"(
    const c = document.querySelector('canvas.desktop-canvas');
    if (!c || c.width === 0) return null;
    const b = c.getBoundingClientRect();
    return [b.left, b.top, b.width, b.height, c.width, c.height];)");
  if (!r) return std::unexpected(r.error());
  if (!r->is_array()) return std::unexpected("no canvas: " + r->dump());
  const double left = (*r)[0].get<double>(), top = (*r)[1].get<double>();
  const int width = (*r)[4].get<int>(), height = (*r)[5].get<int>();
  if ((*r)[2].get<double>() != width || (*r)[3].get<double>() != height ||
      left != static_cast<int>(left) || top != static_cast<int>(top))
    return std::unexpected("the picture is not shown at its real size: " + r->dump());
  return window_box_on_screen(static_cast<int>(left), static_cast<int>(top), width, height);
}

Outcome<Json> desktop_pixel_on_screen(Page& page, int x, int y) {
  auto point = page.js(R"(const [x, y] = arguments;
    const c = document.querySelector('canvas.desktop-canvas');
    if (!c || c.width === 0) return null;
    const r = c.getBoundingClientRect();
    const scale = Math.min(r.width / c.width, r.height / c.height);
    return [Math.floor(r.left + (r.width - c.width * scale) / 2 + (x + 0.5) * scale),
            Math.floor(r.top + (r.height - c.height * scale) / 2 + (y + 0.5) * scale)];)",
                       Json::array({x, y}));
  if (!point) return std::unexpected(point.error());
  if (!point->is_array()) return std::unexpected("no canvas: " + point->dump());
  auto box = window_box_on_screen((*point)[0].get<int>(), (*point)[1].get<int>(), 1, 1);
  if (!box) return std::unexpected(box.error());
  return Json::array({box->rgb[0], box->rgb[1], box->rgb[2]});
}

Outcome<int> row_contrast_on_screen(Page& page, const std::string& row, const std::string& list) {
  auto boxes = page.js(R"(
      const r = document.querySelector(arguments[0]).getBoundingClientRect();
      const t = document.querySelector(arguments[1]).getBoundingClientRect();
      const next = r.bottom + r.height <= t.bottom ? r.top + r.height : r.top - r.height;
      const x = Math.floor(r.left + 3);
      return [x, Math.floor(r.top + r.height / 2), Math.floor(next + r.height / 2)];)",
                       Json::array({row, list}));
  if (!boxes) return std::unexpected(boxes.error());
  if (!boxes->is_array() || boxes->size() != 3)
    return std::unexpected("no row " + row + " in " + list + ": " + boxes->dump());
  const int x = (*boxes)[0].get<int>();
  auto selected = window_box_on_screen(x, (*boxes)[1].get<int>(), 1, 1);
  if (!selected) return std::unexpected(selected.error());
  auto other = window_box_on_screen(x, (*boxes)[2].get<int>(), 1, 1);
  if (!other) return std::unexpected(other.error());
  int apart = 0;
  for (int c = 0; c < 3; ++c) apart += std::abs(int(selected->rgb[c]) - int(other->rgb[c]));
  return apart;
}

}  // namespace pallwyn::test
