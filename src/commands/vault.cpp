#include "commands/vault.hpp"

#include <array>

#include "remote_exec/ai_exec.hpp"
#include "vault/connection_secrets.hpp"
#include "vault/lifecycle.hpp"

namespace pallwyn {
namespace {

Result<Json> done(VoidResult r) {
  if (!r) return fail(std::move(r.error()));
  return Json(nullptr);
}

asio::awaitable<Result<Json>> vault_status(AppHandle app, Args) {
  const auto status = co_await vault::vault_status(std::move(app));
  if (!status) co_return fail(status.error());
  Json out = Json::object();
  out["exists"] = status->exists;
  out["unlocked"] = status->unlocked;
  co_return out;
}

asio::awaitable<Result<Json>> vault_create(AppHandle app, Args args) {
  auto password = args.secret("password");
  if (!password) co_return fail(std::move(password.error()));
  co_return done(co_await vault::vault_create(std::move(app), std::move(*password)));
}

asio::awaitable<Result<Json>> vault_unlock(AppHandle app, Args args) {
  auto password = args.secret("password");
  if (!password) co_return fail(std::move(password.error()));
  co_return done(co_await vault::vault_unlock(std::move(app), std::move(*password)));
}

asio::awaitable<Result<Json>> vault_lock(AppHandle app, Args) {
  co_await vault::vault_lock(app);
  // The assistant's work stops with the vault: its commands are cancelled and its kept
  // connections dropped before the lock is answered.
  remote_exec::ai_stop_all(*app->state);
  co_return Json(nullptr);
}

asio::awaitable<Result<Json>> vault_change_password(AppHandle app, Args args) {
  auto old_password = args.secret("oldPassword");
  if (!old_password) co_return fail(std::move(old_password.error()));
  auto new_password = args.secret("newPassword");
  if (!new_password) co_return fail(std::move(new_password.error()));
  co_return done(co_await vault::vault_change_password(std::move(app), std::move(*old_password),
                                                       std::move(*new_password)));
}

asio::awaitable<Result<Json>> secret_status(AppHandle app, Args args) {
  auto ids = args.strings("ids");
  if (!ids) co_return fail(std::move(ids.error()));
  co_return co_await vault::secret_status(std::move(app), std::move(*ids));
}

asio::awaitable<Result<Json>> secret_delete(AppHandle app, Args args) {
  auto ids = args.strings("ids");
  if (!ids) co_return fail(std::move(ids.error()));
  co_return done(co_await vault::secret_delete(std::move(app), std::move(*ids)));
}

asio::awaitable<Result<Json>> secret_patch(AppHandle app, Args args) {
  auto id = args.string("id");
  if (!id) co_return fail(std::move(id.error()));
  auto patch = args.record("patch", vault::read_secret_patch);
  if (!patch) co_return fail(std::move(patch.error()));
  co_return done(co_await vault::secret_patch(std::move(app), std::move(*id), std::move(*patch)));
}

asio::awaitable<Result<Json>> secret_store_key(AppHandle app, Args args) {
  auto id = args.string("id");
  if (!id) co_return fail(std::move(id.error()));
  auto key_path = args.string("keyPath");
  if (!key_path) co_return fail(std::move(key_path.error()));
  auto cert_path = args.opt_string("certPath");
  if (!cert_path) co_return fail(std::move(cert_path.error()));
  co_return done(co_await vault::secret_store_key(std::move(app), std::move(*id),
                                                  std::move(*key_path), std::move(*cert_path)));
}

}  // namespace

std::span<const Command> vault_commands() {
  static const std::array<Command, 9> commands = {{
      {"vault_status", RunMode::Task, {}, vault_status, false, Lane::Vault},
      {"vault_create", RunMode::Task, {}, vault_create, true, Lane::Vault},
      {"vault_unlock", RunMode::Task, {}, vault_unlock, true, Lane::Vault},
      {"vault_lock", RunMode::Task, {}, vault_lock, false, Lane::Vault},
      {"vault_change_password", RunMode::Task, {}, vault_change_password, true, Lane::Vault},
      {"secret_status", RunMode::Task, {}, secret_status, false, Lane::Vault},
      {"secret_delete", RunMode::Task, {}, secret_delete, false, Lane::Vault},
      {"secret_patch", RunMode::Task, {}, secret_patch, true, Lane::Vault},
      {"secret_store_key", RunMode::Task, {}, secret_store_key, false, Lane::Vault},
  }};
  return commands;
}

}  // namespace pallwyn
