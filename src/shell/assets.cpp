#include "shell/assets.hpp"

#include <libsoup/soup.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace pallwyn::shell {

std::string content_security_policy(std::string_view byte_origin) {
  std::string connect = "connect-src 'self'";
  if (!byte_origin.empty()) {
    connect += ' ';
    connect += byte_origin;
  }
  return "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
         "img-src 'self' data: blob:; font-src 'self' data:; " +
         connect +
         "; media-src 'self' blob:; worker-src 'self' blob:; frame-src 'self'; "
         "object-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
}

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

struct MimeEntry {
  std::string_view ext;
  std::string_view mime;
};

constexpr std::array kMimeTypes{
    MimeEntry{"html", "text/html"},        MimeEntry{"htm", "text/html"},
    MimeEntry{"js", "text/javascript"},    MimeEntry{"mjs", "text/javascript"},
    MimeEntry{"css", "text/css"},          MimeEntry{"json", "application/json"},
    MimeEntry{"map", "application/json"},  MimeEntry{"svg", "image/svg+xml"},
    MimeEntry{"png", "image/png"},         MimeEntry{"jpg", "image/jpeg"},
    MimeEntry{"jpeg", "image/jpeg"},       MimeEntry{"gif", "image/gif"},
    MimeEntry{"webp", "image/webp"},       MimeEntry{"ico", "image/x-icon"},
    MimeEntry{"woff", "font/woff"},        MimeEntry{"woff2", "font/woff2"},
    MimeEntry{"ttf", "font/ttf"},          MimeEntry{"otf", "font/otf"},
    MimeEntry{"wasm", "application/wasm"}, MimeEntry{"txt", "text/plain"},
    MimeEntry{"xml", "application/xml"},   MimeEntry{"pdf", "application/pdf"},
    MimeEntry{"mp3", "audio/mpeg"},        MimeEntry{"wav", "audio/wav"},
};

void respond(WebKitURISchemeRequest* request, GInputStream* stream, gint64 length, int status,
             const char* reason, std::string_view mime, const std::string& policy) {
  auto response =
      GRef<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(stream, length));
  webkit_uri_scheme_response_set_status(response.get(), status, reason);
  const std::string type(mime);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // WebKit takes the type from the headers once they are set, so it goes into both.
  soup_message_headers_set_content_type(headers, type.c_str(), nullptr);
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void respond_status(WebKitURISchemeRequest* request, int status, const char* reason,
                    const std::string& policy) {
  static constexpr char kBody[] = "";
  auto stream = GRef<GInputStream>::adopt(g_memory_input_stream_new_from_data(kBody, 0, nullptr));
  respond(request, stream.get(), 0, status, reason, "text/plain", policy);
}

}  // namespace

AssetLookup resource_assets(std::string prefix) {
  return [prefix = std::move(prefix)](std::string_view path) -> BytesPtr {
    const std::string full = prefix + "/" + std::string(path);
    return BytesPtr(g_resources_lookup_data(full.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr));
  };
}

std::string_view mime_for_path(std::string_view path) {
  const auto slash = path.rfind('/');
  const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return "application/octet-stream";
  const std::string ext = lower(name.substr(dot + 1));
  for (const auto& e : kMimeTypes) {
    if (e.ext == ext) return e.mime;
  }
  return "application/octet-stream";
}

std::optional<std::string> asset_path(std::string_view request_path) {
  if (request_path.empty() || request_path.front() != '/') return std::nullopt;
  // An escaped "/" or NUL is refused by the decoder itself.
  CharPtr decoded(g_uri_unescape_string(std::string(request_path).c_str(), "/"));
  if (!decoded) return std::nullopt;
  const std::string_view text(decoded.get());
  std::string out;
  std::size_t pos = 1;
  while (pos <= text.size()) {
    const auto end = std::min(text.find('/', pos), text.size());
    const auto segment = text.substr(pos, end - pos);
    const bool last = end == text.size();
    if (segment.empty() && !last) return std::nullopt;  // "//"
    if (segment == "." || segment == "..") return std::nullopt;
    if (segment.find('\\') != std::string_view::npos) return std::nullopt;
    if (!out.empty() && !segment.empty()) out += '/';
    out += segment;
    if (last && segment.empty()) out += out.empty() ? "index.html" : "/index.html";
    pos = end + 1;
  }
  return out;
}

bool is_app_uri(std::string_view uri) { return uri.starts_with(kAppRoot); }

void serve_app_request(WebKitURISchemeRequest* request, const AssetLookup& assets,
                       const std::string& policy) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (!uri || !is_app_uri(uri)) return respond_status(request, 404, "Not Found", policy);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (method && std::string_view(method) != "GET") {
    return respond_status(request, 405, "Method Not Allowed", policy);
  }
  const std::string_view path = webkit_uri_scheme_request_get_path(request);

  const auto file = asset_path(path);
  BytesPtr bytes = file && assets ? assets(*file) : nullptr;
  if (!bytes) return respond_status(request, 404, "Not Found", policy);
  const auto size = static_cast<gint64>(g_bytes_get_size(bytes.get()));
  auto stream = GRef<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  respond(request, stream.get(), size, 200, "OK", mime_for_path(*file), policy);
}

}  // namespace pallwyn::shell
