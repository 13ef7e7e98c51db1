#include "commands/web.hpp"

#include "i18n/translate.hpp"
#include "shell/window_shell.hpp"
#include "web/web_views.hpp"

namespace pallwyn {

Result<web::Bounds> read_bounds(const json::Value& v) {
  const Json& j = v.json();
  const auto bad = [&] { return fail(v.error("invalid type: expected struct Bounds")); };
  double n[4];
  if (j.is_array()) {
    if (j.size() != 4) return bad();
    for (std::size_t i = 0; i < 4; ++i) {
      if (!j[i].is_number()) return bad();
      n[i] = j[i].get<double>();
    }
  } else if (j.is_object()) {
    const char* keys[] = {"x", "y", "width", "height"};
    for (std::size_t i = 0; i < 4; ++i) {
      auto it = j.find(keys[i]);
      if (it == j.end() || !it->is_number()) return bad();
      n[i] = it->get<double>();
    }
  } else {
    return bad();
  }
  return web::Bounds{n[0], n[1], n[2], n[3]};
}

Command gui_command(std::string_view name, GuiHandler handler) {
  Command command{name, RunMode::Gui, {}, {}};
  command.run_gui = std::move(handler);
  return command;
}

namespace {

using Op = VoidResult (*)(web::WebViews&, const Args&, ReplyPtr&);

// Every web command needs the window's views; without a window there are none.
template <Op op>
VoidResult on_views(const AppHandle& app, const Args& args, ReplyPtr& reply) {
  auto* shell = app && app->shell ? app->shell->window_shell() : nullptr;
  web::WebViews* views = shell ? shell->web_views() : nullptr;
  if (!views) return fail(AppError::window_shell("the main window is gone"));
  return op(*views, args, reply);
}

VoidResult answered(VoidResult r, ReplyPtr& reply) {
  if (!r) return r;
  reply->resolve(nullptr);
  return {};
}

VoidResult web_open(web::WebViews& views, const Args& args, ReplyPtr& reply) {
  web::OpenRequest request;
  auto id = args.string("id");
  if (!id) return fail(id.error());
  auto url = args.string("url");
  if (!url) return fail(url.error());
  auto bounds = args.record("bounds", read_bounds);
  if (!bounds) return fail(bounds.error());
  auto insecure = args.boolean("ignoreCertErrors");
  if (!insecure) return fail(insecure.error());
  auto profile = args.opt_string("profile");
  if (!profile) return fail(profile.error());
  auto keep = args.opt_boolean("keepActive");
  if (!keep) return fail(keep.error());
  request.id = std::move(*id);
  request.url = std::move(*url);
  request.bounds = *bounds;
  request.ignore_cert_errors = *insecure;
  request.profile = std::move(*profile);
  request.keep_active = keep->value_or(false);
  return answered(views.open(request), reply);
}

VoidResult web_bounds(web::WebViews& views, const Args& args, ReplyPtr& reply) {
  auto id = args.string("id");
  if (!id) return fail(id.error());
  auto bounds = args.record("bounds", read_bounds);
  if (!bounds) return fail(bounds.error());
  auto visible = args.boolean("visible");
  if (!visible) return fail(visible.error());
  auto keep = args.opt_boolean("keepActive");
  if (!keep) return fail(keep.error());
  return answered(views.place(*id, *bounds, *visible, keep->value_or(false)), reply);
}

VoidResult web_navigate(web::WebViews& views, const Args& args, ReplyPtr& reply) {
  auto id = args.string("id");
  if (!id) return fail(id.error());
  auto url = args.string("url");
  if (!url) return fail(url.error());
  return answered(views.navigate(*id, *url), reply);
}

VoidResult web_history(web::WebViews& views, const Args& args, ReplyPtr& reply) {
  auto id = args.string("id");
  if (!id) return fail(id.error());
  auto action = args.string("action");
  if (!action) return fail(action.error());
  return answered(views.history(*id, *action), reply);
}

VoidResult web_zoom(web::WebViews& views, const Args& args, ReplyPtr& reply) {
  auto id = args.string("id");
  if (!id) return fail(id.error());
  auto zoom = args.number<double>("zoom");
  if (!zoom) return fail(zoom.error());
  return answered(views.zoom(*id, *zoom), reply);
}

VoidResult web_close(web::WebViews& views, const Args& args, ReplyPtr& reply) {
  auto id = args.string("id");
  if (!id) return fail(id.error());
  views.close(*id);
  reply->resolve(nullptr);
  return {};
}

VoidResult web_cleanup(web::WebViews& views, const Args& args, ReplyPtr& reply) {
  auto id = args.string("id");
  if (!id) return fail(id.error());
  return answered(views.cleanup(*id), reply);
}

VoidResult web_run_script(web::WebViews& views, const Args& args, ReplyPtr& reply) {
  auto id = args.string("id");
  if (!id) return fail(id.error());
  auto code = args.string("code");
  if (!code) return fail(code.error());
  return answered(views.run_script(*id, *code), reply);
}

VoidResult web_clear_profile(web::WebViews& views, const Args& args, ReplyPtr& reply) {
  auto profile = args.string("profile");
  if (!profile) return fail(profile.error());
  views.clear_profile(*profile, [reply = std::move(reply)](VoidResult r) {
    if (r) {
      reply->resolve(nullptr);
    } else {
      reply->reject(error_text(r.error()));
    }
  });
  return {};
}

}  // namespace

std::span<const Command> web_commands() {
  static const Command commands[] = {
      gui_command("web_open", on_views<web_open>),
      gui_command("web_bounds", on_views<web_bounds>),
      gui_command("web_navigate", on_views<web_navigate>),
      gui_command("web_history", on_views<web_history>),
      gui_command("web_zoom", on_views<web_zoom>),
      gui_command("web_close", on_views<web_close>),
      gui_command("web_cleanup", on_views<web_cleanup>),
      gui_command("web_clear_profile", on_views<web_clear_profile>),
      gui_command("web_run_script", on_views<web_run_script>),
  };
  return commands;
}

}  // namespace pallwyn
