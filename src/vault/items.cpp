#include "vault/items.hpp"

#include <algorithm>
#include <charconv>

#include "i18n/translate.hpp"
#include "json/record.hpp"
#include "lib/ids.hpp"
#include "runtime/runtime.hpp"
#include "text/unicode.hpp"
#include "totp/totp.hpp"
#include "vault/folders.hpp"
#include "vault/secure.hpp"
#include "vault/vault_file.hpp"

namespace pallwyn::vault {
namespace {

// Jobs for the blocking pool are named locals moved in: GCC 12 destroys a lambda temporary
// inside a co_await expression twice.

Json opt_json(const std::optional<std::string>& s) { return s ? Json(*s) : Json(nullptr); }

// "+"? digits, within 64 bits.
std::optional<std::uint64_t> history_index(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  for (char c : s)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

void set_password(VaultItem& item, const PatchField& patch) {
  patch.apply(item.password);
  if (item.password && item.password->empty()) item.password.reset();
}

void set_notes(VaultItem& item, const PatchField& patch) {
  patch.apply(item.notes);
  if (item.notes && trim_white_space(*item.notes).empty()) item.notes.reset();
}

void set_totp(VaultItem& item, const PatchField& patch) {
  patch.apply(item.totp);
  if (!item.totp) return;
  const std::string_view trimmed = trim_white_space(*item.totp);
  if (trimmed.empty()) {
    item.totp.reset();
  } else if (trimmed.size() != item.totp->size()) {
    SecretText kept(trimmed);
    item.totp = std::move(kept);
  }
}

std::uint64_t now_seconds() { return unix_seconds_now(); }

}  // namespace

Result<VaultItemInput> read_vault_item_input(const json::Value& v) {
  return json::read_record<VaultItemInput>(
      v, "VaultItemInput", json::Form::Object, json::nullable("id", &VaultItemInput::id),
      json::required("kind", &VaultItemInput::kind),
      json::required("title", &VaultItemInput::title),
      json::nullable("username", &VaultItemInput::username),
      json::nullable("url", &VaultItemInput::url),
      json::nullable("folder", &VaultItemInput::folder),
      json::with_default("favorite", &VaultItemInput::favorite, false),
      json::with_default("password", &VaultItemInput::password, PatchField::keep(),
                         read_patch_field),
      json::with_default("notes", &VaultItemInput::notes, PatchField::keep(), read_patch_field),
      json::with_default("totp", &VaultItemInput::totp, PatchField::keep(), read_patch_field));
}

Result<CheckedItemInput> check_vault_item_input(const VaultItemInput& input) {
  CheckedItemInput out;
  out.title = std::string(trim_white_space(input.title));
  if (out.title.empty()) return fail(AppError::msg(tr("dê um título ao item")));
  out.kind = input.kind == "note" ? "note" : "login";
  if (input.totp.op == PatchField::Op::Set) {
    if (auto key = totp::parse_totp(input.totp.value); !key) return fail(key.error());
  }
  if (input.folder) out.folder = normalize_folder_path(*input.folder);
  return out;
}

std::string store_vault_item(UnlockedVault& vault, const VaultItemInput& input,
                             const CheckedItemInput& checked, std::uint64_t now,
                             std::string fresh_id) {
  auto it = input.id ? std::find_if(vault.items.begin(), vault.items.end(),
                                    [&](const VaultItem& i) { return i.id == *input.id; })
                     : vault.items.end();
  if (it == vault.items.end()) {
    VaultItem item;
    item.id = std::move(fresh_id);
    item.kind = checked.kind;
    item.title = checked.title;
    item.username = trim_to_option(input.username);
    item.url = trim_to_option(input.url);
    item.folder = checked.folder;
    item.favorite = input.favorite;
    set_password(item, input.password);
    set_notes(item, input.notes);
    set_totp(item, input.totp);
    item.created = now;
    item.updated = now;
    vault.items.push_back(std::move(item));
    return vault.items.back().id;
  }
  VaultItem& item = *it;
  std::optional<SecretText> before = item.password;
  set_password(item, input.password);
  if (before && (!item.password || *item.password != *before)) {
    item.history.insert(item.history.begin(), PasswordHistory(std::move(*before), now));
    if (item.history.size() > kMaxPasswordHistory) item.history.resize(kMaxPasswordHistory);
  }
  item.kind = checked.kind;
  item.title = checked.title;
  item.username = trim_to_option(input.username);
  item.url = trim_to_option(input.url);
  item.folder = checked.folder;
  item.favorite = input.favorite;
  set_notes(item, input.notes);
  set_totp(item, input.totp);
  item.updated = now;
  return item.id;
}

void remove_vault_items(UnlockedVault& vault, const std::vector<std::string>& ids) {
  std::erase_if(vault.items, [&](const VaultItem& item) {
    return std::find(ids.begin(), ids.end(), item.id) != ids.end();
  });
}

Json item_summary_json(const VaultItem& item) {
  Json out = Json::object();
  out["id"] = item.id;
  out["kind"] = item.kind;
  out["title"] = item.title;
  out["username"] = opt_json(item.username);
  out["url"] = opt_json(item.url);
  out["folder"] = opt_json(item.folder);
  out["favorite"] = item.favorite;
  out["hasPassword"] = item.password.has_value();
  out["hasNotes"] = item.notes.has_value();
  out["hasTotp"] = item.totp.has_value();
  Json history = Json::array();
  for (const auto& h : item.history) history.push_back(h.changed);
  out["history"] = std::move(history);
  out["created"] = item.created;
  out["updated"] = item.updated;
  return out;
}

Result<Json> list_vault_items(const VaultSlot& slot) {
  if (!slot.unlocked) return fail(AppError::vault_locked());
  Json out = Json::array();
  for (const auto& item : slot.unlocked->items) out.push_back(item_summary_json(item));
  return out;
}

Result<const VaultItem*> find_vault_item(const VaultSlot& slot, std::string_view id) {
  if (!slot.unlocked) return fail(AppError::vault_locked());
  for (const auto& item : slot.unlocked->items)
    if (item.id == id) return &item;
  return fail(AppError::msg(tr("item do cofre não encontrado")));
}

std::optional<SecretText> select_item_field_at(const VaultItem& item, std::string_view field,
                                               std::uint64_t unix_seconds) {
  const auto text = [](const std::optional<std::string>& s) -> std::optional<SecretText> {
    if (!s) return std::nullopt;
    return SecretText(*s);
  };
  if (field == "username") return text(item.username);
  if (field == "password") return item.password;
  if (field == "url") return text(item.url);
  if (field == "notes") return item.notes;
  if (field == "totpKey") return item.totp;
  if (field == "totp") {
    if (!item.totp) return std::nullopt;
    auto params = totp::parse_totp(*item.totp);
    if (!params) return std::nullopt;
    return SecretText(std::move(totp::totp_code_at(*params, unix_seconds).code));
  }
  constexpr std::string_view kHistory = "history:";
  if (field.starts_with(kHistory)) {
    const auto n = history_index(field.substr(kHistory.size()));
    if (n && *n < item.history.size()) return item.history[*n].password;
  }
  return std::nullopt;
}

std::optional<SecretText> select_item_field(const VaultItem& item, std::string_view field) {
  return select_item_field_at(item, field, now_seconds());
}

std::optional<std::string> trim_to_option(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::string_view t = trim_white_space(*text);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

Json option_secret_to_json(const std::optional<SecretText>& text) {
  return text ? Json(text->str()) : Json(nullptr);
}

asio::awaitable<Result<Json>> vault_items_list(AppHandle app) {
  VaultSlot& slot = app->state->vault;
  auto guard = co_await slot.mutex.lock();
  co_return list_vault_items(slot);
}

asio::awaitable<Result<std::string>> vault_item_save(AppHandle app, VaultItemInput input) {
  VaultSlot& slot = app->state->vault;
  auto guard = co_await slot.mutex.lock();
  auto checked = check_vault_item_input(input);
  if (!checked) co_return fail(checked.error());
  const std::uint64_t now = now_seconds();
  if (!slot.unlocked) co_return fail(AppError::vault_locked());
  std::string id = store_vault_item(*slot.unlocked, input, *checked, now, random_uuid_v4());
  if (input.password.op == PatchField::Op::Set) input.password.value.wipe();
  auto save = [&slot] { return save_vault(slot); };
  auto saved = co_await app->runtime->run_blocking(std::move(save));
  if (!saved) co_return fail(saved.error());
  co_return id;
}

asio::awaitable<VoidResult> vault_item_delete(AppHandle app, std::vector<std::string> ids) {
  VaultSlot& slot = app->state->vault;
  auto guard = co_await slot.mutex.lock();
  if (!slot.unlocked) co_return fail(AppError::vault_locked());
  remove_vault_items(*slot.unlocked, ids);
  auto save = [&slot] { return save_vault(slot); };
  co_return co_await app->runtime->run_blocking(std::move(save));
}

// The field is taken from the item in place: a copy of the whole item would leave its other
// secrets in freed memory.
asio::awaitable<Result<std::optional<SecretText>>> vault_item_field(AppHandle app, std::string id,
                                                                    std::string field) {
  VaultSlot& slot = app->state->vault;
  auto guard = co_await slot.mutex.lock();
  auto item = find_vault_item(slot, id);
  if (!item) co_return fail(item.error());
  co_return select_item_field(**item, field);
}

}  // namespace pallwyn::vault
