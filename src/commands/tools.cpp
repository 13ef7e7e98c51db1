#include "commands/tools.hpp"

#include <algorithm>
#include <array>
#include <exception>

#include "app/state.hpp"
#include "i18n/translate.hpp"
#include "runtime/runtime.hpp"
#include "text/text.hpp"
#include "tools/ip_text.hpp"
#include "tools/net_scan.hpp"
#include "tools/ping.hpp"
#include "tools/port_check.hpp"
#include "tools/sound_file.hpp"

namespace pallwyn {
namespace {

// Blocking work whose task itself failed: the runtime's description as the message.
template <class F>
asio::awaitable<Result<std::invoke_result_t<F>>> on_pool(const AppHandle& app, F fn) {
  try {
    co_return co_await app->runtime->run_blocking(std::move(fn));
  } catch (...) {
    co_return fail(AppError::msg(runtime::describe_exception(std::current_exception())));
  }
}

asio::awaitable<Result<Json>> tool_resolve(AppHandle app, Args args) {
  auto host = args.string("host");
  if (!host) co_return fail(host.error());
  auto addr = co_await tools::resolve_host(app->runtime->blocking_executor(), *host);
  if (!addr) co_return fail(addr.error());
  co_return Json(addr->to_string());
}

asio::awaitable<Result<Json>> tool_ping(AppHandle app, Args args) {
  auto host = args.string("host");
  if (!host) co_return fail(host.error());
  auto timeout = args.number<std::uint32_t>("timeoutMs");
  if (!timeout) co_return fail(timeout.error());
  auto addr = co_await tools::resolve_host(app->runtime->blocking_executor(), *host);
  if (!addr) co_return fail(addr.error());
  const auto ms = std::clamp<std::uint32_t>(*timeout, 100, 10000);
  auto work = [target = *addr, ms] { return tools::run_ping_once(target, ms); };
  auto r = co_await on_pool(app, std::move(work));
  if (!r) co_return fail(r.error());
  if (!*r) co_return fail(r->error());
  co_return tools::to_json(**r);
}

asio::awaitable<Result<Json>> tool_port_check(AppHandle app, Args args) {
  tools::PortCheckRequest request;
  auto id = args.string("scanId");
  if (!id) co_return fail(id.error());
  auto host = args.string("host");
  if (!host) co_return fail(host.error());
  auto ports = args.get<std::vector<std::uint16_t>>("ports");
  if (!ports) co_return fail(ports.error());
  auto timeout = args.number<std::uint32_t>("timeoutMs");
  if (!timeout) co_return fail(timeout.error());
  auto channel = args.channel("onResult");
  if (!channel) co_return fail(channel.error());
  request = {std::move(*id), std::move(*host), std::move(*ports), *timeout, std::move(*channel)};
  co_return co_await tools::port_check(*app->state, app->runtime->blocking_executor(),
                                       std::move(request));
}

Result<Json> tool_port_cancel(const AppHandle& app, Args& args) {
  auto id = args.string("scanId");
  if (!id) return fail(id.error());
  tools::cancel_scan(*app->state, *id);
  return Json(nullptr);
}

asio::awaitable<Result<Json>> tool_net_scan(AppHandle app, Args args) {
  auto id = args.string("scanId");
  if (!id) co_return fail(id.error());
  auto ips = args.strings("ips");
  if (!ips) co_return fail(ips.error());
  auto ports = args.get<std::vector<std::uint16_t>>("ports");
  if (!ports) co_return fail(ports.error());
  auto timeout = args.number<std::uint32_t>("timeoutMs");
  if (!timeout) co_return fail(timeout.error());
  auto channel = args.channel("onResult");
  if (!channel) co_return fail(channel.error());
  tools::NetScanRequest request{std::move(*id), std::move(*ips), std::move(*ports), *timeout,
                                std::move(*channel)};
  co_return co_await tools::net_scan(*app->state, app->runtime->blocking_executor(),
                                     std::move(request));
}

asio::awaitable<Result<Json>> tool_mtr_probe(AppHandle app, Args args) {
  auto ip = args.string("ip");
  if (!ip) co_return fail(ip.error());
  auto ttl = args.number<std::uint8_t>("ttl");
  if (!ttl) co_return fail(ttl.error());
  auto timeout = args.number<std::uint32_t>("timeoutMs");
  if (!timeout) co_return fail(timeout.error());
  auto addr = tools::parse_ip(tools::strip_brackets(trim_ascii_space(*ip)));
  if (!addr) co_return fail(AppError::msg(tr("endereço IP inválido")));
  const auto hop = static_cast<std::uint8_t>(std::clamp<unsigned>(*ttl, 1, 64));
  const auto ms = std::clamp<std::uint32_t>(*timeout, 100, 10000);
  auto work = [target = *addr, hop, ms] { return tools::run_ping_hop(target, hop, ms); };
  auto r = co_await on_pool(app, std::move(work));
  if (!r) co_return fail(r.error());
  if (!*r) co_return fail(r->error());
  co_return tools::to_json(**r);
}

asio::awaitable<Result<Json>> tool_reverse_dns(AppHandle app, Args args) {
  auto ip = args.string("ip");
  if (!ip) co_return fail(ip.error());
  auto addr = tools::parse_ip(trim_ascii_space(*ip));
  if (!addr) co_return Json(nullptr);
  auto work = [target = *addr] { return tools::reverse_dns_lookup(target); };
  auto name = co_await on_pool(app, std::move(work));
  if (!name || !*name) co_return Json(nullptr);
  co_return Json(**name);
}

asio::awaitable<Result<Json>> pick_screen_color(AppHandle app, Args args) {
  // The channel is dropped unused: nothing is ever sent on it here.
  auto channel = args.channel("onHover");
  auto work = [hover = channel ? std::move(*channel) : ChannelPtr()]() mutable {
    hover.reset();
    return AppError::msg(tr("O conta-gotas da tela está disponível só no Windows"));
  };
  auto refusal = co_await on_pool(app, std::move(work));
  if (!refusal) co_return fail(refusal.error());
  co_return fail(std::move(*refusal));
}

asio::awaitable<Result<Json>> tool_sound_read(AppHandle, Args args) {
  auto path = args.string("path");
  if (!path) co_return fail(path.error());
  auto bytes = tools::read_sound_file(*path);
  if (!bytes) co_return fail(bytes.error());
  co_return Json(std::move(*bytes));
}

}  // namespace

std::span<const Command> tool_commands() {
  static const std::array<Command, 9> commands = {{
      {"tool_resolve", RunMode::Task, {}, tool_resolve},
      {"tool_ping", RunMode::Task, {}, tool_ping},
      {"tool_port_check", RunMode::Task, {}, tool_port_check},
      {"tool_port_cancel", RunMode::Inline, tool_port_cancel, {}},
      {"tool_net_scan", RunMode::Task, {}, tool_net_scan},
      {"tool_mtr_probe", RunMode::Task, {}, tool_mtr_probe},
      {"tool_reverse_dns", RunMode::Task, {}, tool_reverse_dns},
      {"pick_screen_color", RunMode::Task, {}, pick_screen_color},
      {"tool_sound_read", RunMode::Task, {}, tool_sound_read},
  }};
  return commands;
}

}  // namespace pallwyn
