// Connections through the real window: a project, a folder and an SSH connection with a
// password made in the page's dialogs; after a restart the tree shows them, the password is
// in the vault and nowhere in "workspace.json".
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "harness/page.hpp"
#include "harness/temp_dir.hpp"

namespace pallwyn::test {
namespace {

constexpr const char* kConnectionPassword = "s3cret-Pa55-for-e2e";

// Waits (generously) until the file satisfies `test`.
bool file_becomes(const std::filesystem::path& p,
                  const std::function<bool(const std::string&)>& test) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < until) {
    if (std::filesystem::exists(p) && test(read_file(p))) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return false;
}

TEST(ConnectionsEndToEnd, ProjectFolderAndSshConnectionSurviveARestartWithThePasswordInTheVault) {
  TempDir data;
  const auto app_dir = data.path() / "com.pallwyn.app";
  const auto workspace_file = app_dir / "workspace.json";
  std::string connection_id;
  {
    Page page(data.path());
    ASSERT_TRUE(page.error().empty()) << page.error();
    ASSERT_DONE(page.pass_lock_screen());

    // A project.
    ASSERT_DONE(page.click("#new-project"));
    ASSERT_DONE(page.type("#project-name", "Produção"));
    ASSERT_DONE(page.click("#project-save"));
    ASSERT_DONE(page.wait_for("[data-project-row] [data-action='new-folder']"));

    // A folder in it.
    ASSERT_DONE(page.click_main("[data-project-row] [data-action='new-folder']"));
    ASSERT_DONE(page.type("#project-name", "web servers"));
    ASSERT_DONE(page.click("#project-save"));
    ASSERT_DONE(page.wait_for("[data-kind='folder']"));

    // An SSH connection inside the folder, from the folder's menu (its first entry).
    ASSERT_DONE(page.driver().execute(R"(
      const row = document.querySelector("[data-kind='folder']");
      const r = row.getBoundingClientRect();
      row.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true,
        clientX: r.left + 10, clientY: r.top + 5 }));
      return true;)"));
    ASSERT_DONE(page.click(".menu .menu-item"));
    ASSERT_DONE(page.type("#connection-host", "10.20.30.40"));
    ASSERT_DONE(page.type("#connection-user", "deploy"));
    ASSERT_DONE(page.type("#connection-name", "web-01"));
    ASSERT_DONE(page.click("[data-tab='auth']"));
    ASSERT_DONE(page.type("#connection-password", kConnectionPassword));
    page.save_screenshot("connection_editor.png");
    ASSERT_DONE(page.click("#connection-save"));
    ASSERT_DONE(page.wait_for("[data-kind='connection']"));
    auto id = page.driver().execute(
        "return document.querySelector(\"[data-kind='connection']\").dataset.nodeId");
    ASSERT_TRUE(id.has_value()) << id.error();
    ASSERT_TRUE(id->is_string()) << id->dump();
    connection_id = id->get<std::string>();

    // The password went to the vault.
    auto status = page.invoke("secret_status", Json{{"ids", Json::array({connection_id})}});
    ASSERT_TRUE(status.has_value()) << status.error();
    EXPECT_EQ((*status)["ok"][connection_id]["hasPassword"], true) << status->dump();

    ASSERT_TRUE(file_becomes(workspace_file, [&](const std::string& text) {
      return text.find(connection_id) != std::string::npos;
    })) << "the connection never reached workspace.json";

    page.save_screenshot("connections_tree.png");
  }  // the program ends with its driver

  const std::string stored = read_file(workspace_file);
  EXPECT_EQ(stored.find(kConnectionPassword), std::string::npos)
      << "the password leaked into workspace.json";
  EXPECT_NE(stored.find("\"web servers\""), std::string::npos);
  EXPECT_NE(stored.find("\"10.20.30.40\""), std::string::npos);
  ASSERT_TRUE(std::filesystem::exists(app_dir / "vault.json"));
  EXPECT_EQ(read_file(app_dir / "vault.json").find(kConnectionPassword), std::string::npos);

  // After a restart the tree shows the connection again.
  Page again(data.path());
  ASSERT_TRUE(again.error().empty()) << again.error();
  ASSERT_DONE(again.pass_lock_screen({.create = false}));
  ASSERT_DONE(
      again.wait("return [...document.querySelectorAll('.tree-name')].some((e) => e.textContent "
                 "=== 'web-01')"));
  auto status = again.invoke("secret_status", Json{{"ids", Json::array({connection_id})}});
  ASSERT_TRUE(status.has_value()) << status.error();
  EXPECT_EQ((*status)["ok"][connection_id]["hasPassword"], true) << status->dump();
}

// The page's own project, exported sealed with a password and imported again: the copy gets
// new identifiers and its password lands in the vault under the new connection id. The file
// dialogs are native windows a WebDriver cannot reach, so the two commands are called through
// the page's bridge with the page's own project record.
TEST(ConnectionsEndToEnd, ExportAndImportAProjectWithItsPassword) {
  TempDir data;
  Page page(data.path());
  ASSERT_TRUE(page.error().empty()) << page.error();
  ASSERT_DONE(page.pass_lock_screen());
  ASSERT_DONE(page.click("#new-project"));
  ASSERT_DONE(page.type("#project-name", "Export me"));
  ASSERT_DONE(page.click("#project-save"));
  ASSERT_DONE(page.click_main("[data-project-row] [data-action='new-connection']"));
  ASSERT_DONE(page.type("#connection-host", "192.0.2.7"));
  ASSERT_DONE(page.type("#connection-user", "ops"));
  ASSERT_DONE(page.click("[data-tab='auth']"));
  ASSERT_DONE(page.type("#connection-password", kConnectionPassword));
  ASSERT_DONE(page.click("#connection-save"));
  ASSERT_DONE(page.wait_for("[data-kind='connection']"));
  auto id = page.driver().execute(
      "return document.querySelector(\"[data-kind='connection']\").dataset.nodeId");
  ASSERT_TRUE(id.has_value() && id->is_string()) << (id ? id->dump() : id.error());
  const std::string old_id = id->get<std::string>();
  const auto workspace_file = data.path() / "com.pallwyn.app" / "workspace.json";
  ASSERT_TRUE(file_becomes(workspace_file, [&](const std::string& text) {
    return text.find(old_id) != std::string::npos;
  }));

  auto loaded = page.invoke("workspace_load");
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  const Json projects = (*loaded)["ok"]["projects"];
  ASSERT_EQ(projects.size(), 1u) << loaded->dump();
  const std::string file = (data.path() / "export.pallwyn").string();
  auto exported = page.invoke("export_projects", Json{{"path", file},
                                                      {"projects", projects},
                                                      {"password", "file-pw"},
                                                      {"includeKeyFiles", false}});
  ASSERT_TRUE(exported.has_value()) << exported.error();
  ASSERT_TRUE(exported->contains("ok")) << exported->dump();
  EXPECT_EQ(read_file(file).find(kConnectionPassword), std::string::npos);

  auto peek = page.invoke("import_peek", Json{{"path", file}});
  ASSERT_TRUE(peek.has_value()) << peek.error();
  EXPECT_EQ((*peek)["ok"]["encrypted"], true) << peek->dump();
  auto wrong = page.invoke("import_file", Json{{"path", file}, {"password", "nope"}});
  ASSERT_TRUE(wrong.has_value()) << wrong.error();
  EXPECT_TRUE(wrong->contains("rejected")) << wrong->dump();
  auto imported = page.invoke("import_file", Json{{"path", file}, {"password", "file-pw"}});
  ASSERT_TRUE(imported.has_value()) << imported.error();
  const Json& result = (*imported)["ok"];
  ASSERT_TRUE(result.is_object()) << imported->dump();
  EXPECT_EQ(result["secretsImported"], 1);
  const std::string new_id = result["projects"][0]["nodes"][0]["id"].get<std::string>();
  EXPECT_NE(new_id, old_id);
  EXPECT_EQ(result["projects"][0]["nodes"][0]["ssh"]["host"], "192.0.2.7");
  auto status = page.invoke("secret_status", Json{{"ids", Json::array({new_id})}});
  ASSERT_TRUE(status.has_value()) << status.error();
  EXPECT_EQ((*status)["ok"][new_id]["hasPassword"], true) << status->dump();
}

}  // namespace
}  // namespace pallwyn::test
