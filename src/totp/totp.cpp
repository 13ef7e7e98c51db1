#include "totp/totp.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <charconv>
#include <chrono>

#include "i18n/translate.hpp"
#include "text/unicode.hpp"
#include "totp/base32.hpp"

namespace pallwyn::totp {
namespace {

constexpr std::string_view kScheme = "otpauth://";
constexpr std::string_view kTotpType = "totp/";

AppError invalid_key() {
  return AppError::msg(
      tr("chave do autenticador inválida (use a chave em texto ou o link otpauth://)"));
}

AppError totp_only() { return AppError::msg(tr("só há suporte a autenticador por tempo (TOTP)")); }

// Decimal digits with an optional leading "+"; none on anything else or on overflow.
template <class T>
std::optional<T> read_unsigned(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  for (char c : s)
    if (c < '0' || c > '9') return std::nullopt;
  T v{};
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

Result<TotpParams> parse_address(std::string_view rest) {
  // `rest` is what follows "otpauth://totp/".
  const std::size_t q = rest.find('?');
  if (q == std::string_view::npos) return fail(invalid_key());
  std::optional<std::string> label = percent_decode_query(rest.substr(0, q));
  if (label->empty()) label.reset();

  TotpParams p;
  std::optional<std::string> issuer_param;
  std::string_view query = rest.substr(q + 1);
  while (true) {
    const std::size_t amp = query.find('&');
    const std::string_view piece = query.substr(0, amp);
    const std::size_t eq = piece.find('=');
    const std::string name = ascii_lower(piece.substr(0, eq));
    const std::string value =
        eq == std::string_view::npos ? std::string() : percent_decode_query(piece.substr(eq + 1));
    if (name == "secret") {
      auto bytes = base32_decode(value);
      if (!bytes) return fail(invalid_key());
      OPENSSL_cleanse(p.secret.data(), p.secret.size());
      p.secret = std::move(*bytes);
    } else if (name == "digits") {
      const auto d = read_unsigned<std::uint32_t>(value);
      p.digits = d && *d >= 6 && *d <= 8 ? *d : 6;
    } else if (name == "period") {
      const auto s = read_unsigned<std::uint64_t>(value);
      p.period = s && *s >= 1 && *s <= 300 ? *s : 30;
    } else if (name == "issuer") {
      issuer_param = value;
    } else if (name == "algorithm") {
      const std::string alg = ascii_upper(value);
      p.algorithm = alg == "SHA256"   ? TotpAlgorithm::Sha256
                    : alg == "SHA512" ? TotpAlgorithm::Sha512
                                      : TotpAlgorithm::Sha1;
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  if (p.secret.empty()) return fail(invalid_key());

  if (issuer_param && !issuer_param->empty()) {
    if (!label) {
      p.issuer = *issuer_param;
    } else if (label->find(*issuer_param) != std::string::npos) {
      p.issuer = *label;
    } else {
      p.issuer = *issuer_param + ":" + *label;
    }
  } else {
    p.issuer = label;
  }
  return p;
}

const EVP_MD* digest_of(TotpAlgorithm a) {
  switch (a) {
    case TotpAlgorithm::Sha256:
      return EVP_sha256();
    case TotpAlgorithm::Sha512:
      return EVP_sha512();
    case TotpAlgorithm::Sha1:
      break;
  }
  return EVP_sha1();
}

}  // namespace

TotpParams::~TotpParams() { OPENSSL_cleanse(secret.data(), secret.size()); }

Result<TotpParams> parse_totp(std::string_view key) {
  const std::string_view text = trim_white_space(key);
  if (!text.starts_with(kScheme)) {
    auto bytes = base32_decode(text);
    if (!bytes) return fail(invalid_key());
    TotpParams p;
    p.secret = std::move(*bytes);
    return p;
  }
  const std::string_view after_scheme = text.substr(kScheme.size());
  if (!after_scheme.starts_with(kTotpType)) return fail(totp_only());
  return parse_address(after_scheme.substr(kTotpType.size()));
}

TotpCode totp_code_at(const TotpParams& params, std::uint64_t seconds) {
  const std::uint64_t period = params.period == 0 ? 30 : params.period;
  std::uint64_t counter = seconds / period;
  std::array<unsigned char, 8> message{};
  for (int i = 7; i >= 0; --i) {
    message[static_cast<std::size_t>(i)] = static_cast<unsigned char>(counter & 0xFF);
    counter >>= 8;
  }
  std::array<unsigned char, EVP_MAX_MD_SIZE> mac{};
  unsigned int mac_len = 0;
  // HMAC hashes keys longer than the block size itself.
  HMAC(digest_of(params.algorithm), params.secret.data(), static_cast<int>(params.secret.size()),
       message.data(), message.size(), mac.data(), &mac_len);
  std::uint32_t value = 0;
  if (mac_len >= 4) {
    const unsigned offset = mac[mac_len - 1] & 0x0F;
    value = (std::uint32_t(mac[offset] & 0x7F) << 24) | (std::uint32_t(mac[offset + 1]) << 16) |
            (std::uint32_t(mac[offset + 2]) << 8) | std::uint32_t(mac[offset + 3]);
  }
  OPENSSL_cleanse(mac.data(), mac.size());
  std::uint32_t modulus = 1;
  for (std::uint32_t i = 0; i < params.digits; ++i) modulus *= 10;
  std::string code = std::to_string(value % modulus);
  if (code.size() < params.digits) code.insert(0, params.digits - code.size(), '0');
  return TotpCode{std::move(code), period - seconds % period, period};
}

TotpCode totp_code(const TotpParams& params) {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return totp_code_at(params, secs < 0 ? 0 : static_cast<std::uint64_t>(secs));
}

Json totp_code_json(const TotpCode& code) {
  Json out = Json::object();
  out["code"] = code.code;
  out["remaining"] = code.remaining;
  out["period"] = code.period;
  return out;
}

}  // namespace pallwyn::totp
