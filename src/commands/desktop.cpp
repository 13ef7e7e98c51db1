#include "commands/desktop.hpp"

#include <array>
#include <vector>

#include "connect/jump.hpp"
#include "desktop/input.hpp"
#include "rdpclient/args.hpp"
#include "rdpclient/session.hpp"
#include "shell/desktop_clipboard.hpp"
#include "shell/keyboard_layout.hpp"
#include "vncclient/args.hpp"
#include "vncclient/session.hpp"

namespace pallwyn {
namespace {

// The elements stay untyped here; each is read during delivery, so one bad element spoils
// nothing else.
Result<Json> rdp_input(const AppHandle& app, Args& args) {
  auto id = args.string("sessionId");
  if (!id) return fail(id.error());
  auto events = args.get<std::vector<Json>>("events");
  if (!events) return fail(events.error());
  desktop::send_rdp_input(*app->state, *id, *events);
  return Json(nullptr);
}

Result<Json> rdp_close(const AppHandle& app, Args& args) {
  auto id = args.string("sessionId");
  if (!id) return fail(id.error());
  const Json close[] = {Json{{"type", "close"}}};
  desktop::send_rdp_input(*app->state, *id, close);
  return Json(nullptr);
}

Result<Json> vnc_input(const AppHandle& app, Args& args) {
  auto id = args.string("sessionId");
  if (!id) return fail(id.error());
  auto events = args.get<std::vector<Json>>("events");
  if (!events) return fail(events.error());
  desktop::send_vnc_input(*app->state, *id, *events);
  return Json(nullptr);
}

Result<Json> vnc_close(const AppHandle& app, Args& args) {
  auto id = args.string("sessionId");
  if (!id) return fail(id.error());
  const Json close[] = {Json{{"type", "close"}}};
  desktop::send_vnc_input(*app->state, *id, close);
  return Json(nullptr);
}

asio::awaitable<Result<Json>> rdp_open(AppHandle app, Args args) {
  auto open_args = args.record("args", rdpclient::read_rdp_open_args);
  if (!open_args) co_return fail(open_args.error());
  auto channel = args.channel("onEvent");
  if (!channel) co_return fail(channel.error());
  rdpclient::RdpOpenHooks hooks;
  hooks.open_jump = connect::open_jump_route;
  hooks.local_clipboard = shell::make_desktop_clipboard;
  hooks.local_keyboard_layout = shell::local_keyboard_layout;
  auto r = co_await rdpclient::rdp_open(app, std::move(*open_args), std::move(*channel),
                                        std::move(hooks));
  if (!r) co_return fail(r.error());
  co_return Json(nullptr);
}

asio::awaitable<Result<Json>> vnc_open(AppHandle app, Args args) {
  auto open_args = args.record("args", vncclient::read_vnc_open_args);
  if (!open_args) co_return fail(open_args.error());
  auto channel = args.channel("onEvent");
  if (!channel) co_return fail(channel.error());
  vncclient::VncOpenHooks hooks;
  hooks.open_jump = connect::open_jump_route;
  hooks.local_clipboard = shell::make_desktop_clipboard;
  auto r = co_await vncclient::vnc_open(app, std::move(*open_args), std::move(*channel),
                                        std::move(hooks));
  if (!r) co_return fail(r.error());
  co_return Json(nullptr);
}

}  // namespace

std::span<const Command> desktop_commands() {
  static const std::array<Command, 6> commands = {{
      {"rdp_input", RunMode::Inline, rdp_input, {}},
      {"rdp_close", RunMode::Inline, rdp_close, {}},
      {"vnc_input", RunMode::Inline, vnc_input, {}},
      {"vnc_close", RunMode::Inline, vnc_close, {}},
      {"rdp_open", RunMode::Task, {}, rdp_open, true},
      {"vnc_open", RunMode::Task, {}, vnc_open, true},
  }};
  return commands;
}

}  // namespace pallwyn
