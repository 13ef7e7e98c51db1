#include "tools/ping_output.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "i18n/translate.hpp"
#include "text/text.hpp"
#include "tools/ip_text.hpp"

namespace pallwyn::tools {
namespace {

constexpr std::string_view kBytesFrom = " bytes from ";

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::vector<std::string_view> words(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && is_space(s[i])) ++i;
    const std::size_t start = i;
    while (i < s.size() && !is_space(s[i])) ++i;
    if (i > start) out.push_back(s.substr(start, i - start));
  }
  return out;
}

std::vector<std::string_view> lines(std::string_view s) {
  std::vector<std::string_view> out;
  while (!s.empty()) {
    const auto nl = s.find('\n');
    auto line = s.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    s.remove_prefix(nl + 1);
  }
  return out;
}

// The first "time=" word's number, rounded half away from zero and clamped; none when that
// word is missing or unreadable.
std::optional<std::uint32_t> read_time(std::string_view rest) {
  for (auto w : words(rest)) {
    if (!w.starts_with("time=")) continue;
    w.remove_prefix(5);
    double v = 0;
    auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), v);
    if (ec != std::errc() || end != w.data() + w.size() || !std::isfinite(v)) return std::nullopt;
    const double r = std::round(v);
    if (r <= 0) return 0u;
    if (r >= static_cast<double>(std::numeric_limits<std::uint32_t>::max()))
      return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(r);
  }
  return std::nullopt;
}

std::optional<std::uint8_t> read_ttl(std::string_view rest) {
  for (auto w : words(rest)) {
    if (!w.starts_with("ttl=")) continue;
    w.remove_prefix(4);
    if (w.starts_with('+')) w.remove_prefix(1);
    unsigned v = 0;
    auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), v);
    if (w.empty() || ec != std::errc() || end != w.data() + w.size() || v > 255)
      return std::nullopt;
    return static_cast<std::uint8_t>(v);
  }
  return std::nullopt;
}

// "a.b.c.d: icmp_seq" for IPv4; for IPv6 the first word without its trailing colon, as the
// address itself holds colons. "name (addr)" gives addr.
std::string reply_address(std::string_view rest, bool ipv6) {
  std::string_view piece;
  if (ipv6) {
    auto w = words(rest);
    if (w.empty()) return {};
    piece = w[0];
    if (piece.starts_with('(')) piece.remove_prefix(1);
    while (!piece.empty() && (piece.back() == ':' || piece.back() == ')')) piece.remove_suffix(1);
    return std::string(piece);
  }
  piece = trim_ascii_space(rest.substr(0, rest.find(':')));
  if (const auto open = piece.find('('); open != std::string_view::npos) {
    piece = piece.substr(open + 1);
    while (!piece.empty() && piece.back() == ')') piece.remove_suffix(1);
  }
  return std::string(piece);
}

}  // namespace

Json to_json(const PingResult& r) {
  Json j = Json::object();
  j["ip"] = r.ip;
  j["ms"] = r.ms ? Json(*r.ms) : Json(nullptr);
  j["ttl"] = r.ttl ? Json(*r.ttl) : Json(nullptr);
  j["error"] = r.error ? Json(*r.error) : Json(nullptr);
  return j;
}

Json to_json(const HopProbeResult& r) {
  Json j = Json::object();
  j["ip"] = r.ip ? Json(*r.ip) : Json(nullptr);
  j["ms"] = r.ms ? Json(*r.ms) : Json(nullptr);
  j["reached"] = r.reached;
  j["error"] = r.error ? Json(*r.error) : Json(nullptr);
  return j;
}

std::uint32_t wait_seconds(std::uint32_t timeout_ms) {
  const std::uint32_t s = timeout_ms / 1000 + (timeout_ms % 1000 != 0 ? 1 : 0);
  return s == 0 ? 1 : s;
}

Result<std::vector<std::string>> ping_arguments(std::string_view target, std::uint32_t wait_s,
                                                std::optional<std::uint8_t> ttl) {
  if (target.empty() || target.starts_with('-'))
    return fail(AppError::msg(tr("endereço IP inválido")));
  std::vector<std::string> args{"-n", "-c", "1", "-W", std::to_string(wait_s)};
  if (ttl) {
    args.push_back("-t");
    args.push_back(std::to_string(*ttl));
  }
  args.push_back("--");
  args.emplace_back(target);
  return args;
}

PingResult read_ping_output(std::string_view output, std::string_view target, bool ipv6) {
  const std::string text = utf8_lossy(output);
  PingResult r;
  for (auto line : lines(text)) {
    if (const auto at = line.find(kBytesFrom); at != std::string_view::npos) {
      const auto rest = line.substr(at + kBytesFrom.size());
      r.ip = reply_address(rest, ipv6);
      r.ttl = read_ttl(rest);
      r.ms = read_time(rest);
      break;
    }
    if (line.find("Unreachable") != std::string_view::npos)
      r.error = std::string(trim_ascii_space(line));
  }
  if (r.ip.empty()) r.ip = std::string(target);
  return r;
}

HopProbeResult read_hop_output(std::string_view output, bool ipv6, std::uint32_t measured_ms) {
  const std::string text = utf8_lossy(output);
  for (auto line : lines(text)) {
    if (const auto at = line.find(kBytesFrom); at != std::string_view::npos) {
      const auto rest = line.substr(at + kBytesFrom.size());
      HopProbeResult r;
      r.reached = true;
      r.ip = reply_address(rest, ipv6);
      r.ms = read_time(rest);
      return r;
    }
    const auto trimmed = trim_ascii_space(line);
    if (!trimmed.starts_with("From ")) continue;
    const auto rest = trim_ascii_space(trimmed.substr(5));
    const auto w = words(rest);
    const std::string_view word = w.empty() ? std::string_view{} : w[0];
    std::string_view addr = word;
    const auto open = rest.find('(');
    if (open != std::string_view::npos && rest.find(')', open) != std::string_view::npos &&
        !parse_ip(word)) {
      addr = rest.substr(open + 1, rest.find(')', open) - open - 1);
    }
    while (!addr.empty() && addr.back() == ':') addr.remove_suffix(1);
    HopProbeResult r;
    r.ip = std::string(addr);
    r.ms = measured_ms;
    // IPv6 routers word the expiry "Time exceeded: Hop limit".
    const bool expired = line.find("Time to live exceeded") != std::string_view::npos ||
                         line.find("Time exceeded: Hop limit") != std::string_view::npos;
    if (!expired) r.error = std::string(trimmed);
    return r;
  }
  return {};
}

}  // namespace pallwyn::tools
