#include "tools/port_check.hpp"

#include <asio/experimental/as_tuple.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/use_awaitable.hpp>
#include <memory>

#include "i18n/translate.hpp"
#include "lib/system_error.hpp"
#include "runtime/cancellation.hpp"
#include "runtime/cloexec_socket.hpp"
#include "runtime/timeout.hpp"
#include "tools/ping.hpp"
#include "tools/request_order.hpp"

namespace pallwyn::tools {

Json to_json(const PortProbeResult& r) {
  Json j = Json::object();
  j["port"] = r.port;
  j["status"] = r.status;
  j["ms"] = r.ms ? Json(*r.ms) : Json(nullptr);
  j["error"] = r.error ? Json(*r.error) : Json(nullptr);
  return j;
}

asio::awaitable<PortProbeResult> tcp_port_probe(asio::ip::address addr, std::uint16_t port,
                                                std::chrono::milliseconds timeout) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  auto elapsed = [&start] {
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
  };
  PortProbeResult r{port, "open", std::nullopt, std::nullopt};
  asio::ip::tcp::socket socket(co_await asio::this_coro::executor);
  auto done = co_await runtime::with_timeout(
      runtime::connect_cloexec(socket, asio::ip::tcp::endpoint(addr, port)), timeout);
  if (!done || *done == asio::error::operation_aborted) {
    r.status = "timeout";
  } else if (const auto ec = *done; !ec) {
    r.ms = elapsed();
  } else if (ec == asio::error::connection_refused) {
    r.status = "closed";
    r.ms = elapsed();
  } else {
    r.status = "error";
    // In the window's language, from the number: the C library's text follows the desktop's.
    const bool from_errno =
        ec.category() == std::system_category() || ec.category() == asio::system_category();
    r.error = from_errno ? system_error_text(ec.value()) : ec.message();
  }
  co_return r;
}

namespace {

struct ProbeOne {
  asio::ip::address addr;
  std::vector<std::uint16_t> ports;
  std::chrono::milliseconds timeout;
  ChannelPtr on_result;
  runtime::CancellationToken token;
  PortProbe probe;

  asio::awaitable<std::optional<PortProbeResult>> operator()(std::size_t index) {
    auto r = co_await probe(addr, ports[index], timeout);
    if (token.is_cancelled()) co_return std::nullopt;
    if (on_result) on_result->send(to_json(r));
    co_return r;
  }
};

}  // namespace

asio::awaitable<Result<Json>> port_check(AppState& state, asio::thread_pool::executor_type blocking,
                                         PortCheckRequest request, PortProbe probe) {
  if (request.ports.empty()) co_return fail(AppError::msg(tr("informe ao menos uma porta")));
  if (request.ports.size() > kMaxCheckPorts)
    co_return fail(AppError::msg(tr("no máximo {} portas por teste", kMaxCheckPorts)));
  auto addr = co_await resolve_host(blocking, request.host);
  if (!addr) co_return fail(addr.error());
  const auto timeout =
      std::chrono::milliseconds(std::clamp<std::uint32_t>(request.timeout_ms, 100, 30000));

  auto token = std::make_shared<runtime::CancellationToken>();
  // A run replaced under the same id is cancelled: its cancel could never be reached again.
  if (auto replaced = state.scan_cancels.insert_or_replace(request.scan_id, token)) {
    (*replaced)->cancel();
  }
  const std::size_t count = request.ports.size();
  ProbeOne work{*addr,  std::move(request.ports), timeout, std::move(request.on_result),
                *token, std::move(probe)};
  auto results =
      co_await run_in_request_order<PortProbeResult>(count, kCheckPermits, *token, std::move(work));
  state.scan_cancels.take_if(request.scan_id, token);
  Json out = Json::array();
  for (const auto& r : results) out.push_back(to_json(r));
  co_return out;
}

void cancel_scan(AppState& state, const std::string& scan_id) {
  if (auto token = state.scan_cancels.find(scan_id); token && *token) (*token)->cancel();
}

}  // namespace pallwyn::tools
