#include "commands/vault_items.hpp"

#include <array>

#include "i18n/translate.hpp"
#include "lib/wiping.hpp"
#include "runtime/runtime.hpp"
#include "shell/clipboard.hpp"
#include "totp/qr_image.hpp"
#include "totp/totp.hpp"
#include "vault/folders.hpp"
#include "vault/items.hpp"
#include "vault/secure.hpp"

namespace pallwyn {
namespace {

// Jobs for the blocking pool are named locals moved in: GCC 12 destroys a lambda temporary
// inside a co_await expression twice.

Result<Json> done(VoidResult r) {
  if (!r) return fail(std::move(r.error()));
  return Json(nullptr);
}

asio::awaitable<Result<Json>> vault_items_list(AppHandle app, Args) {
  co_return co_await vault::vault_items_list(std::move(app));
}

asio::awaitable<Result<Json>> vault_item_save(AppHandle app, Args args) {
  auto item = args.record("item", vault::read_vault_item_input);
  if (!item) co_return fail(std::move(item.error()));
  auto id = co_await vault::vault_item_save(std::move(app), std::move(*item));
  if (!id) co_return fail(std::move(id.error()));
  co_return Json(std::move(*id));
}

asio::awaitable<Result<Json>> vault_item_delete(AppHandle app, Args args) {
  auto ids = args.strings("ids");
  if (!ids) co_return fail(std::move(ids.error()));
  co_return done(co_await vault::vault_item_delete(std::move(app), std::move(*ids)));
}

asio::awaitable<Result<Json>> vault_item_reveal(AppHandle app, Args args) {
  auto id = args.string("id");
  if (!id) co_return fail(std::move(id.error()));
  auto field = args.string("field");
  if (!field) co_return fail(std::move(field.error()));
  auto value = co_await vault::vault_item_field(std::move(app), std::move(*id), std::move(*field));
  if (!value) co_return fail(std::move(value.error()));
  co_return vault::option_secret_to_json(*value);  // the answer is wiped once sent
}

asio::awaitable<Result<Json>> vault_item_copy(AppHandle app, Args args) {
  auto id = args.string("id");
  if (!id) co_return fail(std::move(id.error()));
  auto field = args.string("field");
  if (!field) co_return fail(std::move(field.error()));
  auto value = co_await vault::vault_item_field(app, std::move(*id), std::move(*field));
  if (!value) co_return fail(std::move(value.error()));
  if (!*value) co_return fail(AppError::msg(tr("campo vazio")));
  // The copy waits for the GUI thread; that wait belongs on the blocking pool.
  auto copy = [text = std::move(**value)]() mutable {
    return shell::copy_to_clipboard_with_clear(std::move(text));
  };
  co_return done(co_await app->runtime->run_blocking(std::move(copy)));
}

asio::awaitable<Result<Json>> vault_folders_list(AppHandle app, Args) {
  auto folders = co_await vault::vault_folders_list(std::move(app));
  if (!folders) co_return fail(std::move(folders.error()));
  Json out = Json::array();
  for (auto& f : *folders) out.push_back(std::move(f));
  co_return out;
}

asio::awaitable<Result<Json>> vault_folder_create(AppHandle app, Args args) {
  auto path = args.string("path");
  if (!path) co_return fail(std::move(path.error()));
  auto made = co_await vault::vault_folder_create(std::move(app), std::move(*path));
  if (!made) co_return fail(std::move(made.error()));
  co_return Json(std::move(*made));
}

asio::awaitable<Result<Json>> vault_folder_rename(AppHandle app, Args args) {
  auto from = args.string("from");
  if (!from) co_return fail(std::move(from.error()));
  auto to = args.string("to");
  if (!to) co_return fail(std::move(to.error()));
  auto renamed =
      co_await vault::vault_folder_rename(std::move(app), std::move(*from), std::move(*to));
  if (!renamed) co_return fail(std::move(renamed.error()));
  co_return Json(std::move(*renamed));
}

asio::awaitable<Result<Json>> vault_folder_delete(AppHandle app, Args args) {
  auto path = args.string("path");
  if (!path) co_return fail(std::move(path.error()));
  co_return done(co_await vault::vault_folder_delete(std::move(app), std::move(*path)));
}

asio::awaitable<Result<Json>> vault_totp_codes(AppHandle app, Args) {
  VaultSlot& slot = app->state->vault;
  auto guard = co_await slot.mutex.lock();
  if (!slot.unlocked) co_return fail(AppError::vault_locked());
  Json out = Json::array();
  for (const auto& item : slot.unlocked->items) {
    if (!item.totp) continue;
    auto params = totp::parse_totp(*item.totp);
    if (!params) continue;
    Json entry = Json::object();
    entry["id"] = item.id;
    const Json code = totp::totp_code_json(totp::totp_code(*params));
    for (const auto& [k, v] : code.items()) entry[k] = v;
    out.push_back(std::move(entry));
  }
  co_return out;
}

Result<Json> totp_preview(const AppHandle&, Args& args) {
  auto key = args.string("key");
  if (!key) return fail(std::move(key.error()));
  vault::WipedString owned(std::move(*key));
  auto params = totp::parse_totp(owned.str());
  if (!params) return fail(std::move(params.error()));
  Json out = Json::array();
  out.push_back(params->issuer ? Json(*params->issuer) : Json(nullptr));
  out.push_back(totp::totp_code_json(totp::totp_code(*params)));
  return out;
}

asio::awaitable<Result<Json>> totp_from_qr_image(AppHandle app, Args args) {
  auto path = args.string("path");
  if (!path) co_return fail(std::move(path.error()));
  // Decoding a large picture takes a while; it runs on the blocking pool so the window stays
  // responsive.
  auto read = [path = std::move(*path)] { return totp::totp_from_qr_image(path); };
  auto text = co_await app->runtime->run_blocking(std::move(read));
  if (!text) co_return fail(std::move(text.error()));
  co_return Json(std::move(*text));
}

Result<Json> secure_copy(const AppHandle&, Args& args) {
  auto text = args.string("text");
  if (!text) return fail(std::move(text.error()));
  return done(shell::copy_to_clipboard_with_clear(std::move(*text)));
}

}  // namespace

std::span<const Command> vault_item_commands() {
  static const std::array<Command, 13> commands = {{
      {"vault_items_list", RunMode::Task, {}, vault_items_list, false, Lane::Vault},
      {"vault_item_save", RunMode::Task, {}, vault_item_save, true, Lane::Vault},
      {"vault_item_delete", RunMode::Task, {}, vault_item_delete, false, Lane::Vault},
      {"vault_item_reveal", RunMode::Task, {}, vault_item_reveal, true, Lane::Vault},
      {"vault_item_copy", RunMode::Task, {}, vault_item_copy, true, Lane::Vault},
      {"vault_folders_list", RunMode::Task, {}, vault_folders_list, false, Lane::Vault},
      {"vault_folder_create", RunMode::Task, {}, vault_folder_create, false, Lane::Vault},
      {"vault_folder_rename", RunMode::Task, {}, vault_folder_rename, false, Lane::Vault},
      {"vault_folder_delete", RunMode::Task, {}, vault_folder_delete, false, Lane::Vault},
      {"vault_totp_codes", RunMode::Task, {}, vault_totp_codes, false, Lane::Vault},
      {"totp_preview", RunMode::Inline, totp_preview, {}, true},
      {"totp_from_qr_image", RunMode::Task, {}, totp_from_qr_image, true},
      {"secure_copy", RunMode::Inline, secure_copy, {}, true},
  }};
  return commands;
}

}  // namespace pallwyn
