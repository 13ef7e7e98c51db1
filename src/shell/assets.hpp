#pragma once
// The app:// scheme: the embedded front end's files, and the byte-channel endpoint.
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shell/gobject.hpp"

namespace pallwyn::shell {

inline constexpr std::string_view kAppScheme = "app";
inline constexpr std::string_view kAppRoot = "app://localhost/";
inline constexpr std::string_view kChannelPathPrefix = "/__channel/";
inline constexpr const char* kUiResourcePrefix = "/com/pallwyn/app/ui";

// Sent with every asset. Scripts only from our own origin; inline styles stay allowed because
// the editor and terminal components set them at run time.
extern const char* const kContentSecurityPolicy;

// A file of the front end by its path below the site root ("index.html", "assets/a.js");
// null when there is no such file.
using AssetLookup = std::function<BytesPtr(std::string_view path)>;

// Files compiled into the program as a GResource under `prefix`.
AssetLookup resource_assets(std::string prefix = kUiResourcePrefix);

// MIME type by file extension (case-insensitive); application/octet-stream when unknown.
std::string_view mime_for_path(std::string_view path);

// The asset path for a request path ("/", "/a%20b.js"): percent-decoded, "index.html" for a
// folder, none when it is malformed or would leave the root.
std::optional<std::string> asset_path(std::string_view request_path);

// True for URIs on our own origin: "app://localhost/" and below.
bool is_app_uri(std::string_view uri);

// The channel id in "/__channel/<id>" (plain decimal digits), none otherwise.
std::optional<std::uint64_t> channel_path_id(std::string_view request_path);

// The answer for a byte-channel fetch: a body (a run of length-prefixed messages) and its size,
// -1 while it is still growing.
struct ChannelBody {
  GRef<GInputStream> stream;
  std::int64_t length = -1;
};
using ChannelFetch = std::function<ChannelBody(WebKitWebView* view, std::uint64_t channel)>;

// Serves one app:// request: host "localhost" only, GET only; channel fetches go to `fetch`.
void serve_app_request(WebKitURISchemeRequest* request, const AssetLookup& assets,
                       const ChannelFetch& fetch);

}  // namespace pallwyn::shell
