#include "vault/folders.hpp"

#include <gtest/gtest.h>

#include "commands/vault.hpp"
#include "commands/vault_items.hpp"
#include "vault_env.hpp"

namespace pallwyn::vault {
namespace {

using Folders = std::vector<std::string>;

TEST(FolderPaths, NormalFormAndPrefixRules) {
  const std::pair<const char*, std::optional<std::string>> normal[] = {
      {" A / B\\C//D ", "A/B/C/D"}, {"Clientes/Acme", "Clientes/Acme"},
      {"a\u00a0/\u2003b", "a/b"},   {"A B/ C D ", "A B/C D"},
      {"", std::nullopt},           {" / \\ // ", std::nullopt},
  };
  for (const auto& [in, out] : normal) EXPECT_EQ(normalize_folder_path(in), out) << in;

  EXPECT_TRUE(folder_is_under("A", "A"));
  EXPECT_TRUE(folder_is_under("A/B", "A"));
  EXPECT_FALSE(folder_is_under("AB", "A"));
  EXPECT_FALSE(folder_is_under("A", "A/B"));
  EXPECT_FALSE(folder_is_under("a/B", "A"));

  EXPECT_EQ(rewrite_folder_prefix("A/C", "A", "B"), "B/C");
  EXPECT_EQ(rewrite_folder_prefix("A", "A", "B"), "B");
  EXPECT_EQ(rewrite_folder_prefix("A/C", "A", ""), "C");
  EXPECT_EQ(rewrite_folder_prefix("A", "A", ""), std::nullopt);
  EXPECT_EQ(rewrite_folder_prefix("X/A", "A", "B"), std::nullopt);
}

UnlockedVault vault_with(Folders folders, std::vector<std::optional<std::string>> item_folders) {
  UnlockedVault v;
  v.folders = std::move(folders);
  int n = 0;
  for (auto& f : item_folders) {
    VaultItem item;
    item.id = "i" + std::to_string(n++);
    item.folder = std::move(f);
    v.items.push_back(std::move(item));
  }
  return v;
}

std::vector<std::optional<std::string>> item_folders(const UnlockedVault& v) {
  std::vector<std::optional<std::string>> out;
  for (const auto& i : v.items) out.push_back(i.folder);
  return out;
}

TEST(FolderPaths, ListingAddsItemFoldersAndAncestorsSortedByBytes) {
  EXPECT_EQ(list_folders(vault_with({"A/B"}, {})), (Folders{"A", "A/B"}));
  EXPECT_EQ(list_folders(vault_with({}, {"X/B", std::nullopt})), (Folders{"X", "X/B"}));
  EXPECT_EQ(list_folders(vault_with({"b", "AB", "A/B", "B"}, {"A"})),
            (Folders{"A", "A/B", "AB", "B", "b"}));
  EXPECT_EQ(list_folders(vault_with({}, {})), Folders{});
}

TEST(FolderPaths, RenameCarriesSubfoldersAndItemsAndMerges) {
  struct Case {
    Folders folders;
    std::vector<std::optional<std::string>> items;
    const char* from;
    const char* to;
    Folders folders_after;
    std::vector<std::optional<std::string>> items_after;
  };
  const Case cases[] = {
      {{"A", "A/C", "AB"},
       {"A/C", "AB", std::nullopt},
       "A",
       "B",
       {"AB", "B", "B/C"},
       {"B/C", "AB", std::nullopt}},
      {{"A", "B"}, {"A"}, "A", "B", {"B"}, {"B"}},                       // onto an existing folder
      {{"A/B", "C"}, {"A/B/x"}, "A/B", "C/B", {"C", "C/B"}, {"C/B/x"}},  // another parent
      {{"Z", "A"}, {}, "Q", "R", {"A", "Z"}, {}},  // unknown: sorted, no change
      {{"A"}, {"A"}, "A", "A", {"A"}, {"A"}},
  };
  for (const auto& c : cases) {
    auto v = vault_with(c.folders, c.items);
    rename_folder(v, c.from, c.to);
    EXPECT_EQ(v.folders, c.folders_after) << c.from << " -> " << c.to;
    EXPECT_EQ(item_folders(v), c.items_after) << c.from << " -> " << c.to;
  }
}

TEST(FolderPaths, DeleteMovesEverythingUpOneLevel) {
  struct Case {
    Folders folders;
    std::vector<std::optional<std::string>> items;
    const char* path;
    Folders folders_after;
    std::vector<std::optional<std::string>> items_after;
  };
  const Case cases[] = {
      {{"A", "A/C", "AB"}, {"A", "A/C", "AB"}, "A", {"AB", "C"}, {std::nullopt, "C", "AB"}},
      {{"A/B", "A/B/C", "A"}, {"A/B", "A/B/C/D"}, "A/B", {"A", "A/C"}, {"A", "A/C/D"}},
      {{"C", "A", "A/C"}, {}, "A", {"C"}, {}},  // a sub-folder moving up merges
      {{"B", "A"}, {"X"}, "Q", {"A", "B"}, {"X"}},
  };
  for (const auto& c : cases) {
    auto v = vault_with(c.folders, c.items);
    delete_folder(v, c.path);
    EXPECT_EQ(v.folders, c.folders_after) << c.path;
    EXPECT_EQ(item_folders(v), c.items_after) << c.path;
  }
}

std::string call(test::VaultEnv& env, std::string_view name, const std::string& args) {
  for (auto list : {vault_commands(), vault_item_commands()}) {
    for (const Command& c : list) {
      if (c.name != name) continue;
      auto r =
          env.run(c.run_task(env.app(), Args(std::string(name), Json::parse(args), env.app())));
      return r ? r->dump() : "error: " + error_text(r.error());
    }
  }
  ADD_FAILURE() << "no command " << name;
  return {};
}

TEST(FolderCommands, CheckTheirArgumentsThenChangeAndWriteTheVault) {
  test::VaultEnv env;
  const VaultKey key = env.write_small_vault("password");
  struct Step {
    const char* name;
    const char* args;
    const char* answer;
  };
  const Step locked[] = {
      {"vault_folders_list", "{}", "error: O cofre está bloqueado"},
      {"vault_folder_create", R"({"path":" / "})", "error: dê um nome à pasta"},
      {"vault_folder_create", R"({"path":"A"})", "error: O cofre está bloqueado"},
      {"vault_folder_rename", R"({"from":"","to":"B"})", "error: pasta não encontrada"},
      {"vault_folder_rename", R"({"from":"A","to":"//"})", "error: dê um nome à pasta"},
      {"vault_folder_rename", R"({"from":"A","to":"A/B"})",
       "error: não dá para mover a pasta para dentro dela mesma"},
      {"vault_folder_rename", R"({"from":"A","to":"B"})", "error: O cofre está bloqueado"},
      {"vault_folder_delete", R"({"path":" "})", "error: pasta não encontrada"},
      {"vault_folder_delete", R"({"path":"A"})", "error: O cofre está bloqueado"},
  };
  for (const auto& s : locked) EXPECT_EQ(call(env, s.name, s.args), s.answer) << s.args;

  ASSERT_EQ(call(env, "vault_unlock", R"({"password":"password"})"), "null");
  const Step script[] = {
      {"vault_folders_list", "{}", "[]"},
      {"vault_folder_create", R"({"path":" Clientes \\ Acme "})", "\"Clientes/Acme\""},
      {"vault_folders_list", "{}", R"(["Clientes","Clientes/Acme"])"},
      {"vault_folder_create", R"({"path":"Clientes/Acme"})", "\"Clientes/Acme\""},
      {"vault_folder_rename", R"({"from":"Clientes","to":"Clientes"})", "\"Clientes\""},
      {"vault_folder_rename", R"({"from":"Clientes","to":" Antigos/Clientes "})",
       "\"Antigos/Clientes\""},
      {"vault_folders_list", "{}", R"(["Antigos","Antigos/Clientes","Antigos/Clientes/Acme"])"},
      {"vault_folder_delete", R"({"path":"Antigos"})", "null"},
      {"vault_folders_list", "{}", R"(["Clientes","Clientes/Acme"])"},
  };
  for (const auto& s : script) EXPECT_EQ(call(env, s.name, s.args), s.answer) << s.args;
  auto payload = env.open_with_key(key);
  ASSERT_TRUE(payload);
  EXPECT_EQ(payload->folders, (Folders{"Clientes/Acme"}));
}

TEST(FolderCommands, CreatingAnExistingFolderLeavesTheFileAlone) {
  test::VaultEnv env;
  env.write_small_vault("password");
  ASSERT_EQ(call(env, "vault_unlock", R"({"password":"password"})"), "null");
  ASSERT_EQ(call(env, "vault_folder_create", R"({"path":"A"})"), "\"A\"");
  const std::string before = pallwyn::test::read_file(env.path());
  ASSERT_EQ(call(env, "vault_folder_create", R"({"path":" A "})"), "\"A\"");
  // Every save seals under a fresh nonce, so equal text means no save.
  EXPECT_EQ(pallwyn::test::read_file(env.path()), before);
  ASSERT_EQ(call(env, "vault_folder_delete", R"({"path":"unknown"})"), "null");
  EXPECT_NE(pallwyn::test::read_file(env.path()), before);
}

}  // namespace
}  // namespace pallwyn::vault
