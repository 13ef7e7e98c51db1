#include "ai/provider.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <charconv>

#include "i18n/translate.hpp"
#include "text/text.hpp"
#include "text/unicode.hpp"

namespace pallwyn::ai {
namespace {

bool starts_with(std::string_view s, std::string_view prefix) { return s.starts_with(prefix); }

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

AppError bad_address(std::string_view url) {
  return AppError::msg(tr("endereço do provedor de IA inválido: {}", url));
}

}  // namespace

std::optional<AiProvider> provider_from_text(std::string_view text) {
  if (text == "anthropic") return AiProvider::Anthropic;
  if (text == "openai") return AiProvider::OpenAi;
  return std::nullopt;
}

std::string_view provider_text(AiProvider provider) {
  return provider == AiProvider::Anthropic ? "anthropic" : "openai";
}

Result<std::string> normalize_base_url(std::string_view base_url) {
  std::string base(trim_white_space(base_url));
  while (!base.empty() && base.back() == '/') base.pop_back();
  if (!starts_with(base, "https://") && !starts_with(base, "http://")) {
    return fail(bad_address(base_url));
  }
  return base;
}

std::string provider_endpoint(AiProvider provider, std::string_view base) {
  if (provider == AiProvider::OpenAi) return std::string(base) + "/chat/completions";
  if (base.ends_with("/v1")) return std::string(base) + "/messages";
  return std::string(base) + "/v1/messages";
}

std::string Origin::text() const {
  const bool v6 = host.find(':') != std::string::npos;
  return scheme + "://" + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

Result<Origin> origin_of(std::string_view url) {
  Origin o;
  std::string_view rest;
  if (starts_with(url, "https://")) {
    o.scheme = "https";
    o.port = 443;
    rest = url.substr(8);
  } else if (starts_with(url, "http://")) {
    o.scheme = "http";
    o.port = 80;
    rest = url.substr(7);
  } else {
    return fail(bad_address(url));
  }
  const auto end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  // Credentials in the address would go to the server in the clear; refused.
  if (authority.find('@') != std::string_view::npos) return fail(bad_address(url));
  std::string_view host = authority;
  std::string_view port;
  if (starts_with(authority, "[")) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return fail(bad_address(url));
    host = authority.substr(1, close - 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return fail(bad_address(url));
      port = after.substr(1);
    }
  } else if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.empty()) return fail(bad_address(url));
  for (char c : host) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7f || c == '%' || c == '\\') return fail(bad_address(url));
  }
  if (!port.empty()) {
    unsigned value = 0;
    auto [p, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (ec != std::errc() || p != port.data() + port.size() || value == 0 || value > 65535) {
      return fail(bad_address(url));
    }
    o.port = value;
  }
  o.host = lower_ascii(host);
  while (!o.host.empty() && o.host.back() == '.') o.host.pop_back();
  if (o.host.empty()) return fail(bad_address(url));
  return o;
}

bool is_loopback_host(std::string_view host) {
  if (host == "localhost" || host == "::1") return true;
  in_addr v4{};
  const std::string text(host);
  if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) {
    return (ntohl(v4.s_addr) >> 24) == 127;
  }
  in6_addr v6{};
  if (::inet_pton(AF_INET6, text.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  return false;
}

std::string key_binding(AiProvider provider, const Origin& origin) {
  return std::string(provider_text(provider)) + " " + origin.text();
}

Headers ai_provider_headers(bool openai, const std::optional<std::string>& key,
                            const std::optional<std::string>& beta) {
  Headers headers{{"content-type", "application/json"}};
  if (openai) {
    if (key) headers.emplace_back("authorization", "Bearer " + *key);
    return headers;
  }
  headers.emplace_back("anthropic-version", "2023-06-01");
  headers.emplace_back("x-api-key", key.value_or(""));
  if (beta) headers.emplace_back("anthropic-beta", *beta);
  return headers;
}

std::optional<std::string> bad_header(const Headers& headers) {
  for (const auto& [name, value] : headers) {
    for (char c : value) {
      const auto u = static_cast<unsigned char>(c);
      if (u < 0x20 || u == 0x7f) return name;
    }
  }
  return std::nullopt;
}

std::string error_detail(const Json& reply, std::string_view text) {
  if (reply.is_object()) {
    auto error = reply.find("error");
    if (error != reply.end()) {
      if (error->is_object()) {
        auto message = error->find("message");
        if (message != error->end() && message->is_string()) return message->get<std::string>();
      } else if (error->is_string()) {
        return error->get<std::string>();
      }
    }
  }
  // 300 characters, not bytes: the cut never splits a UTF-8 sequence.
  std::string out;
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size() && count < 300; ++count) {
    std::size_t len = 1;
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead >= 0xf0)
      len = 4;
    else if (lead >= 0xe0)
      len = 3;
    else if (lead >= 0xc0)
      len = 2;
    len = std::min(len, text.size() - i);
    out.append(text.substr(i, len));
    i += len;
  }
  return out;
}

}  // namespace pallwyn::ai
