#include "vault/vault_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <regex>
#include <string>

#include "harness/temp_dir.hpp"
#include "i18n/translate.hpp"
#include "text/base64.hpp"

namespace pallwyn::vault {
namespace {

using test::read_file;
using test::TempDir;
using test::write_file;

constexpr std::string_view kPassword = "master password";

// The error without its " at line L column C" (checked once on its own below).
template <class T>
std::string outcome(const Result<T>& r) {
  if (r) return "ok";
  static const std::regex at(" at line [0-9]+ column [0-9]+");
  return std::regex_replace(debug_app_error(r.error()), at, "");
}

// A vault with small stored costs so that every open here is quick.
std::shared_ptr<UnlockedVault> small_vault(std::string_view password = kPassword) {
  auto v = std::make_shared<UnlockedVault>();
  v->kdf = {"argon2id", base64_encode(std::string_view("fixture-salt-16b")), 8, 1, 1};
  v->key = derive_vault_key(v->kdf, password).value();
  return v;
}

VaultItem full_item() {
  VaultItem it;
  it.id = "0d6f7f0e-8d57-4c43-9f0b-6a8c1d3e9b21";
  it.kind = "login";
  it.title = "Conta \"principal\" ção";
  it.username = "ana";
  it.url = "https://example.test/";
  it.folder = "Trabalho/Servidores";
  it.favorite = true;
  it.password = "p\u00e4ss\n\t\\\x01";
  it.notes = "linha 1\nlinha 2";
  it.totp = "JBSWY3DPEHPK3PXP";
  it.history = {{"older", 1700000100}, {"oldest", 1700000000}};
  it.created = 1690000000;
  it.updated = 1700000100;
  return it;
}

struct FileFixture : ::testing::Test {
  TempDir dir;
  std::filesystem::path path = dir / "vault.json";

  // Seals an arbitrary plaintext as a file of `version`, under the fixture's key.
  void write_sealed_payload(const UnlockedVault& v, std::string_view plaintext,
                            std::uint32_t version) {
    auto sealed = seal_payload(v.key, v.kdf, plaintext).value();
    write_file(path, vault_file_text(version, sealed));
  }
  Json file_json() { return Json::parse(read_file(path)); }
  void write_json(const Json& j) { write_file(path, j.dump(2)); }
};

TEST_F(FileFixture, NewVaultIsVersionOneWithEmptyMapIn16Lines) {
  auto v = small_vault();
  ASSERT_TRUE(save_vault(path, *v));
  const std::string text = read_file(path);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 15);
  EXPECT_NE(text.back(), '\n');
  const Json j = Json::parse(text);
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"format", "version", "sealed"}));
  EXPECT_EQ(j["format"], "vardane-vault");
  EXPECT_EQ(j["version"], 1);
  EXPECT_EQ(text, vault_file_text(1, read_sealed(json::Value(j["sealed"])).value()));
  auto plain = open_sealed(v->key, read_sealed(json::Value(j["sealed"])).value());
  EXPECT_EQ(plain.value(), "{}");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The file is written without a tree; it must stay exactly what the tree's dump(2) wrote.
TEST(VaultFileText, MatchesTheTreeDumpForPlainAndEscapedStrings) {
  for (const std::string odd : {"", "plain", "quote \" and \\ back", "tab\t nl\n \x01 \x7f",
                                "\xc3\xa9t\xc3\xa9 \xe2\x82\xac"}) {
    Sealed s;
    s.kdf = {"argon2id" + odd, "c2FsdA==" + odd, 65536, 3, 4};
    s.cipher = "aes-256-gcm" + odd;
    s.nonce = "bm9uY2U=" + odd;
    s.ciphertext = std::string(1000, 'Q') + "+/=" + odd;
    Json j = Json::object();
    j["format"] = kVaultFormat;
    j["version"] = 2;
    j["sealed"] = sealed_to_json(s);
    EXPECT_EQ(vault_file_text(2, s), j.dump(2)) << odd;
  }
}

TEST_F(FileFixture, PayloadVersionFollowsItemsAndFolders) {
  auto v = small_vault();
  v->secrets["c1"].password = "pw";
  ASSERT_TRUE(save_vault(path, *v));
  EXPECT_EQ(file_json()["version"], 1);
  auto plain = open_sealed(v->key, read_sealed(json::Value(file_json()["sealed"])).value()).value();
  EXPECT_EQ(plain, R"({"c1":{"password":"pw"}})");

  v->folders.push_back("A");
  ASSERT_TRUE(save_vault(path, *v));
  EXPECT_EQ(file_json()["version"], 2);
  plain = open_sealed(v->key, read_sealed(json::Value(file_json()["sealed"])).value()).value();
  EXPECT_EQ(plain, R"({"secrets":{"c1":{"password":"pw"}},"items":[],"folders":["A"]})");

  v->folders.clear();
  v->items.push_back(full_item());
  ASSERT_TRUE(save_vault(path, *v));
  EXPECT_EQ(file_json()["version"], 2);
}

TEST_F(FileFixture, EverythingSurvivesSaveAndOpen) {
  auto v = small_vault();
  v->secrets["conn-1"] = Secret{};
  v->secrets["conn-1"].password = "";  // present and empty
  v->secrets["conn-2"].private_key = "-----BEGIN OPENSSH PRIVATE KEY-----\nabc\n";
  v->secrets["conn-2"].certificate = "ssh-ed25519-cert-v01@openssh.com AAAA";
  v->secrets["conn-2"].passphrase = "frase \"com\" aspas";
  v->secrets["ai:provider"].password = "sk-\u2603";
  v->items = {full_item(), full_item()};
  v->items[1].id = "second";
  v->items[1].kind = "note";
  v->items[1].username.reset();
  v->items[1].history.clear();
  v->items[1].favorite = false;
  v->folders = {"Trabalho", "Pessoal/Bancos"};
  ASSERT_TRUE(save_vault(path, *v));

  auto back = read_vault_file(path, kPassword);
  ASSERT_TRUE(back) << outcome(back);
  EXPECT_EQ((*back)->secrets, v->secrets);
  EXPECT_EQ((*back)->items, v->items);
  EXPECT_EQ((*back)->folders, v->folders);
  EXPECT_EQ((*back)->kdf, v->kdf);
  EXPECT_TRUE(std::ranges::equal((*back)->key.bytes(), v->key.bytes()));
}

TEST_F(FileFixture, TwoSavesDifferOnlyInNonceAndCiphertext) {
  auto v = small_vault();
  v->secrets["x"].password = "y";
  ASSERT_TRUE(save_vault(path, *v));
  Json a = file_json();
  ASSERT_TRUE(save_vault(path, *v));
  Json b = file_json();
  EXPECT_NE(a["sealed"]["nonce"], b["sealed"]["nonce"]);
  EXPECT_NE(a["sealed"]["ciphertext"], b["sealed"]["ciphertext"]);
  for (Json* j : {&a, &b}) {
    (*j)["sealed"].erase("nonce");
    (*j)["sealed"].erase("ciphertext");
  }
  EXPECT_EQ(a, b);
}

TEST_F(FileFixture, TamperedFilesAreRefusedWithTheirOwnError) {
  auto v = small_vault();
  v->secrets["x"].password = "y";
  ASSERT_TRUE(save_vault(path, *v));
  const Json good = file_json();

  struct Case {
    const char* name;
    std::function<void(Json&)> change;
    std::string expected;
  };
  const auto flip_char = [](std::string s, std::size_t i) {
    s[i] = s[i] == 'A' ? 'B' : 'A';
    return s;
  };
  const Case cases[] = {
      {"untouched", [](Json&) {}, "ok"},
      {"export file", [](Json& j) { j["format"] = "vardane-export"; },
       R"(Msg("arquivo de cofre em formato desconhecido"))"},
      {"format case", [](Json& j) { j["format"] = "Vardane-vault"; },
       R"(Msg("arquivo de cofre em formato desconhecido"))"},
      {"version 3", [](Json& j) { j["version"] = 3; },
       R"(Msg("este cofre foi salvo por uma versão mais nova do Pallwyn; atualize o Pallwyn para abri-lo"))"},
      {"version max", [](Json& j) { j["version"] = 4294967295u; },
       R"(Msg("este cofre foi salvo por uma versão mais nova do Pallwyn; atualize o Pallwyn para abri-lo"))"},
      {"version 0", [](Json& j) { j["version"] = 0; }, "ok"},
      {"version float", [](Json& j) { j["version"] = 1.0; },
       R"(Json("invalid type: floating point `1.0`, expected u32"))"},
      {"version negative", [](Json& j) { j["version"] = -1; },
       R"(Json("invalid value: integer `-1`, expected u32"))"},
      {"version too big", [](Json& j) { j["version"] = 4294967296u; },
       R"(Json("invalid value: integer `4294967296`, expected u32"))"},
      {"version text", [](Json& j) { j["version"] = "1"; },
       R"(Json("invalid type: string "1", expected u32"))"},
      {"no format", [](Json& j) { j.erase("format"); }, R"(Json("missing field `format`"))"},
      {"no sealed", [](Json& j) { j.erase("sealed"); }, R"(Json("missing field `sealed`"))"},
      {"no kdf", [](Json& j) { j["sealed"].erase("kdf"); }, R"(Json("missing field `kdf`"))"},
      {"no pCost", [](Json& j) { j["sealed"]["kdf"].erase("pCost"); },
       R"(Json("missing field `pCost`"))"},
      {"cost exponent", [](Json& j) { j["sealed"]["kdf"]["tCost"] = 1e0; },
       R"(Json("invalid type: floating point `1.0`, expected u32"))"},
      {"unknown members",
       [](Json& j) {
         j["extra"] = {1, 2};
         j["sealed"]["kdf"]["x"] = nullptr;
       },
       "ok"},
      {"alg", [](Json& j) { j["sealed"]["kdf"]["alg"] = "scrypt"; },
       R"(Msg("KDF não suportada: scrypt"))"},
      {"salt changed",
       [&](Json& j) {
         j["sealed"]["kdf"]["salt"] = base64_encode(std::string_view("other-salt-16byt"));
       },
       "BadPassword"},
      {"salt broken", [](Json& j) { j["sealed"]["kdf"]["salt"] = "abc"; },
       R"(Msg("salt inválido"))"},
      {"mCost", [](Json& j) { j["sealed"]["kdf"]["mCost"] = 16; }, "BadPassword"},
      {"tCost", [](Json& j) { j["sealed"]["kdf"]["tCost"] = 2; }, "BadPassword"},
      {"pCost",
       [](Json& j) {
         j["sealed"]["kdf"]["pCost"] = 2;
         j["sealed"]["kdf"]["mCost"] = 16;
       },
       "BadPassword"},
      {"cipher", [](Json& j) { j["sealed"]["cipher"] = "aes-128-gcm"; },
       R"(Msg("cifra não suportada: aes-128-gcm"))"},
      {"nonce", [&](Json& j) { j["sealed"]["nonce"] = flip_char(j["sealed"]["nonce"], 3); },
       "BadPassword"},
      {"ciphertext",
       [&](Json& j) { j["sealed"]["ciphertext"] = flip_char(j["sealed"]["ciphertext"], 0); },
       "BadPassword"},
      {"tag",
       [&](Json& j) {
         std::string c = j["sealed"]["ciphertext"];
         j["sealed"]["ciphertext"] = flip_char(c, c.size() - 4);
       },
       "BadPassword"},
      {"sealed not object", [](Json& j) { j["sealed"] = "x"; },
       R"(Json("invalid type: string "x", expected struct Sealed"))"},
  };
  for (const auto& c : cases) {
    Json j = good;
    c.change(j);
    write_json(j);
    EXPECT_EQ(outcome(read_vault_file(path, kPassword)), c.expected) << c.name;
  }
  // A newer version is refused before any password is tried.
  Json newer = good;
  newer["version"] = 3;
  write_json(newer);
  EXPECT_EQ(
      outcome(read_vault_file(path, "wrong")),
      R"(Msg("este cofre foi salvo por uma versão mais nova do Pallwyn; atualize o Pallwyn para abri-lo"))");
  write_json(good);
  EXPECT_EQ(outcome(read_vault_file(path, "wrong")), "BadPassword");
}

TEST_F(FileFixture, TextLevelDamageIsAJsonError) {
  auto v = small_vault();
  ASSERT_TRUE(save_vault(path, *v));
  const std::string good = read_file(path);
  const std::string cases[] = {
      good + "x",
      good.substr(0, good.size() - 1),
      "",
      // A member given twice, even with the same value.
      R"({"format":"vardane-vault","format":"vardane-vault","version":1,"sealed":{}})",
  };
  for (const auto& text : cases) {
    write_file(path, text);
    auto r = read_vault_file(path, kPassword);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is<AppError::Json>()) << text << " -> " << debug_app_error(r.error());
  }
  write_file(path, good + " \n\t");
  EXPECT_EQ(outcome(read_vault_file(path, kPassword)), "ok");

  // Record errors name the place in the file: the end of the object that lacks the member.
  Json j = Json::parse(good);
  j["sealed"]["kdf"].erase("pCost");
  write_file(path, j.dump(2));
  auto r = read_vault_file(path, kPassword);
  ASSERT_FALSE(r);
  EXPECT_EQ(debug_app_error(r.error()), R"(Json("missing field `pCost` at line 10 column 5"))");
}

TEST_F(FileFixture, PayloadFormsOfEachVersion) {
  auto v = small_vault();
  struct Case {
    const char* name;
    std::uint32_t version;
    std::string plaintext;
    std::string expected;
    std::size_t secrets = 0, items = 0, folders = 0;
  };
  const std::string item = R"({"id":"i","kind":"login","title":"t","created":1,"updated":2})";
  const Case cases[] = {
      {"v0 bare map", 0, R"({"a":{"password":"x"}})", "ok", 1},
      {"v1 bare map", 1, R"({"a":{},"b":{"passphrase":null}})", "ok", 2},
      {"v1 positional secret", 1, R"({"a":["p",null,"k"]})", "ok", 1},
      {"v2 full", 2, (R"({"folders":["F"],"items":[)" + item + R"(],"secrets":{"a":{}}})"), "ok", 1,
       1, 1},
      {"v2 without folders", 2, R"({"secrets":{},"items":[]})", "ok"},
      {"v2 unknown member", 2, R"({"secrets":{},"items":[],"later":{"x":1}})", "ok"},
      {"v2 without items", 2, R"({"secrets":{},"folders":[]})", R"(Json("missing field `items`"))"},
      {"v2 without secrets", 2, R"({"items":[]})", R"(Json("missing field `secrets`"))"},
      {"repeated password", 1, R"({"a":{"password":"x","password":"x"}})",
       R"(Json("duplicate field `password`"))"},
      {"secret number", 1, R"({"a":{"password":5}})",
       R"(Json("invalid type: integer `5`, expected a string"))"},
      {"secret null entry", 1, R"({"a":null})",
       R"(Json("invalid type: null, expected struct Secret"))"},
      {"trailing value", 1, R"({} {})", "Json"},
      {"item without created", 2,
       R"({"secrets":{},"items":[{"id":"i","kind":"login","title":"t","updated":2}]})",
       R"(Json("missing field `created`"))"},
      {"item negative time", 2,
       R"({"secrets":{},"items":[{"id":"i","kind":"login","title":"t","created":-1,"updated":2}]})",
       R"(Json("invalid value: integer `-1`, expected u64"))"},
  };
  for (const auto& c : cases) {
    write_sealed_payload(*v, c.plaintext, c.version);
    auto r = read_vault_file(path, kPassword);
    std::string got = outcome(r);
    if (c.expected == "Json" && !r && r.error().is<AppError::Json>()) got = "Json";
    EXPECT_EQ(got, c.expected) << c.name;
    if (r) {
      EXPECT_EQ((*r)->secrets.size(), c.secrets) << c.name;
      EXPECT_EQ((*r)->items.size(), c.items) << c.name;
      EXPECT_EQ((*r)->folders.size(), c.folders) << c.name;
    }
  }
}

// "version" sits outside the seal. Relabelling a file with any other known version must be
// refused as damage, never read with members dropped (a later save would make that loss
// permanent); versions 0 and 1 share one form and open as each other.
TEST_F(FileFixture, RelabelledVersionIsRefusedForEveryPair) {
  struct Content {
    const char* name;
    std::function<void(UnlockedVault&)> fill;
  };
  const Content contents[] = {
      {"empty", [](UnlockedVault&) {}},
      {"secrets only", [](UnlockedVault& v) { v.secrets["c1"].password = "pw"; }},
      {"secrets and folders",
       [](UnlockedVault& v) {
         v.secrets["c1"].password = "pw";
         v.folders = {"Trabalho", "Casa"};
       }},
      {"secrets and items",
       [](UnlockedVault& v) {
         v.secrets["c1"].password = "pw";
         v.items = {full_item()};
       }},
      {"items and folders",
       [](UnlockedVault& v) {
         v.items = {full_item()};
         v.folders = {"Trabalho"};
       }},
  };
  for (const auto& c : contents) {
    auto v = small_vault();
    c.fill(*v);
    const std::uint32_t written = payload_version(*v);
    for (std::uint32_t label = 0; label <= kNewestVaultVersion; ++label) {
      SCOPED_TRACE(std::string(c.name) + ": written as " + std::to_string(written) + ", labelled " +
                   std::to_string(label));
      ASSERT_TRUE(save_vault(path, *v));
      Json j = file_json();
      j["version"] = label;
      write_json(j);
      auto r = read_vault_file(path, kPassword);
      const bool same_form = (label >= 2) == (written >= 2);
      if (!same_form) {
        EXPECT_EQ(outcome(r), "BadPassword");
        EXPECT_EQ(error_text(r.error()), tr("Senha incorreta ou arquivo corrompido"));
        continue;
      }
      ASSERT_TRUE(r) << outcome(r);
      EXPECT_EQ((*r)->secrets, v->secrets);
      EXPECT_EQ((*r)->items, v->items);
      EXPECT_EQ((*r)->folders, v->folders);
    }
  }
}

TEST_F(FileFixture, ItemStoredFormDefaultsAndOrder) {
  auto v = small_vault();
  const std::string minimal =
      R"({"secrets":{},"items":[{"updated":2,"created":1,"title":"t","kind":"note","id":"i","username":null}]})";
  write_sealed_payload(*v, minimal, 2);
  auto r = read_vault_file(path, kPassword);
  ASSERT_TRUE(r) << outcome(r);
  const VaultItem& it = (*r)->items.at(0);
  EXPECT_FALSE(it.favorite);
  EXPECT_TRUE(it.history.empty());
  EXPECT_FALSE(it.username);

  // Written back in declared order, absent texts left out, favorite always written.
  WipedBuffer::String out;
  CompactJsonWriter w(out);
  write_vault_item(w, it);
  EXPECT_EQ(std::string_view(out),
            R"({"id":"i","kind":"note","title":"t","favorite":false,"created":1,"updated":2})");
  out.clear();
  CompactJsonWriter w2(out);
  write_vault_item(w2, full_item());
  EXPECT_EQ(
      std::string_view(out),
      R"({"id":"0d6f7f0e-8d57-4c43-9f0b-6a8c1d3e9b21","kind":"login","title":"Conta \"principal\" ção",)"
      R"("username":"ana","url":"https://example.test/","folder":"Trabalho/Servidores","favorite":true,)"
      R"("password":"päss\n\t\\\u0001","notes":"linha 1\nlinha 2","totp":"JBSWY3DPEHPK3PXP",)"
      R"("history":[{"password":"older","changed":1700000100},{"password":"oldest","changed":1700000000}],)"
      R"("created":1690000000,"updated":1700000100})");
}

TEST_F(FileFixture, SlotOperationsLeaveStateAloneOnFailure) {
  VaultSlot slot;
  slot.path = path;
  // Locked: nothing is written.
  EXPECT_EQ(outcome(save_vault(slot)), "VaultLocked");
  EXPECT_FALSE(std::filesystem::exists(path));
  // Missing file: Io, still locked.
  auto missing = open_vault_file(slot, kPassword);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is<AppError::Io>());
  EXPECT_FALSE(slot.unlocked);

  auto v = small_vault();
  v->secrets["c"].password = "1";
  ASSERT_TRUE(save_vault(path, *v));
  ASSERT_TRUE(open_vault_file(slot, kPassword));
  ASSERT_TRUE(slot.unlocked);
  const auto before = slot.unlocked;
  slot.unlocked->secrets["c"].password = "changed in memory";

  // A wrong password keeps the unlocked content as it was.
  EXPECT_EQ(outcome(open_vault_file(slot, "wrong")), "BadPassword");
  EXPECT_EQ(slot.unlocked, before);
  EXPECT_EQ(slot.unlocked->secrets["c"].password, "changed in memory");
  // A right one replaces it with the file's.
  ASSERT_TRUE(open_vault_file(slot, kPassword));
  EXPECT_EQ(slot.unlocked->secrets["c"].password, "1");
}

TEST_F(FileFixture, TextThatCannotBeReadBackIsNeverWritten) {
  // Bad text alone, and bad text after much that was already sealed and written out.
  for (const std::size_t before_it : {std::size_t{0}, std::size_t{2000}}) {
    auto v = small_vault();
    v->secrets["c"].password = "ok";
    ASSERT_TRUE(save_vault(path, *v));
    const std::string before = read_file(path);
    for (std::size_t i = 0; i < before_it; ++i) v->items.push_back(full_item());
    v->items.emplace_back(full_item()).notes = std::string("\xff\xfe");
    auto r = save_vault(path, *v);
    ASSERT_FALSE(r) << before_it;
    EXPECT_TRUE(r.error().is<AppError::Json>());
    EXPECT_EQ(read_file(path), before);
    // No unfinished sibling is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
  }
}

TEST_F(FileFixture, LargeVaultsKeepTheLayoutAndThePayload) {
  // Sizes around and across the pieces a save is made in, each leaving another remainder of
  // base64 groups between pieces.
  for (const std::size_t count : {1, 40, 41, 42, 300, 1000}) {
    auto v = small_vault();
    for (std::size_t i = 0; i < count; ++i) {
      v->secrets["conn-" + std::to_string(i)].password = std::string(i % 97, 'p');
      v->items.push_back(full_item());
      v->items.back().id = "item-" + std::to_string(i);
    }
    ASSERT_TRUE(save_vault(path, *v)) << count;
    const std::string text = read_file(path);
    const Json j = Json::parse(text);
    const Sealed sealed = read_sealed(json::Value(j["sealed"])).value();
    EXPECT_EQ(text, vault_file_text(2, sealed)) << count;
    EXPECT_EQ(open_sealed(v->key, sealed).value(), write_payload(*v, 2).value()) << count;
    auto rendered = render_vault_file(*v);
    ASSERT_TRUE(rendered) << count;
    EXPECT_EQ(rendered->size(), text.size()) << count;
    auto back = read_vault_file(path, kPassword);
    ASSERT_TRUE(back) << outcome(back);
    EXPECT_EQ((*back)->items, v->items) << count;
    EXPECT_EQ((*back)->secrets, v->secrets) << count;
  }
}

}  // namespace
}  // namespace pallwyn::vault
