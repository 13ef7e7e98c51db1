#include "commands/ssh.hpp"

#include <array>

#include "hostca/store.hpp"
#include "hostkey/trust.hpp"
#include "ssh/auth.hpp"

namespace pallwyn {
namespace {

Result<Json> hostkey_respond(const AppHandle& app, Args& args) {
  auto id = args.string("requestId");
  if (!id) return fail(id.error());
  auto accept = args.boolean("accept");
  if (!accept) return fail(accept.error());
  hostkey::hostkey_respond(app, *id, *accept);
  return Json(nullptr);
}

Result<Json> known_hosts_list(const AppHandle& app, Args&) {
  return hostkey::known_hosts_list_json(app);
}

Result<Json> known_hosts_remove(const AppHandle& app, Args& args) {
  auto key = args.string("key");
  if (!key) return fail(key.error());
  if (auto removed = hostkey::known_hosts_remove(app, *key); !removed) return fail(removed.error());
  return Json(nullptr);
}

Result<Json> host_ca_list(const AppHandle& app, Args&) { return hostca::host_ca_list_json(app); }

Result<Json> host_ca_add(const AppHandle& app, Args& args) {
  auto key = args.string("publicKey");
  if (!key) return fail(key.error());
  auto hosts = args.string("hosts");
  if (!hosts) return fail(hosts.error());
  auto ca = hostca::host_ca_add(app, *key, *hosts);
  if (!ca) return fail(ca.error());
  return hostca::host_ca_to_json(*ca);
}

Result<Json> host_ca_remove(const AppHandle& app, Args& args) {
  auto id = args.string("id");
  if (!id) return fail(id.error());
  if (auto removed = hostca::host_ca_remove(app, *id); !removed) return fail(removed.error());
  return Json(nullptr);
}

Result<Json> kbd_respond(const AppHandle& app, Args& args) {
  auto id = args.string("requestId");
  if (!id) return fail(id.error());
  auto answers = args.opt_strings("answers");
  if (!answers) return fail(answers.error());
  ssh::kbd_respond(app, *id, std::move(*answers));
  return Json(nullptr);
}

}  // namespace

std::span<const Command> ssh_commands() {
  static const std::array<Command, 7> commands = {{
      {"hostkey_respond", RunMode::Inline, hostkey_respond, {}},
      {"known_hosts_list", RunMode::Inline, known_hosts_list, {}},
      {"known_hosts_remove", RunMode::Inline, known_hosts_remove, {}},
      {"host_ca_list", RunMode::Inline, host_ca_list, {}},
      {"host_ca_add", RunMode::Inline, host_ca_add, {}},
      {"host_ca_remove", RunMode::Inline, host_ca_remove, {}},
      {"kbd_respond", RunMode::Inline, kbd_respond, {}, true},
  }};
  return commands;
}

}  // namespace pallwyn
