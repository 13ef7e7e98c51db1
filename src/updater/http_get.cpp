#include "updater/http_get.hpp"

#include <curl/curl.h>

#include <cctype>
#include <memory>

#include "http/curl_setup.hpp"
#include "i18n/translate.hpp"
#include "lib/crash.hpp"

namespace pallwyn::updater {
namespace {

struct EasyFree {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct UrlFree {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct CurlText {
  void operator()(char* p) const { curl_free(p); }
};

bool is_token_char(unsigned char c) {
  static constexpr std::string_view kSpecials = "!#$%&'*+-.^_`|~";
  return std::isalnum(c) || kSpecials.find(static_cast<char>(c)) != std::string_view::npos;
}

struct Transfer {
  CURL* easy = nullptr;
  const std::function<bool(std::string_view)>* sink = nullptr;
  const Progress* progress = nullptr;
  std::stop_token stop;
  std::uint64_t received = 0;
  std::uint64_t max_bytes = 0;
  long status = 0;  // of the answer whose body arrives
  bool too_large = false;
  bool refused = false;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (t.status == 0) curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &t.status);
  if (t.status != 200) return n;  // the body of an error answer is dropped
  if (t.received + n > t.max_bytes) {
    t.too_large = true;
    return 0;  // any short count aborts the transfer
  }
  t.received += n;
  if (!(*t.sink)(std::string_view(data, n))) {
    t.refused = true;
    return 0;
  }
  return n;
}

int on_progress(void* user, curl_off_t total, curl_off_t done, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(user);
  if (t.stop.stop_requested()) return 1;
  if (t.progress && *t.progress) {
    std::optional<std::uint64_t> known;
    if (total > 0) known = static_cast<std::uint64_t>(total);
    (*t.progress)(static_cast<std::uint64_t>(done), known);
  }
  return 0;
}

}  // namespace

VoidResult check_https_url(std::string_view url) {
  static_cast<void>(http::curl_ready());
  const auto refused = [&] {
    return fail(AppError::msg(tr("endereço de atualização inválido (use https://): {}", url)));
  };
  std::unique_ptr<CURLU, UrlFree> parsed(curl_url());
  if (!parsed) return refused();
  const std::string text(url);
  if (curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return refused();
  char* raw = nullptr;
  if (curl_url_get(parsed.get(), CURLUPART_SCHEME, &raw, 0) != CURLUE_OK) return refused();
  std::unique_ptr<char, CurlText> scheme(raw);
  raw = nullptr;
  if (std::string_view(scheme.get()) != "https") return refused();
  if (curl_url_get(parsed.get(), CURLUPART_HOST, &raw, 0) != CURLUE_OK) return refused();
  std::unique_ptr<char, CurlText> host(raw);
  if (!host || *host == '\0') return refused();
  return {};
}

VoidResult check_header(std::string_view name, std::string_view value) {
  bool ok = !name.empty();
  for (unsigned char c : name) ok = ok && is_token_char(c);
  for (char c : value) ok = ok && c != '\r' && c != '\n' && c != '\0';
  if (!ok) return fail(AppError::msg(tr("cabeçalho HTTP inválido: {}", name)));
  return {};
}

VoidResult http_stream(std::string_view url, const HttpOptions& options,
                       const std::function<bool(std::string_view chunk)>& sink,
                       const Progress& progress, std::stop_token stop) {
  if (auto ok = check_https_url(url); !ok) return ok;
  http::HeaderList headers;
  for (const auto& [name, value] : options.headers) {
    if (auto ok = check_header(name, value); !ok) return ok;
    if (!http::append_header(headers, name + ": " + value))
      return fail(AppError::msg(tr("memória insuficiente")));
  }
  if (stop.stop_requested()) return fail(AppError::cancelled());

  std::unique_ptr<CURL, EasyFree> easy(curl_easy_init());
  if (!easy) return fail(AppError::msg(tr("memória insuficiente")));
  CURL* h = easy.get();
  Transfer transfer;
  transfer.easy = h;
  transfer.sink = &sink;
  transfer.progress = &progress;
  transfer.stop = stop;
  transfer.max_bytes = options.max_bytes;
  char error[CURL_ERROR_SIZE] = {};
  const std::string target(url);
  const std::string agent = "Pallwyn/" + std::string(kProgramVersion);

  curl_easy_setopt(h, CURLOPT_URL, target.c_str());
  http::harden(
      h, {"https", options.ca_file, options.timeout, std::chrono::seconds(15), options.max_bytes});
  curl_easy_setopt(h, CURLOPT_USERAGENT, agent.c_str());
  if (headers) curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);

  const CURLcode code = curl_easy_perform(h);
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  if (code == CURLE_ABORTED_BY_CALLBACK || stop.stop_requested()) {
    return fail(AppError::cancelled());
  }
  if (transfer.too_large || code == CURLE_FILESIZE_EXCEEDED) {
    return fail(AppError::msg(tr("resposta grande demais de {}", url)));
  }
  if (transfer.refused)
    return fail(AppError::msg(tr("falha ao gravar o que foi baixado de {}", url)));
  if (code != CURLE_OK) {
    const std::string why = error[0] != '\0' ? error : curl_easy_strerror(code);
    return fail(AppError::msg(tr("falha ao baixar {}: {}", url, why)));
  }
  // A redirect is answered as an error, never followed.
  if (status != 200) {
    return fail(AppError::msg(tr("o servidor respondeu {} para {}", status, url)));
  }
  return {};
}

Result<std::string> http_get(std::string_view url, const HttpOptions& options) {
  std::string body;
  auto done = http_stream(
      url, options,
      [&](std::string_view chunk) {
        body.append(chunk);
        return true;
      },
      Progress(), std::stop_token());
  if (!done) return fail(done.error());
  return body;
}

}  // namespace pallwyn::updater
