#include "vault/items.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <regex>

#include "commands/vault.hpp"
#include "commands/vault_items.hpp"
#include "harness/memory_search.hpp"
#include "vault_env.hpp"

namespace pallwyn::vault {
namespace {

using test::VaultEnv;

VaultItemInput input(std::string kind, std::string title) {
  VaultItemInput in;
  in.kind = std::move(kind);
  in.title = std::move(title);
  return in;
}

// Saves through the checks and the store, as the command does, at a fixed clock.
std::string save(UnlockedVault& v, const VaultItemInput& in, std::uint64_t now,
                 std::string fresh_id = "fresh") {
  auto checked = check_vault_item_input(in);
  EXPECT_TRUE(checked) << error_text(checked.error());
  return store_vault_item(v, in, *checked, now, std::move(fresh_id));
}

TEST(VaultItems, SaveNormalisesTheInputAndKeepsPatchesApart) {
  UnlockedVault v;
  auto in = input("Note", "  Roteador  ");
  in.username = "  admin ";
  in.url = "   ";
  in.folder = " Clientes \\ Acme// ";
  in.favorite = true;
  in.password = PatchField::set("  ");  // spaces only: a password all the same
  in.notes = PatchField::set(" \n\t ");
  in.totp = PatchField::set("  JBSWY3DPEHPK3PXP \n");
  EXPECT_EQ(save(v, in, 100, "id-1"), "id-1");
  ASSERT_EQ(v.items.size(), 1u);
  const VaultItem& item = v.items[0];
  EXPECT_EQ(item.kind, "login");  // only the exact word "note" makes a note
  EXPECT_EQ(item.title, "Roteador");
  EXPECT_EQ(item.username, "admin");
  EXPECT_EQ(item.url, std::nullopt);
  EXPECT_EQ(item.folder, "Clientes/Acme");
  EXPECT_TRUE(item.favorite);
  EXPECT_EQ(item.password, "  ");
  EXPECT_EQ(item.notes, std::nullopt);
  EXPECT_EQ(item.totp, "JBSWY3DPEHPK3PXP");
  EXPECT_EQ(item.created, 100u);
  EXPECT_EQ(item.updated, 100u);

  // An update without user name, folder or password patch: the texts go, the password stays.
  auto update = input("note", "Roteador");
  update.id = "id-1";
  update.notes = PatchField::set(" kept as typed ");
  update.totp = PatchField::clear();
  EXPECT_EQ(save(v, update, 200), "id-1");
  ASSERT_EQ(v.items.size(), 1u);
  EXPECT_EQ(item.kind, "note");
  EXPECT_EQ(item.username, std::nullopt);
  EXPECT_EQ(item.folder, std::nullopt);
  EXPECT_FALSE(item.favorite);
  EXPECT_EQ(item.password, "  ");
  EXPECT_EQ(item.notes, " kept as typed ");
  EXPECT_EQ(item.totp, std::nullopt);
  EXPECT_TRUE(item.history.empty());
  EXPECT_EQ(item.created, 100u);
  EXPECT_EQ(item.updated, 200u);

  // An id no item has makes a new item under a fresh id, appended.
  auto stranger = input("login", "Outro");
  stranger.id = "not-there";
  EXPECT_EQ(save(v, stranger, 300, "id-2"), "id-2");
  ASSERT_EQ(v.items.size(), 2u);
  EXPECT_EQ(v.items[1].id, "id-2");
}

TEST(VaultItems, ChecksComeBeforeTheVault) {
  struct Case {
    VaultItemInput in;
    const char* error;
  };
  auto blank = input("login", " \u3000 ");
  auto bad_key = input("login", "t");
  bad_key.totp = PatchField::set("");
  auto hotp = input("login", "t");
  hotp.totp = PatchField::set("otpauth://hotp/x?secret=JBSWY3DPEHPK3PXP");
  auto unchecked_clear = input("login", "t");
  unchecked_clear.totp = PatchField::clear();
  const Case cases[] = {
      {blank, "dê um título ao item"},
      {bad_key, "chave do autenticador inválida (use a chave em texto ou o link otpauth://)"},
      {hotp, "só há suporte a autenticador por tempo (TOTP)"},
      {unchecked_clear, ""},
  };
  for (const auto& c : cases) {
    auto r = check_vault_item_input(c.in);
    EXPECT_EQ(r ? std::string() : error_text(r.error()), c.error) << c.in.title;
  }
}

TEST(VaultItems, HistoryTakesReplacedPasswordsNewestFirstUpToTwenty) {
  UnlockedVault v;
  auto in = input("login", "t");
  in.password = PatchField::set("p0");
  const std::string id = save(v, in, 1);
  in.id = id;
  const auto& history = [&]() -> const std::vector<PasswordHistory>& { return v.items[0].history; };

  save(v, in, 2);  // the same text again adds nothing
  EXPECT_TRUE(history().empty());
  in.password = PatchField::keep();
  save(v, in, 3);
  EXPECT_TRUE(history().empty());
  in.password = PatchField::set("p1");
  save(v, in, 4);
  ASSERT_EQ(history().size(), 1u);
  EXPECT_EQ(history()[0], PasswordHistory("p0", 4));
  in.password = PatchField::clear();
  save(v, in, 5);
  EXPECT_EQ(v.items[0].password, std::nullopt);
  ASSERT_EQ(history().size(), 2u);
  EXPECT_EQ(history()[0], PasswordHistory("p1", 5));
  in.password = PatchField::set("");  // empty counts as none: nothing more to move
  save(v, in, 6);
  EXPECT_EQ(history().size(), 2u);

  for (int i = 2; i <= 25; ++i) {
    in.password = PatchField::set("p" + std::to_string(i));
    save(v, in, 100 + i);
  }
  ASSERT_EQ(history().size(), kMaxPasswordHistory);
  EXPECT_EQ(history().front(), PasswordHistory("p24", 125));
  EXPECT_EQ(history().back().password, "p5");
}

TEST(VaultItems, SelectItemFieldReadsOneFieldByName) {
  VaultItem item;
  item.username = "alice";
  item.password = "pw";
  item.notes = "n";
  item.totp = "otpauth://totp/x?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&digits=8";
  for (int i = 0; i < 20; ++i) item.history.emplace_back("h" + std::to_string(i), i);
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"username", "alice"},        {"password", "pw"},
      {"url", std::nullopt},        {"notes", "n"},
      {"totpKey", item.totp},       {"totp", "94287082"},  // the published SHA-1 vector at 59 s
      {"history:0", "h0"},          {"history:+0", "h0"},
      {"history:19", "h19"},        {"history:007", "h7"},
      {"history:20", std::nullopt}, {"history:-1", std::nullopt},
      {"history:", std::nullopt},   {"history:+", std::nullopt},
      {"history:a", std::nullopt},  {"history: 1", std::nullopt},
      {"history:1 ", std::nullopt}, {"history:18446744073709551616", std::nullopt},
      {"Password", std::nullopt},   {"title", std::nullopt},
  };
  for (const auto& [field, value] : cases) {
    EXPECT_EQ(select_item_field_at(item, field, 59), value) << field;
  }
  item.totp = "JBSWY3DPEHPK3PX1";  // a stored key that no longer parses
  EXPECT_EQ(select_item_field_at(item, "totp", 59), std::nullopt);
  EXPECT_EQ(select_item_field_at(item, "totpKey", 59), "JBSWY3DPEHPK3PX1");
}

// The command's answer as JSON text, or its error text as the page would see it.
std::string call(VaultEnv& env, std::string_view name, const std::string& args) {
  for (auto list : {vault_commands(), vault_item_commands()}) {
    for (const Command& c : list) {
      if (c.name != name) continue;
      Args a(std::string(name), Json::parse(args), env.app());
      Result<Json> r = c.mode == RunMode::Inline ? c.run_inline(env.app(), a)
                                                 : env.run(c.run_task(env.app(), std::move(a)));
      return r ? r->dump() : "error: " + error_text(r.error());
    }
  }
  ADD_FAILURE() << "no command " << name;
  return {};
}

std::string unquote(const std::string& json) { return Json::parse(json).get<std::string>(); }

TEST(VaultItemCommands, ListSaveRevealDeleteThroughTheFile) {
  VaultEnv env;
  const VaultKey key = env.write_small_vault("password");
  const std::string save_args =
      R"({"item":{"kind":"login","title":"Roteador","username":"admin","password":{"op":"set","value":"s3cret"},"totp":{"op":"set","value":"JBSWY3DPEHPK3PXP"}}})";

  // Locked: the argument and title checks still come first.
  EXPECT_EQ(call(env, "vault_items_list", "{}"), "error: O cofre está bloqueado");
  EXPECT_EQ(call(env, "vault_item_save", R"({"item":{"kind":"login","title":"  "}})"),
            "error: dê um título ao item");
  EXPECT_EQ(call(env, "vault_item_save", R"({"item":{"title":"x"}})"),
            "error: invalid args `item` for command `vault_item_save`: missing field `kind`");
  EXPECT_EQ(call(env, "vault_item_save", save_args), "error: O cofre está bloqueado");
  EXPECT_EQ(call(env, "vault_item_delete", R"({"ids":[]})"), "error: O cofre está bloqueado");
  EXPECT_EQ(call(env, "vault_item_reveal", R"({"id":"x","field":"password"})"),
            "error: O cofre está bloqueado");
  EXPECT_EQ(call(env, "vault_totp_codes", "{}"), "error: O cofre está bloqueado");
  // The preview needs no vault.
  EXPECT_EQ(Json::parse(call(env, "totp_preview", R"({"key":"JBSWY3DPEHPK3PXP"})"))[0], nullptr);

  ASSERT_EQ(call(env, "vault_unlock", R"({"password":"password"})"), "null");
  EXPECT_EQ(call(env, "vault_items_list", "{}"), "[]");
  const std::string id = unquote(call(env, "vault_item_save", save_args));
  EXPECT_TRUE(std::regex_match(
      id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
  const std::string change =
      R"({"item":{"id":")" + id +
      R"(","kind":"login","title":"Roteador","username":"admin","password":{"op":"set","value":"n3w"}}})";
  EXPECT_EQ(call(env, "vault_item_save", change), "\"" + id + "\"");

  auto list = Json::parse(call(env, "vault_items_list", "{}"));
  ASSERT_EQ(list.size(), 1u);
  const auto& s = list[0];
  std::vector<std::string> keys;
  for (auto& [k, _] : s.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "kind", "title", "username", "url", "folder",
                                            "favorite", "hasPassword", "hasNotes", "hasTotp",
                                            "history", "created", "updated"}));
  EXPECT_EQ(s["username"], "admin");
  EXPECT_EQ(s["url"], nullptr);
  EXPECT_EQ(s["folder"], nullptr);
  EXPECT_EQ(s["hasPassword"], true);
  EXPECT_EQ(s["hasNotes"], false);
  EXPECT_EQ(s["hasTotp"], true);
  ASSERT_EQ(s["history"].size(), 1u);
  EXPECT_TRUE(s["history"][0].is_number_unsigned());  // times only, never the passwords
  EXPECT_EQ(list.dump().find("s3cret"), std::string::npos);

  const auto reveal = [&](const std::string& field) {
    return call(env, "vault_item_reveal", R"({"id":")" + id + R"(","field":")" + field + "\"}");
  };
  EXPECT_EQ(reveal("password"), "\"n3w\"");
  EXPECT_EQ(reveal("history:0"), "\"s3cret\"");
  EXPECT_EQ(reveal("url"), "null");
  EXPECT_EQ(reveal("nonsense"), "null");
  EXPECT_TRUE(std::regex_match(reveal("totp"), std::regex("\"[0-9]{6}\"")));
  EXPECT_EQ(call(env, "vault_item_reveal", R"({"id":"gone","field":"password"})"),
            "error: item do cofre não encontrado");
  EXPECT_EQ(call(env, "vault_item_copy", R"({"id":")" + id + R"(","field":"url"})"),
            "error: campo vazio");
  EXPECT_EQ(call(env, "vault_item_copy", R"({"id":"gone","field":"url"})"),
            "error: item do cofre não encontrado");

  auto codes = Json::parse(call(env, "vault_totp_codes", "{}"));
  ASSERT_EQ(codes.size(), 1u);
  EXPECT_EQ(codes[0]["id"], id);
  EXPECT_EQ(codes[0]["period"], 30);

  // What the file holds after the saves.
  auto payload = env.open_with_key(key);
  ASSERT_TRUE(payload);
  ASSERT_EQ(payload->items.size(), 1u);
  EXPECT_EQ(payload->items[0].password, "n3w");
  ASSERT_EQ(payload->items[0].history.size(), 1u);
  EXPECT_EQ(payload->items[0].history[0].password, "s3cret");

  EXPECT_EQ(call(env, "vault_item_delete", R"({"ids":["unknown"]})"), "null");
  EXPECT_EQ(call(env, "vault_item_delete", R"({"ids":[")" + id + R"("]})"), "null");
  EXPECT_EQ(call(env, "vault_items_list", "{}"), "[]");
  payload = env.open_with_key(key);
  ASSERT_TRUE(payload);
  EXPECT_TRUE(payload->items.empty());
}

// A revealed field, short enough to be kept inline in a std::string, leaves no copy anywhere in
// the process once the answer is wiped and the vault locked: not in the frames it went through
// (freed and kept for reuse), not in a copy of the item.
TEST(VaultItemCommands, ARevealedShortFieldLeavesNoCopyOnceAnsweredAndLocked) {
  // Searched as mid + tail: a moved-from short text keeps all but its first byte.
  constexpr const char* kHead = "Q";
  constexpr const char* kMid = "r8-Mj";
  constexpr const char* kTail = "-5322v";
  // The secret built in place in a heap text, never whole on this thread's stack.
  const auto secret = [&] {
    Json text = std::string();
    text.get_ref<std::string&>().append(kHead).append(kMid).append(kTail);
    return SecretText(std::move(text.get_ref<std::string&>()));
  };
  const struct {
    const char* field;
    std::function<void(VaultItem&)> put;
  } cases[] = {
      {"password", [&](VaultItem& i) { i.password.emplace(secret()); }},
      {"history:0", [&](VaultItem& i) { i.history.emplace_back(secret(), 1); }},
      {"notes", [&](VaultItem& i) { i.notes.emplace(secret()); }},
      {"totpKey", [&](VaultItem& i) { i.totp.emplace(secret()); }},
  };
  VaultEnv env;
  env.write_small_vault("password");
  const Command* reveal = nullptr;
  for (const Command& c : vault_item_commands())
    if (c.name == "vault_item_reveal") reveal = &c;
  ASSERT_NE(reveal, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    ASSERT_EQ(call(env, "vault_unlock", R"({"password":"password"})"), "null");
    VaultItem& item = env.slot().unlocked->items.emplace_back();
    item.id = "i1";
    item.kind = "login";
    item.title = "t";
    c.put(item);
    Args args("vault_item_reveal", Json{{"id", "i1"}, {"field", c.field}}, env.app());
    Result<Json> shown = env.run(reveal->run_task(env.app(), std::move(args)));
    ASSERT_TRUE(shown && shown->is_string());
    std::string& text = shown->get_ref<std::string&>();
    EXPECT_EQ(text.size(), 12u);
    EXPECT_TRUE(text.compare(1, 5, kMid) == 0 && text.compare(6, 6, kTail) == 0);
    wipe_string(text);
    ASSERT_EQ(call(env, "vault_lock", "{}"), "null");
    const auto copies = pallwyn::test::copies_found(kMid, kTail);
    EXPECT_TRUE(copies.empty()) << copies.size() << " copies" << pallwyn::test::describe(copies);
  }
}

TEST(VaultItemCommands, CodesLeaveOutKeysThatNoLongerParse) {
  VaultEnv env;
  UnlockedVault content;
  VaultItem good;
  good.id = "good";
  good.kind = "login";
  good.title = "g";
  good.totp = "otpauth://totp/x?secret=JBSWY3DPEHPK3PXP&digits=8&period=60";
  VaultItem broken = good;
  broken.id = "broken";
  broken.totp = "JBSWY3DPEHPK3PX1";
  VaultItem none = good;
  none.id = "none";
  none.totp.reset();
  content.items = {broken, good, none};
  env.write_small_vault("password", content);
  ASSERT_EQ(call(env, "vault_unlock", R"({"password":"password"})"), "null");
  auto codes = Json::parse(call(env, "vault_totp_codes", "{}"));
  ASSERT_EQ(codes.size(), 1u);
  std::vector<std::string> keys;
  for (auto& [k, _] : codes[0].items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "code", "remaining", "period"}));
  EXPECT_EQ(codes[0]["id"], "good");
  EXPECT_EQ(codes[0]["code"].get<std::string>().size(), 8u);
  EXPECT_EQ(codes[0]["period"], 60);
  const auto remaining = codes[0]["remaining"].get<std::uint64_t>();
  EXPECT_TRUE(remaining >= 1 && remaining <= 60);
}

TEST(VaultItemCommands, PreviewAnswersTheIssuerAndTheCode) {
  VaultEnv env;
  auto answer = Json::parse(
      call(env, "totp_preview",
           R"({"key":"otpauth://totp/alice?secret=JBSWY3DPEHPK3PXP&issuer=ACME&digits=7"})"));
  ASSERT_EQ(answer.size(), 2u);
  EXPECT_EQ(answer[0], "ACME:alice");
  EXPECT_EQ(answer[1]["code"].get<std::string>().size(), 7u);
  EXPECT_EQ(call(env, "totp_preview", R"({"key":"otpauth://hotp/x?secret=JBSWY3DPEHPK3PXP"})"),
            "error: só há suporte a autenticador por tempo (TOTP)");
  EXPECT_EQ(call(env, "totp_preview", R"({"key":"  "})"),
            "error: chave do autenticador inválida (use a chave em texto ou o link otpauth://)");
}

}  // namespace
}  // namespace pallwyn::vault
