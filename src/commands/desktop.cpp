#include "commands/desktop.hpp"

#include <array>
#include <cmath>
#include <vector>

#include "app/state.hpp"
#include "commands/web.hpp"
#include "connect/jump.hpp"
#include "desktop/input.hpp"
#include "desktop/window_keys.hpp"
#include "i18n/translate.hpp"
#include "rdpclient/args.hpp"
#include "rdpclient/session.hpp"
#include "shell/desktop_clipboard.hpp"
#include "shell/keyboard_layout.hpp"
#include "shell/window_shell.hpp"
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

std::shared_ptr<desktop::Surface> surface_of(AppState& state, const std::string& protocol,
                                             const std::string& id) {
  if (protocol == "rdp") {
    auto entry = state.rdp_sessions.find(id).value_or(nullptr);
    return entry ? entry->surface : nullptr;
  }
  auto entry = state.vnc_sessions.find(id).value_or(nullptr);
  return entry ? entry->surface : nullptr;
}

// What hands the session the keys the window takes for it; none when it has ended. Held weakly:
// a session's end is never kept waiting by the window.
std::unique_ptr<desktop::WindowKeys> keys_of(AppState& state, const std::string& protocol,
                                             const std::string& id) {
  if (protocol == "rdp") {
    auto entry = state.rdp_sessions.find(id).value_or(nullptr);
    if (!entry) return nullptr;
    return desktop::rdp_window_keys([weak = std::weak_ptr<RdpSession>(entry)](rdp::RdpInput e) {
      const auto session = weak.lock();
      return session && session->input.push(std::move(e));
    });
  }
  auto entry = state.vnc_sessions.find(id).value_or(nullptr);
  if (!entry || !entry->input) return nullptr;
  return desktop::vnc_window_keys([weak = std::weak_ptr<VncSession>(entry)](vnc::VncInput e) {
    const auto session = weak.lock();
    return session && desktop::deliver_vnc_input(*session, std::move(e));
  });
}

// Whole pixels covering the box; none for an empty or absurd one.
std::optional<GdkRectangle> pixel_box(const web::Bounds& b) {
  constexpr double kMax = 1 << 15;
  if (!(b.width > 0 && b.height > 0 && b.width < kMax && b.height < kMax && std::abs(b.x) < kMax &&
        std::abs(b.y) < kMax))
    return std::nullopt;
  const int x = static_cast<int>(std::floor(b.x)), y = static_cast<int>(std::floor(b.y));
  return GdkRectangle{x, y, static_cast<int>(std::ceil(b.x + b.width)) - x,
                      static_cast<int>(std::ceil(b.y + b.height)) - y};
}

// The window draws the session's picture over `area` itself, the picture filling `picture`;
// or, with shown false, the page's canvas has it again. A session that has ended, or a window
// without the means, leaves it to the page: the answer says which. With `keys` (the tab has the
// keyboard) the window hands the session the keys itself while it draws.
VoidResult desktop_surface(const AppHandle& app, const Args& args, ReplyPtr& reply) {
  auto id = args.string("sessionId");
  if (!id) return fail(id.error());
  auto protocol = args.string("protocol");
  if (!protocol) return fail(protocol.error());
  if (*protocol != "rdp" && *protocol != "vnc")
    return fail(AppError::msg(tr("protocolo não suportado: {}", *protocol)));
  auto shown = args.boolean("shown");
  if (!shown) return fail(shown.error());
  auto* shell = app && app->shell ? app->shell->window_shell() : nullptr;
  shell::DesktopSurfaces* surfaces = shell ? shell->desktop_surfaces() : nullptr;
  if (!surfaces) return fail(AppError::window_shell("the main window is gone"));
  if (!*shown) {
    surfaces->hide(*id);
    reply->resolve(false);
    return {};
  }
  auto area = args.record("area", read_bounds);
  if (!area) return fail(area.error());
  auto picture = args.record("picture", read_bounds);
  if (!picture) return fail(picture.error());
  auto surface = surface_of(*app->state, *protocol, *id);
  const auto box = pixel_box(*area);
  if (!surface || !box || !pixel_box(*picture)) {
    surfaces->hide(*id);
    reply->resolve(false);
    return {};
  }
  auto keys = args.opt_boolean("keys");
  if (!keys) return fail(keys.error());
  surfaces->show(*id, std::move(surface),
                 {*box, picture->x, picture->y, picture->width, picture->height});
  if (keys->value_or(false)) {
    if (!surfaces->takes_keys(*id))
      if (auto taker = keys_of(*app->state, *protocol, *id))
        surfaces->take_keys(*id, std::move(taker));
  } else {
    surfaces->drop_keys(*id);
  }
  reply->resolve(true);
  return {};
}

}  // namespace

std::span<const Command> desktop_commands() {
  static const std::array<Command, 7> commands = {{
      {"rdp_input", RunMode::Inline, rdp_input, {}},
      {"rdp_close", RunMode::Inline, rdp_close, {}},
      {"vnc_input", RunMode::Inline, vnc_input, {}},
      {"vnc_close", RunMode::Inline, vnc_close, {}},
      {"rdp_open", RunMode::Task, {}, rdp_open, true},
      {"vnc_open", RunMode::Task, {}, vnc_open, true},
      gui_command("desktop_surface", desktop_surface),
  }};
  return commands;
}

}  // namespace pallwyn
