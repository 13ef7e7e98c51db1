#include "tools/net_scan.hpp"

#include <algorithm>
#include <asio/post.hpp>
#include <memory>
#include <mutex>

#include "i18n/translate.hpp"
#include "runtime/cancellation.hpp"
#include "runtime/join_set.hpp"
#include "runtime/oneshot.hpp"
#include "text/text.hpp"
#include "tools/ip_text.hpp"
#include "tools/request_order.hpp"

namespace pallwyn::tools {

Json to_json(const NetScanHostResult& r) {
  Json j = Json::object();
  j["ip"] = r.ip;
  j["alive"] = r.alive;
  j["ms"] = r.ms ? Json(*r.ms) : Json(nullptr);
  j["openPorts"] = r.open_ports;
  return j;
}

Result<std::vector<asio::ip::address_v4>> validate_scan(const std::vector<std::string>& ips,
                                                        std::size_t port_count) {
  if (ips.empty()) return fail(AppError::msg(tr("informe a faixa de endereços")));
  if (ips.size() > kMaxScanAddresses)
    return fail(AppError::msg(tr("no máximo {} endereços por varredura", kMaxScanAddresses)));
  if (port_count > kMaxScanPorts)
    return fail(
        AppError::msg(tr("no máximo {} portas por host na varredura de rede", kMaxScanPorts)));
  std::vector<asio::ip::address_v4> out;
  out.reserve(ips.size());
  for (const auto& entry : ips) {
    auto a = parse_ipv4(trim_ascii_space(entry));
    if (!a) return fail(AppError::msg(tr("endereço inválido: {}", entry)));
    if (!is_private_ipv4(*a))
      return fail(AppError::msg(tr(
          "a varredura de rede só aceita endereços de redes privadas ({} não é)", a->to_string())));
    out.push_back(*a);
  }
  return out;
}

namespace {

struct HostAnswers {
  std::mutex mutex;
  bool answered = false;
  std::vector<std::uint16_t> open;
};

asio::awaitable<void> probe_port(std::shared_ptr<ScanProbes> probes, asio::ip::address addr,
                                 std::uint16_t port, std::chrono::milliseconds timeout,
                                 std::shared_ptr<HostAnswers> answers) {
  auto r = co_await probes->probe(addr, port, timeout);
  std::lock_guard lock(answers->mutex);
  if (r.status == "open") answers->open.push_back(port);
  if (r.status == "open" || r.status == "closed") answers->answered = true;
}

struct ScanHost {
  std::vector<asio::ip::address_v4> ips;
  std::vector<std::uint16_t> ports;
  std::uint32_t timeout_ms;
  ChannelPtr on_result;
  runtime::CancellationToken token;
  std::shared_ptr<ScanProbes> probes;
  asio::thread_pool::executor_type blocking;

  asio::awaitable<std::optional<NetScanHostResult>> operator()(std::size_t index) {
    const asio::ip::address addr(ips[index]);
    // The echo waits on a value posted from the pool, so a cancel drops the wait at once; the
    // ping program itself runs to its own end.
    auto echo = std::make_shared<runtime::OneShot<std::optional<std::uint32_t>>>();
    asio::post(blocking, [echo, probes = probes, addr, t = timeout_ms] {
      std::optional<std::uint32_t> ms;
      try {
        if (auto r = probes->ping(addr, t)) ms = r->ms;
      } catch (...) {
      }
      echo->set(ms);
    });
    auto got = co_await echo->wait();
    const std::optional<std::uint32_t> ms = got ? *got : std::nullopt;
    if (token.is_cancelled()) co_return std::nullopt;

    auto answers = std::make_shared<HostAnswers>();
    if (!ports.empty()) {
      runtime::JoinSet probing;
      auto executor = co_await asio::this_coro::executor;
      for (auto port : ports) {
        probing.spawn(executor, probe_port(probes, addr, port,
                                           std::chrono::milliseconds(timeout_ms), answers));
      }
      co_await probing.join_all();
    }
    if (token.is_cancelled()) co_return std::nullopt;
    NetScanHostResult r;
    r.ip = ips[index].to_string();
    r.ms = ms;
    {
      std::lock_guard lock(answers->mutex);
      r.open_ports = answers->open;
      r.alive = ms.has_value() || answers->answered;
    }
    std::sort(r.open_ports.begin(), r.open_ports.end());
    if (on_result) on_result->send(to_json(r));
    co_return r;
  }
};

}  // namespace

asio::awaitable<Result<Json>> net_scan(AppState& state, asio::thread_pool::executor_type blocking,
                                       NetScanRequest request, ScanProbes probes) {
  auto ips = validate_scan(request.ips, request.ports.size());
  if (!ips) co_return fail(ips.error());
  const auto timeout_ms = std::clamp<std::uint32_t>(request.timeout_ms, 100, 10000);
  auto token = std::make_shared<runtime::CancellationToken>();
  // A run replaced under the same id is cancelled: its cancel could never be reached again.
  if (auto replaced = state.scan_cancels.insert_or_replace(request.scan_id, token)) {
    (*replaced)->cancel();
  }
  const std::size_t count = ips->size();
  ScanHost work{std::move(*ips), std::move(request.ports),
                timeout_ms,      std::move(request.on_result),
                *token,          std::make_shared<ScanProbes>(std::move(probes)),
                blocking};
  auto results = co_await run_in_request_order<NetScanHostResult>(count, kScanPermits, *token,
                                                                  std::move(work));
  state.scan_cancels.take_if(request.scan_id, token);
  Json out = Json::array();
  for (const auto& r : results) out.push_back(to_json(r));
  co_return out;
}

}  // namespace pallwyn::tools
