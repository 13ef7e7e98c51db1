#include "tools/ping.hpp"

#include <netdb.h>
#include <sys/socket.h>

#include <chrono>
#include <cstring>
#include <memory>

#include "i18n/translate.hpp"
#include "runtime/runtime.hpp"
#include "text/text.hpp"
#include "tools/child_output.hpp"
#include "tools/ip_text.hpp"

namespace pallwyn::tools {
namespace {

struct LookupOutcome {
  std::optional<asio::ip::address> found;
  std::string error;  // the resolver's text when the lookup failed
};

LookupOutcome look_up(const std::string& host) {
  addrinfo* list = nullptr;
  LookupOutcome out;
  if (int rc = ::getaddrinfo(host.c_str(), nullptr, nullptr, &list); rc != 0) {
    out.error = ::gai_strerror(rc);
    if (out.error.empty()) out.error = "?";
    return out;
  }
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owned(list, ::freeaddrinfo);
  std::optional<asio::ip::address> first;
  for (auto* ai = list; ai; ai = ai->ai_next) {
    std::optional<asio::ip::address> a;
    if (ai->ai_family == AF_INET) {
      const auto* s = reinterpret_cast<const sockaddr_in*>(ai->ai_addr);
      a = asio::ip::address_v4(ntohl(s->sin_addr.s_addr));
    } else if (ai->ai_family == AF_INET6) {
      const auto* s = reinterpret_cast<const sockaddr_in6*>(ai->ai_addr);
      asio::ip::address_v6::bytes_type b;
      std::memcpy(b.data(), &s->sin6_addr, b.size());
      a = asio::ip::address_v6(b);
    }
    if (!a) continue;
    if (a->is_v4()) {
      out.found = a;
      return out;
    }
    if (!first) first = a;
  }
  out.found = first;
  return out;
}

Result<std::string> run_ping(const asio::ip::address& target, std::uint32_t timeout_ms,
                             std::optional<std::uint8_t> ttl) {
  auto args = ping_arguments(target.to_string(), wait_seconds(timeout_ms), ttl);
  if (!args) return fail(args.error());
  auto out = run_for_output({"ping", std::move(*args), {{"LC_ALL", "C"}}});
  if (!out) {
    const auto* io = out.error().get<AppError::Io>();
    return fail(AppError::msg(tr("não foi possível rodar o ping: {}",
                                 io ? io->error.text : display_app_error(out.error()))));
  }
  return out;
}

}  // namespace

asio::awaitable<Result<asio::ip::address>> resolve_host(asio::thread_pool::executor_type blocking,
                                                        std::string host) {
  const std::string trimmed(trim_ascii_space(host));
  if (trimmed.empty()) co_return fail(AppError::msg(tr("informe o host")));
  if (auto literal = parse_ip(strip_brackets(trimmed))) co_return *literal;
  auto lookup = [&trimmed] { return look_up(trimmed); };
  auto outcome = co_await runtime::run_blocking(blocking, std::move(lookup));
  if (!outcome.error.empty())
    co_return fail(AppError::msg(tr("não foi possível resolver {}: {}", trimmed, outcome.error)));
  if (!outcome.found) co_return fail(AppError::msg(tr("não foi possível resolver {}", trimmed)));
  co_return *outcome.found;
}

Result<PingResult> run_ping_once(const asio::ip::address& target, std::uint32_t timeout_ms) {
  auto out = run_ping(target, timeout_ms, std::nullopt);
  if (!out) return fail(out.error());
  return read_ping_output(*out, target.to_string(), target.is_v6());
}

Result<HopProbeResult> run_ping_hop(const asio::ip::address& target, std::uint8_t ttl,
                                    std::uint32_t timeout_ms) {
  const auto start = std::chrono::steady_clock::now();
  auto out = run_ping(target, timeout_ms, ttl);
  if (!out) return fail(out.error());
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  return read_hop_output(*out, target.is_v6(), static_cast<std::uint32_t>(elapsed.count()));
}

std::optional<std::string> reverse_dns_lookup(const asio::ip::address& addr) {
  sockaddr_storage ss{};
  socklen_t len = 0;
  if (addr.is_v4()) {
    auto* s = reinterpret_cast<sockaddr_in*>(&ss);
    s->sin_family = AF_INET;
    s->sin_addr.s_addr = htonl(addr.to_v4().to_uint());
    len = sizeof(sockaddr_in);
  } else {
    auto* s = reinterpret_cast<sockaddr_in6*>(&ss);
    s->sin6_family = AF_INET6;
    const auto b = addr.to_v6().to_bytes();
    std::memcpy(&s->sin6_addr, b.data(), b.size());
    len = sizeof(sockaddr_in6);
  }
  char host[1025] = {};
  if (::getnameinfo(reinterpret_cast<sockaddr*>(&ss), len, host, sizeof host, nullptr, 0,
                    NI_NAMEREQD) != 0)
    return std::nullopt;
  std::string name = utf8_lossy(std::string_view(host));
  if (name.empty() || parse_ip(name)) return std::nullopt;
  return name;
}

}  // namespace pallwyn::tools
