#pragma once
// The app:// scheme: the embedded front end's files.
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
inline constexpr const char* kUiResourcePrefix = "/com/pallwyn/app/ui";

// Sent with every answer. Scripts only from our own origin; inline styles stay allowed because
// the editor and terminal components set them at run time; connections go to our own origin
// and to `byte_origin`, the loopback port of the byte channels ("ws://127.0.0.1:<port>").
std::string content_security_policy(std::string_view byte_origin);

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

// Serves one app:// request: host "localhost" only, GET only; `policy` is the
// Content-Security-Policy every answer carries.
void serve_app_request(WebKitURISchemeRequest* request, const AssetLookup& assets,
                       const std::string& policy);

}  // namespace pallwyn::shell
