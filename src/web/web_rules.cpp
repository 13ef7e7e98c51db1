#include "web/web_rules.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>

#include "i18n/translate.hpp"
#include "text/unicode.hpp"

namespace pallwyn::web {
namespace {

bool kept(unsigned char c) {
  return c == '-' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

struct UrlFree {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct CurlText {
  void operator()(char* s) const { curl_free(s); }
};

std::string lower_scheme(std::string_view uri) {
  const auto colon = uri.find(':');
  if (colon == std::string_view::npos) return {};
  std::string scheme(uri.substr(0, colon));
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return scheme;
}

std::string url_part(CURLU* url, CURLUPart part) {
  char* raw = nullptr;
  if (curl_url_get(url, part, &raw, 0) != CURLUE_OK || !raw) return {};
  std::unique_ptr<char, CurlText> text(raw);
  return text.get();
}

}  // namespace

bool child_navigation_allowed(std::string_view uri) {
  if (uri == "about:blank" || uri == "about:srcdoc") return true;
  const std::string scheme = lower_scheme(uri);
  return scheme == "http" || scheme == "https" || scheme == "data" || scheme == "blob";
}

std::string download_site(std::string_view uri) {
  std::string text(uri);
  if (lower_scheme(text) == "blob") text.erase(0, 5);
  const std::string scheme = lower_scheme(text);
  if (scheme != "http" && scheme != "https") return {};
  std::unique_ptr<CURLU, UrlFree> url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return {};
  std::string host = url_part(url.get(), CURLUPART_HOST);
  if (host.empty()) return {};
  std::transform(host.begin(), host.end(), host.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const std::string port = url_part(url.get(), CURLUPART_PORT);
  return scheme + "://" + host + (port.empty() ? "" : ":" + port);
}

std::string download_file_name(std::string_view suggested) {
  const auto slash = suggested.find_last_of("/\\");
  std::string name(slash == std::string_view::npos ? suggested : suggested.substr(slash + 1));
  std::erase_if(name, [](unsigned char c) { return c < 0x20 || c == 0x7f; });
  if (trim_white_space(name).empty() || name == "." || name == "..") return "download";
  return name;
}

std::string filtered_id(std::string_view id) {
  std::string out;
  for (unsigned char c : id) {
    if (kept(c)) out += static_cast<char>(c);
  }
  return out;
}

std::string web_view_label(std::string_view id) { return "web-" + filtered_id(id); }

std::string data_suffix(bool ignore_cert_errors, bool keep_active) {
  std::string s;
  if (ignore_cert_errors) s += "-insecure";
  if (keep_active) s += "-active";
  return s;
}

Result<std::filesystem::path> web_profile_dir(const std::filesystem::path& data_root,
                                              std::string_view profile_with_suffix) {
  const std::string name = filtered_id(profile_with_suffix);
  if (name.empty()) return fail(AppError::msg(tr("perfil inválido")));
  return data_root / "webview-profiles" / name;
}

Result<std::filesystem::path> web_data_dir(const std::filesystem::path& data_root,
                                           const std::string* profile, bool ignore_cert_errors,
                                           bool keep_active) {
  const std::string suffix = data_suffix(ignore_cert_errors, keep_active);
  if (profile) return web_profile_dir(data_root, *profile + suffix);
  return data_root / ("webview" + suffix);
}

Result<std::string> validate_web_url(std::string_view text) {
  const std::string trimmed(trim_white_space(text));
  const std::string full = trimmed.find("://") == std::string::npos ? "http://" + trimmed : trimmed;
  const auto invalid = [&] { return fail(AppError::msg(tr("endereço inválido: {}", trimmed))); };
  // Control characters and spaces never reach the parser: it would read some of them as
  // separators the page never meant.
  if (std::any_of(full.begin(), full.end(),
                  [](unsigned char c) { return c <= 0x20 || c == 0x7f; })) {
    return invalid();
  }
  // The scheme is read first, as a URL parser reads it: a letter, then letters, digits, "+",
  // "." or "-", up to the colon.
  const std::size_t colon = full.find(':');
  std::string scheme = full.substr(0, colon);
  const auto scheme_char = [](unsigned char c) {
    return std::isalnum(c) || c == '+' || c == '.' || c == '-';
  };
  if (scheme.empty() || !std::isalpha(static_cast<unsigned char>(scheme[0])) ||
      !std::all_of(scheme.begin(), scheme.end(), scheme_char)) {
    return invalid();
  }
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (scheme != "http" && scheme != "https") {
    return fail(AppError::msg(tr("protocolo não suportado: {}", scheme)));
  }
  std::unique_ptr<CURLU, UrlFree> url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, full.c_str(), 0) != CURLUE_OK) {
    return invalid();
  }
  char* raw = nullptr;
  if (curl_url_get(url.get(), CURLUPART_HOST, &raw, 0) != CURLUE_OK) return invalid();
  std::string host = std::unique_ptr<char, CurlText>(raw).get();
  if (host.empty()) return invalid();
  std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) {
    return c < 0x80 ? static_cast<char>(std::tolower(c)) : static_cast<char>(c);
  });
  if (curl_url_set(url.get(), CURLUPART_HOST, host.c_str(), 0) != CURLUE_OK) return invalid();
  raw = nullptr;
  if (curl_url_get(url.get(), CURLUPART_URL, &raw, 0) != CURLUE_OK) return invalid();
  return std::string(std::unique_ptr<char, CurlText>(raw).get());
}

double clamp_zoom(double zoom) {
  if (!std::isfinite(zoom)) return 1.0;
  return std::clamp(zoom, kMinZoom, kMaxZoom);
}

Size shown_size(double width, double height) {
  return {std::max(width, 1.0), std::max(height, 1.0)};
}

Size parked_size(const Size* remembered, double width, double height) {
  if (remembered) return *remembered;
  return {std::max(width, 800.0), std::max(height, 600.0)};
}

std::string action_script(std::string_view snippet) {
  std::string s = "(function(){";
  s += "var __ot=window.open,__t=document.title;window.open=function(u){try{var a=new URL(u,"
       "location.href).href;document.title='";
  s += kPopupMarker;
  s += "'+a;setTimeout(function(){document.title=__t},50)}catch(e){}return null};"
       "setTimeout(function(){window.open=__ot},8000);";
  s += "try{\n";
  s += snippet;
  s += "\n}catch(e){console.error('Pallwyn: ação falhou',e)}})();";
  return s;
}

bool is_marker_title(std::string_view title) { return title.starts_with(kPopupMarker); }

}  // namespace pallwyn::web
