// Export files written and read back through the commands, as the page calls them.
#include <gtest/gtest.h>

#include <regex>

#include "harness/temp_dir.hpp"
#include "json/strict_reader.hpp"
#include "project_env.hpp"
#include "projects/export_file.hpp"
#include "projects/import_file.hpp"
#include "projects/walk.hpp"

namespace pallwyn::projects::test {
namespace {

using pallwyn::test::read_file;
using pallwyn::test::write_file;
namespace fs = std::filesystem;

constexpr std::string_view kKey =
    "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAA\n"
    "-----END OPENSSH PRIVATE KEY-----\n";

// One project the way the page stores it: a folder with a key-authenticated connection that
// jumps through a second one, a tunnel over the first and a tunnel folder; numbers of every
// kind the page may keep.
Json sample_project(const fs::path& key_path, const std::string& suffix = "") {
  return Json::parse(R"({
    "id": "p1)" + suffix +
                     R"(", "name": "Produção", "version": 3,
    "nodes": [
      {"kind": "folder", "id": "f1", "name": "web", "children": [
        {"kind": "connection", "id": "c1", "name": "app", "protocol": "ssh",
         "jumpHostId": "c2",
         "ssh": {"host": "10.0.0.1", "port": 22,
                 "auth": {"method": "privateKey", "keyPath": ")" +
                     key_path.string() + R"("}}}
      ]},
      {"kind": "connection", "id": "c2", "name": "bastion", "protocol": "ssh",
       "ssh": {"host": "10.0.0.2", "auth": {"method": "password"}}}
    ],
    "tunnels": [{"id": "t1", "sshConnectionId": "c1", "folderId": "tf1", "bindPort": 8080}],
    "tunnelFolders": [{"id": "tf1", "parentId": null}],
    "ratio": 0.1, "big": 18446744073709551615, "negative": -42, "e": 1e300
  })");
}

Json read_json(const fs::path& p) { return json::parse_strict(read_file(p)).value(); }

// The new id of each connection, looked up by name, so the test can follow references.
std::map<std::string, std::string> ids_by_name(const Json& project) {
  std::map<std::string, std::string> out;
  std::function<void(const Json&)> walk = [&](const Json& v) {
    if (v.is_array()) {
      for (const auto& e : v) walk(e);
    } else if (v.is_object()) {
      if (v.contains("name") && v.contains("id")) out[v["name"].get<std::string>()] = v["id"];
      for (const auto& m : v.items()) walk(m.value());
    }
  };
  walk(project);
  return out;
}

TEST(ProjectExport, PlainFileRoundTripKeepsEveryMemberAndRenewsIds) {
  ProjectEnv env;  // vault locked: a plain export and import never need it
  const Json projects = Json::array({sample_project("/nowhere/id_ed25519")});
  const auto path = env.file("out.pallwyn");
  ASSERT_EQ(resolved(env.export_to(path, projects, "", true)), Json(nullptr));

  const std::string text = read_file(path);
  EXPECT_NE(text.back(), '\n');
  const Json file = read_json(path);
  std::vector<std::string> keys;
  for (const auto& m : file.items()) keys.push_back(m.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"format", "version", "appVersion", "createdAt",
                                            "encrypted", "payload"}));
  EXPECT_EQ(file["format"], "vardane-export");
  EXPECT_EQ(file["version"], 1);
  EXPECT_EQ(file["appVersion"], "0.16.0");
  EXPECT_GT(file["createdAt"].get<std::uint64_t>(), 1700000000u);
  EXPECT_EQ(file["encrypted"], false);
  EXPECT_EQ(file["payload"].size(), 1u) << "no secrets member in a plain file";
  EXPECT_EQ(file["payload"]["projects"].dump(), projects.dump()) << "order and numbers kept";
  EXPECT_EQ(text, file.dump(2));

  EXPECT_EQ(resolved(env.call("import_peek", {{"path", path.string()}})),
            Json::parse(R"({"encrypted": false, "projectCount": 1, "appVersion": "0.16.0"})"));
  const Json got = resolved(env.import_from(path, "ignored for a plain file"));
  ASSERT_TRUE(got.contains("projects")) << got.dump();
  EXPECT_EQ(got["secretsImported"], 0);
  const Json& project = got["projects"][0];
  auto ids = ids_by_name(project);
  const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  for (const auto& [name, id] : ids) EXPECT_TRUE(std::regex_match(id, uuid)) << name << " " << id;
  EXPECT_TRUE(std::regex_match(project["id"].get<std::string>(), uuid));
  const Json& app = project["nodes"][0]["children"][0];
  EXPECT_EQ(app["jumpHostId"], ids["bastion"]);
  EXPECT_EQ(project["tunnels"][0]["sshConnectionId"], ids["app"]);
  EXPECT_EQ(project["tunnels"][0]["folderId"], project["tunnelFolders"][0]["id"]);
  EXPECT_NE(project["tunnelFolders"][0]["id"], "tf1");
  // Everything but the identifiers comes back as it was written.
  EXPECT_EQ(project["ratio"].dump(), "0.1");
  EXPECT_EQ(project["big"].dump(), "18446744073709551615");
  EXPECT_EQ(project["e"].dump(), "1e+300");
  EXPECT_FALSE(fs::exists(env.slot().path)) << "the vault file is never written";

  // A second import gives a second, independent copy.
  const Json again = resolved(env.import_from(path));
  EXPECT_NE(again["projects"][0]["id"], project["id"]);
}

TEST(ProjectExport, SealedRoundTripCarriesStoredSecretsAndKeyFiles) {
  ProjectEnv from;
  const auto key = from.file("id_ed25519");
  write_file(key, std::string(kKey));
  write_file(fs::path(key.string() + "-cert.pub"), "ssh-ed25519-cert-v01@openssh.com AAAA\n");
  from.unlock({{"c1", secret_with("senha do app")},
               {"c2", secret_with("bastião")},
               {"elsewhere", secret_with("not exported")}});
  const Json projects = Json::array({sample_project(key)});
  const auto path = from.file("sealed.pallwyn");
  ASSERT_EQ(resolved(from.export_to(path, projects, "arquivo", true)), Json(nullptr));
  EXPECT_EQ(from.secrets().size(), 3u) << "the export changes nothing in the vault";

  const Json file = read_json(path);
  EXPECT_EQ(file["encrypted"], true);
  EXPECT_FALSE(file.contains("payload"));
  EXPECT_EQ(file["sealed"]["cipher"], "aes-256-gcm");
  EXPECT_EQ(file["sealed"]["kdf"]["mCost"], 65536);
  EXPECT_EQ(read_file(path).find("senha do app"), std::string::npos);
  EXPECT_EQ(resolved(from.call("import_peek", {{"path", path.string()}})),
            Json::parse(R"({"encrypted": true, "projectCount": null, "appVersion": "0.16.0"})"));

  ProjectEnv to;
  EXPECT_EQ(rejection(to.import_from(path)), "este arquivo exige senha");
  EXPECT_EQ(rejection(to.import_from(path, "errada")), "Senha incorreta ou arquivo corrompido");
  EXPECT_EQ(rejection(to.import_from(path, "arquivo")), "O cofre está bloqueado");
  to.unlock({{"kept", secret_with("mine")}});
  const Json got = resolved(to.import_from(path, "arquivo"));
  ASSERT_TRUE(got.contains("projects")) << got.dump();
  EXPECT_EQ(got["secretsImported"], 2);
  auto ids = ids_by_name(got["projects"][0]);
  ASSERT_EQ(to.secrets().size(), 3u);
  const auto& app = to.secrets().at(ids["app"]);
  EXPECT_EQ(app.password, "senha do app");
  EXPECT_EQ(app.private_key, std::string(kKey));
  EXPECT_EQ(app.certificate, "ssh-ed25519-cert-v01@openssh.com AAAA\n");
  EXPECT_EQ(to.secrets().at(ids["bastion"]).password, "bastião");
  EXPECT_EQ(to.secrets().at("kept").password, "mine");

  // The vault file holds the same map.
  auto opened = vault::read_vault_file(to.slot().path, "mestra");
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ((*opened)->secrets, to.secrets());

  // Same projects, same password: new salt and nonce each time.
  const auto second = from.file("sealed-2.pallwyn");
  ASSERT_EQ(resolved(from.export_to(second, projects, "arquivo", false)), Json(nullptr));
  const Json other = read_json(second);
  EXPECT_NE(other["sealed"]["kdf"]["salt"], file["sealed"]["kdf"]["salt"]);
  EXPECT_NE(other["sealed"]["nonce"], file["sealed"]["nonce"]);
}

// Which secrets travel, by the rules for stored keys, missing files and repeated ids. Small
// payload checks go through the export's own pieces so no key derivation is needed.
TEST(ProjectExport, KeyFileCases) {
  pallwyn::test::TempDir dir;
  const auto key = dir / "key";
  write_file(key, std::string(kKey));
  const auto missing = dir / "missing";
  VaultSlot slot;
  slot.unlocked = std::make_shared<vault::UnlockedVault>();
  auto connection = [](std::string id, const fs::path& path) {
    return Json{{"kind", "connection"},
                {"id", std::move(id)},
                {"ssh", {{"auth", {{"method", "privateKey"}, {"keyPath", path.string()}}}}}};
  };

  // A key already in the vault: the file is not read, so a missing one does not matter.
  slot.unlocked->secrets = {{"stored", secret_with("pw", "vault key")}};
  auto got = gather_export_secrets(slot, Json::array({connection("stored", missing)}), true);
  ASSERT_TRUE(got.has_value()) << display_app_error(got.error());
  EXPECT_EQ(got->at("stored").private_key, "vault key");

  // A missing file fails the whole export with the reader's text.
  got = gather_export_secrets(slot, Json::array({connection("other", missing)}), true);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(display_app_error(got.error()).rfind("não foi possível ler " + missing.string(), 0), 0u)
      << display_app_error(got.error());

  // The same id twice (two projects): one entry, its files read once (the second reference
  // points at a missing file and is never looked at).
  const Json twice = Json::array(
      {Json::array({connection("dup", key)}), Json::array({connection("dup", missing)})});
  got = gather_export_secrets(slot, twice, true);
  ASSERT_TRUE(got.has_value()) << display_app_error(got.error());
  EXPECT_EQ(got->size(), 1u);
  EXPECT_EQ(got->at("dup").private_key, std::string(kKey));
  EXPECT_FALSE(got->at("dup").certificate);

  // Without key files, only stored secrets, and none for unknown ids.
  got = gather_export_secrets(slot, twice, false);
  ASSERT_TRUE(got.has_value());
  EXPECT_TRUE(got->empty());

  // Nested connections are found; numeric or absent ids are not.
  Json nested = connection("outer", missing);
  nested["extra"] = Json::array({connection("inner", key)});
  nested["extra"].push_back(Json{{"kind", "connection"}, {"id", 7}});
  EXPECT_EQ(collect_connection_ids(Json::array({nested})),
            (std::vector<std::string>{"outer", "inner"}));
  EXPECT_EQ(collect_key_files(Json::array({nested})).size(), 2u);

  // The plaintext: "projects" first, "secrets" only when there are some.
  EXPECT_EQ(export_payload_text(Json::array(), {}).value(), R"({"projects":[]})");
  vault::SecretsMap one = {{"c", secret_with("p\"w")}};
  EXPECT_EQ(export_payload_text(Json::array({1}), one).value(),
            R"({"projects":[1],"secrets":{"c":{"password":"p\"w"}}})");
}

TEST(ProjectExport, LockedVaultAndFailurePaths) {
  ProjectEnv env;
  const Json projects = Json::array({sample_project("/nowhere")});
  const auto path = env.file("x.pallwyn");

  // A password needs the vault, even when nothing would travel.
  EXPECT_EQ(rejection(env.export_to(path, Json::array(), "senha")), "O cofre está bloqueado");
  EXPECT_FALSE(fs::exists(path));

  // A key file that cannot be read: nothing written, old content kept.
  write_file(path, "old");
  env.unlock();
  EXPECT_EQ(rejection(env.export_to(path, projects, "senha", true))
                .rfind("não foi possível ler /nowhere", 0),
            0u);
  EXPECT_EQ(read_file(path), "old");

  // A folder that does not exist.
  EXPECT_EQ(rejection(env.export_to(env.file("none/x"), projects)).rfind("Erro de E/S: ", 0), 0u);

  // Arguments the page got wrong.
  EXPECT_EQ(rejection(env.call("export_projects", {{"path", "x"}})),
            "invalid args `projects` for command `export_projects`: command export_projects "
            "missing required key projects");
}

// A plain file a person (or another program) wrote with secrets in it: they are imported like
// those of a sealed file, and only for ids that belong to imported objects.
TEST(ProjectImport, PlainFileWithSecretsNeedsTheVaultAndDropsStrangers) {
  ProjectEnv env;
  const auto path = env.file("hand.pallwyn");
  write_file(path, R"({"format": "vardane-export", "version": 0, "encrypted": false,
    "payload": {"projects": [{"id": "p", "nodes": [{"kind": "connection", "id": "c"}]}],
                "secrets": {"c": {"password": "a"}, "gone": {"password": "b"}, "p": {}}}})");
  EXPECT_EQ(rejection(env.import_from(path)), "O cofre está bloqueado");
  EXPECT_FALSE(fs::exists(env.slot().path));

  env.unlock();
  const Json got = resolved(env.import_from(path));
  EXPECT_EQ(got["secretsImported"], 2) << "the empty secret counts, the stranger does not";
  const std::string c = got["projects"][0]["nodes"][0]["id"];
  ASSERT_EQ(env.secrets().size(), 1u) << "the empty secret is not stored";
  EXPECT_EQ(env.secrets().at(c).password, "a");
  EXPECT_TRUE(fs::exists(env.slot().path));

  // Locked again, a file whose secrets belong to nothing imported needs no vault.
  env.slot().unlocked.reset();
  write_file(path, R"({"format": "vardane-export", "version": 1, "encrypted": false,
    "payload": {"projects": [], "secrets": {"x": {"password": "y"}}}})");
  EXPECT_EQ(resolved(env.import_from(path)),
            Json::parse(R"({"projects": [], "secretsImported": 0})"));
}

// A vault save that fails takes the imported secrets back out of memory: the page never gets
// those projects, so a later save must not write secrets under their ids.
TEST(ProjectImport, FailedVaultSaveRollsTheSecretsBack) {
  ProjectEnv env;
  const auto path = env.file("hand.pallwyn");
  write_file(path, R"({"format": "vardane-export", "version": 1, "encrypted": false,
    "payload": {"projects": [{"kind": "connection", "id": "c"}],
                "secrets": {"c": {"password": "a"}}}})");
  env.unlock({{"kept", secret_with("mine")}});
  const auto before = env.secrets();
  env.slot().path = env.file("no-such-folder/vault.json");
  EXPECT_EQ(rejection(env.import_from(path)).rfind("Erro de E/S: ", 0), 0u);
  EXPECT_EQ(env.secrets(), before);

  // An entry the import replaced comes back with its old value.
  vault::SecretsMap replace = {{"kept", secret_with("theirs")}, {"new", secret_with("n")}};
  EXPECT_FALSE(store_imported_secrets(env.slot(), replace).has_value());
  EXPECT_EQ(env.secrets(), before);
}

// What the reader refuses, by both commands alike; the text after the variant name.
TEST(ProjectImport, FileShapesTable) {
  ProjectEnv env;
  env.unlock();
  struct Case {
    std::string text;
    std::string expected;  // peek's rejection, "ok" when it answers
  };
  const std::string payload = R"("payload": {"projects": []})";
  const std::vector<Case> cases = {
      {R"({"format": "vardane-export", "version": 1, "encrypted": false, )" + payload + "}", "ok"},
      {R"({"format": "vardane-export", "version": 0, "encrypted": false, )" + payload + "}", "ok"},
      {R"({"format": "Vardane-export", "version": 1, "encrypted": false})",
       "não é um arquivo de exportação do Pallwyn"},
      {R"({"format": "vardane-export ", "version": 1, "encrypted": false})",
       "não é um arquivo de exportação do Pallwyn"},
      {R"({"format": "vardane-export", "version": 2, "encrypted": false})",
       "arquivo na versão 2 — atualize o Pallwyn para importá-lo"},
      {R"({"format": "vardane-export", "version": 4294967295, "encrypted": false})",
       "arquivo na versão 4294967295 — atualize o Pallwyn para importá-lo"},
      {R"({"format": "vardane-export", "version": 4294967296, "encrypted": false})",
       "JSON inválido: invalid value: integer `4294967296`, expected u32"},
      {R"({"format": "vardane-export", "version": 1.0, "encrypted": false})",
       "JSON inválido: invalid type: floating point `1.0`, expected u32"},
      {R"({"format": "vardane-export", "version": -1, "encrypted": false})",
       "JSON inválido: invalid value: integer `-1`, expected u32"},
      {R"({"format": "vardane-export", "version": 1})", "JSON inválido: missing field `encrypted`"},
      {R"({"format": "vardane-export", "version": 1, "version": 1, "encrypted": false})",
       "JSON inválido: duplicate field `version`"},
      {R"({"format": "vardane-export", "version": 1, "encrypted": false} {})",
       "JSON inválido: trailing characters"},
      {R"({"format": "vardane-export", "version": 1, "encrypted": false, "createdAt": 1e3})",
       "JSON inválido: invalid type: floating point `1000.0`, expected u64"},
      {R"({"format": "vardane-export", "version": 1, "encrypted": false,
          "payload": {"projects": [{"a": 1, "a": 2}]}})",
       "JSON inválido: duplicate key \"a\""},
      {R"({"format": "vardane-export", "version": 1, "encrypted": true, "payload": null,
          "sealed": null, "extra": [1]})",
       "ok"},
  };
  const auto path = env.file("case.pallwyn");
  for (const auto& c : cases) {
    write_file(path, c.text);
    const Answer peek = env.call("import_peek", {{"path", path.string()}});
    std::string got = std::holds_alternative<Json>(peek) ? "ok" : rejection(peek);
    got = std::regex_replace(got, std::regex(" at line [0-9]+ column [0-9]+"), "");
    if (got.rfind("JSON inválido: trailing", 0) == 0) got = "JSON inválido: trailing characters";
    EXPECT_EQ(got, c.expected) << c.text;
    if (c.expected != "ok") {
      std::string imported = std::regex_replace(rejection(env.import_from(path)),
                                                std::regex(" at line [0-9]+ column [0-9]+"), "");
      if (imported.rfind("JSON inválido: trailing", 0) == 0) {
        imported = "JSON inválido: trailing characters";
      }
      EXPECT_EQ(imported, c.expected) << c.text;
    }
  }

  // Content checks that only the import makes.
  write_file(path, R"({"format": "vardane-export", "version": 1, "encrypted": false})");
  EXPECT_EQ(rejection(env.import_from(path)), "arquivo sem conteúdo");
  write_file(path,
             R"({"format": "vardane-export", "version": 1, "encrypted": true,)" + payload + "}");
  EXPECT_EQ(rejection(env.import_from(path, "x")), "arquivo criptografado sem conteúdo");
  EXPECT_EQ(rejection(env.call("import_peek", {{"path", env.file("absent").string()}}))
                .rfind("Erro de E/S: ", 0),
            0u);
}

}  // namespace
}  // namespace pallwyn::projects::test
