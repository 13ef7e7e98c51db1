#include "vault/item.hpp"

#include "json/record.hpp"
#include "vault/secure.hpp"

namespace pallwyn::vault {
namespace {

Result<PasswordHistory> read_history_entry(const json::Value& v) {
  return json::read_record<PasswordHistory>(v, "PasswordHistory", json::Form::Object,
                                            json::required("password", &PasswordHistory::password),
                                            json::required("changed", &PasswordHistory::changed));
}

template <class Text>
void write_opt(CompactJsonWriter& w, std::string_view key, const std::optional<Text>& v) {
  if (!v) return;
  w.key(key);
  w.string(std::string_view(*v));
}

}  // namespace

VaultItem::~VaultItem() = default;

Result<VaultItem> read_vault_item(const json::Value& v) {
  const auto history = [](const json::Value& h) { return json::read_list(h, read_history_entry); };
  return json::read_record<VaultItem>(
      v, "VaultItem", json::Form::Object, json::required("id", &VaultItem::id),
      json::required("kind", &VaultItem::kind), json::required("title", &VaultItem::title),
      json::nullable("username", &VaultItem::username), json::nullable("url", &VaultItem::url),
      json::nullable("folder", &VaultItem::folder),
      json::with_default("favorite", &VaultItem::favorite, false),
      json::nullable("password", &VaultItem::password), json::nullable("notes", &VaultItem::notes),
      json::nullable("totp", &VaultItem::totp),
      json::with_default("history", &VaultItem::history, std::vector<PasswordHistory>{}, history),
      json::required("created", &VaultItem::created),
      json::required("updated", &VaultItem::updated));
}

Result<std::vector<VaultItem>> read_vault_items(const json::Value& v) {
  return json::read_list(v, read_vault_item);
}

void write_vault_item(CompactJsonWriter& w, const VaultItem& item) {
  w.begin_object();
  w.key("id");
  w.string(item.id);
  w.key("kind");
  w.string(item.kind);
  w.key("title");
  w.string(item.title);
  write_opt(w, "username", item.username);
  write_opt(w, "url", item.url);
  write_opt(w, "folder", item.folder);
  w.key("favorite");
  w.boolean(item.favorite);
  write_opt(w, "password", item.password);
  write_opt(w, "notes", item.notes);
  write_opt(w, "totp", item.totp);
  if (!item.history.empty()) {
    w.key("history");
    w.begin_array();
    for (const auto& h : item.history) {
      w.begin_object();
      w.key("password");
      w.string(std::string_view(h.password));
      w.key("changed");
      w.number(h.changed);
      w.end_object();
    }
    w.end_array();
  }
  w.key("created");
  w.number(item.created);
  w.key("updated");
  w.number(item.updated);
  w.end_object();
}

}  // namespace pallwyn::vault
