#pragma once
// The rules of web connections that need no view: labels, profile folders, the address check,
// zoom and size limits, and the page script that captures a snippet's window-open calls.
#include <filesystem>
#include <string>
#include <string_view>

#include "lib/error.hpp"

namespace pallwyn::web {

// Written into the page's title by the popup shim, followed by the absolute address.
inline constexpr std::string_view kPopupMarker = "@@pallwyn-open@@";
// How long after a script run the page's window requests are captured.
inline constexpr int kCaptureSeconds = 15;
inline constexpr double kParkX = -20000;
inline constexpr double kParkY = -20000;
inline constexpr double kMinZoom = 0.25;
inline constexpr double kMaxZoom = 5.0;

// The id with everything but "-", ASCII digits and letters removed.
std::string filtered_id(std::string_view id);
// The name the window knows the view under: "web-" and the filtered id.
std::string web_view_label(std::string_view id);

// "-insecure" and/or "-active", in that order.
std::string data_suffix(bool ignore_cert_errors, bool keep_active);
// "webview-profiles/<filtered name>" under `data_root`; "perfil inválido" when nothing is left.
Result<std::filesystem::path> web_profile_dir(const std::filesystem::path& data_root,
                                              std::string_view profile_with_suffix);
// The folder of a view: the profile's, "webview<suffix>" without a profile, or the shared
// "webview" folder when neither gives one.
Result<std::filesystem::path> web_data_dir(const std::filesystem::path& data_root,
                                           const std::string* profile, bool ignore_cert_errors,
                                           bool keep_active);

// Trims, puts "http://" in front of an address without "://", parses it and accepts only
// http and https. The result is the address in its serialised form.
Result<std::string> validate_web_url(std::string_view text);

// Where a child view's page may take itself or a frame: http and https, the blank and srcdoc
// frames, and data: and blob: content (the engine keeps their own limits). No app:, file: or
// other scheme.
bool child_navigation_allowed(std::string_view uri);

// The origin a download comes from ("https://host:port"; a blob: address names its page's),
// or empty when it has none.
std::string download_site(std::string_view uri);
// A suggested name as a bare file name: the last path part, "download" when nothing is left.
std::string download_file_name(std::string_view suggested);

// Not finite: 1; else kept within 0.25..5.
double clamp_zoom(double zoom);

struct Size {
  double width = 0;
  double height = 0;
};
// A shown view is at least 1 by 1.
Size shown_size(double width, double height);
// A parked view keeps its last shown size, else at least 800 by 600 of what it was given.
Size parked_size(const Size* remembered, double width, double height);

// The script a page action runs as: the window-open shim, then the snippet in a try block.
std::string action_script(std::string_view snippet);

// A title the popup shim wrote: the marker, then the address.
bool is_marker_title(std::string_view title);

}  // namespace pallwyn::web
