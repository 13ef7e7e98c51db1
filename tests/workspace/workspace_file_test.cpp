#include "workspace/workspace_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "harness/build_paths.hpp"
#include "harness/faults.hpp"
#include "harness/temp_dir.hpp"
#include "i18n/translate.hpp"

namespace pallwyn::workspace {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

fs::path golden(const std::string& name) {
  return fs::path(pallwyn::test::source_dir()) / "tests/workspace/golden" / name;
}

std::string error_of(const VoidResult& r) { return r ? "" : error_text(r.error()); }

// Both documents go through the same store; each row runs against the workspace and the notes.
struct Kind {
  const char* file;
  Result<Json> (*load)(const fs::path&);
  VoidResult (*save)(const fs::path&, const Json&);
  Json valid;        // a small document that passes the checks
  Json valid_other;  // another one
};

std::vector<Kind> kinds() {
  return {
      {"workspace.json", load_workspace_file, save_workspace_file,
       Json::parse(R"({"version":1,"projects":[],"settings":{}})"),
       Json::parse(R"({"projects":[{"id":"a"}],"version":1})")},
      {"notes.json", load_notes_file, save_notes_file, Json::parse(R"({"version":1,"nodes":[]})"),
       Json::parse(R"({"nodes":[{"id":"n"}],"z":0})")},
  };
}

TEST(DocumentFiles, MissingFileReadsAsDefaultAndCreatesNothing) {
  TempDir dir;
  auto ws = load_workspace_file(dir.path());
  ASSERT_TRUE(ws);
  EXPECT_EQ(ws->dump(), R"({"version":1,"projects":[],"settings":{}})");
  auto notes = load_notes_file(dir.path());
  ASSERT_TRUE(notes);
  EXPECT_EQ(notes->dump(), R"({"version":1,"nodes":[]})");
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(DocumentFiles, GoldenLayouts) {
  TempDir dir;
  const auto workspace_golden = read_file(golden("workspace.json"));
  const auto notes_golden = read_file(golden("notes.json"));
  ASSERT_TRUE(save_workspace_file(dir.path(), Json::parse(workspace_golden)));
  EXPECT_EQ(read_file(dir / "workspace.json"), workspace_golden);
  ASSERT_TRUE(save_notes_file(dir.path(), Json::parse(notes_golden)));
  EXPECT_EQ(read_file(dir / "notes.json"), notes_golden);

  // The smallest workspace: five lines, two-space indent, no final newline.
  ASSERT_TRUE(save_workspace_file(dir.path(), default_workspace()));
  EXPECT_EQ(read_file(dir / "workspace.json"),
            "{\n  \"version\": 1,\n  \"projects\": [],\n  \"settings\": {}\n}");
}

TEST(DocumentFiles, SavedDocumentLoadsBackWithMemberOrderAndNumbersKept) {
  TempDir dir;
  const auto text = read_file(golden("workspace.json"));
  ASSERT_TRUE(save_workspace_file(dir.path(), Json::parse(text)));
  auto back = load_workspace_file(dir.path());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->dump(2), text);
  EXPECT_TRUE((*back)["settings"]["whole"].is_number_float());
  EXPECT_TRUE((*back)["settings"]["big"].is_number_unsigned());
}

TEST(DocumentFiles, BackupHoldsThePreviousFileOneGeneration) {
  for (const auto& k : kinds()) {
    SCOPED_TRACE(k.file);
    TempDir dir;
    const auto bak = dir / (std::string(k.file) + ".bak");
    ASSERT_TRUE(k.save(dir.path(), k.valid));
    EXPECT_FALSE(fs::exists(bak));
    const auto first = read_file(dir / k.file);
    ASSERT_TRUE(k.save(dir.path(), k.valid_other));
    EXPECT_EQ(read_file(bak), first);
    const auto second = read_file(dir / k.file);
    ASSERT_TRUE(k.save(dir.path(), k.valid));
    EXPECT_EQ(read_file(bak), second);
    EXPECT_FALSE(fs::exists(dir / (std::string(k.file) + ".tmp")));
  }
}

TEST(DocumentFiles, RefusedSaveLeavesFileAndBackupByteIdentical) {
  const std::vector<std::string> refused = {R"({"version":1})",
                                            R"({"version":2,"projects":[],"nodes":[]})", R"([])",
                                            R"("x")", R"({"projects":{},"nodes":{}})"};
  for (const auto& k : kinds()) {
    TempDir dir;
    ASSERT_TRUE(k.save(dir.path(), k.valid));
    ASSERT_TRUE(k.save(dir.path(), k.valid_other));
    const auto file = read_file(dir / k.file);
    const auto bak = read_file(dir / (std::string(k.file) + ".bak"));
    for (const auto& doc : refused) {
      SCOPED_TRACE(std::string(k.file) + " " + doc);
      EXPECT_FALSE(k.save(dir.path(), Json::parse(doc)));
      EXPECT_EQ(read_file(dir / k.file), file);
      EXPECT_EQ(read_file(dir / (std::string(k.file) + ".bak")), bak);
    }
  }
}

TEST(ValidateDocuments, Table) {
  const std::string projects = "workspace inválido: campo 'projects' ausente";
  const std::string nodes = "notas inválidas: campo 'nodes' ausente";
  const std::string newer_notes = "as notas foram salvas por uma versão mais nova do Pallwyn";
  struct Row {
    std::string doc, workspace_error, notes_error;
  };
  const std::vector<Row> rows = {
      {R"({"projects":[],"nodes":[]})", "", ""},
      {R"({"version":1,"projects":[],"nodes":[]})", "", ""},
      {R"({"version":0,"projects":[],"nodes":[]})", "", ""},
      {R"({"version":2,"projects":[],"nodes":[]})",
       "workspace versão 2 foi criado por uma versão mais nova do Pallwyn", newer_notes},
      {R"({"version":18446744073709551615,"projects":[],"nodes":[]})",
       "workspace versão 18446744073709551615 foi criado por uma versão mais nova do Pallwyn",
       newer_notes},
      // Not whole numbers of zero or more: they pass.
      {R"({"version":"3","projects":[],"nodes":[]})", "", ""},
      {R"({"version":-1,"projects":[],"nodes":[]})", "", ""},
      {R"({"version":2.5,"projects":[],"nodes":[]})", "", ""},
      {R"({"version":2.0,"projects":[],"nodes":[]})", "", ""},
      {R"({"version":2e0,"projects":[],"nodes":[]})", "", ""},
      {R"({"version":18446744073709551616,"projects":[],"nodes":[]})", "", ""},
      {R"({"version":null,"projects":[],"nodes":[]})", "", ""},
      // The member check comes before the version check.
      {R"({"version":5})", projects, nodes},
      {R"({"projects":{},"nodes":{}})", projects, nodes},
      {R"({"projects":null,"nodes":null})", projects, nodes},
      {R"([{"projects":[]}])", projects, nodes},
      {R"("projects")", projects, nodes},
      {R"(null)", projects, nodes},
      {R"({"projects":[]})", "", nodes},
      {R"({"nodes":[]})", projects, ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.doc);
    const auto doc = Json::parse(r.doc);
    EXPECT_EQ(error_of(validate_workspace(doc)), r.workspace_error);
    EXPECT_EQ(error_of(validate_notes(doc)), r.notes_error);
  }
  // Built in code rather than parsed, a small version is a signed integer: still refused.
  EXPECT_FALSE(validate_workspace(Json{{"version", 2}, {"projects", Json::array()}}));
}

// The template is translated first, then the number filled in.
TEST(ValidateDocuments, EnglishTextsComeFromTheCatalogue) {
  set_language("en");
  const auto newer = validate_workspace(Json::parse(R"({"version":3,"projects":[]})"));
  const auto no_nodes = validate_notes(Json::parse(R"({"version":1})"));
  set_language("pt");
  EXPECT_EQ(error_of(newer), "workspace version 3 was created by a newer version of Pallwyn");
  EXPECT_EQ(error_of(no_nodes), "invalid notes: field 'nodes' missing");
}

TEST(DocumentFiles, LoadFailuresKeepTheFile) {
  struct Row {
    std::string what, content;
    bool is_json_error;
    std::string text;  // whole error text when not a JSON error
  };
  const std::vector<Row> rows = {
      {"empty file", "", true, ""},
      {"not JSON", "{\"projects\": [", true, ""},
      {"trailing garbage", "{\"projects\": []} x", true, ""},
      {"valid JSON, not an object", "[]", false, "workspace inválido: campo 'projects' ausente"},
      {"newer version", "{\"version\": 3, \"projects\": []}", false,
       "workspace versão 3 foi criado por uma versão mais nova do Pallwyn"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    TempDir dir;
    write_file(dir / "workspace.json", r.content);
    auto loaded = load_workspace_file(dir.path());
    ASSERT_FALSE(loaded);
    if (r.is_json_error) {
      EXPECT_TRUE(loaded.error().is<AppError::Json>()) << debug_app_error(loaded.error());
      EXPECT_TRUE(error_text(loaded.error()).starts_with("JSON inválido: "));
    } else {
      EXPECT_EQ(error_text(loaded.error()), r.text);
    }
    EXPECT_EQ(read_file(dir / "workspace.json"), r.content);
    EXPECT_FALSE(fs::exists(dir / "workspace.json.bak"));
  }
}

TEST(DocumentFiles, FolderInPlaceOfTheFileIsAnIoError) {
  for (const auto& k : kinds()) {
    SCOPED_TRACE(k.file);
    TempDir dir;
    fs::create_directory(dir / k.file);
    auto loaded = k.load(dir.path());
    ASSERT_FALSE(loaded);
    EXPECT_TRUE(loaded.error().is<AppError::Io>());
    EXPECT_TRUE(error_text(loaded.error()).starts_with("Erro de E/S: "));
  }
}

TEST(DocumentFiles, FailedBackupDoesNotStopTheSave) {
  TempDir dir;
  ASSERT_TRUE(save_notes_file(dir.path(), Json::parse(R"({"nodes":[]})")));
  fs::create_directory(dir / "notes.json.bak");  // the copy cannot replace a folder
  ASSERT_TRUE(save_notes_file(dir.path(), Json::parse(R"({"nodes":[1]})")));
  EXPECT_EQ(read_file(dir / "notes.json"), R"({"nodes":[1]})");
}

TEST(DocumentFiles, FailedWriteKeepsThePreviousContentInFileAndBackup) {
  TempDir dir;
  ASSERT_TRUE(save_workspace_file(dir.path(), Json::parse(R"({"projects":[]})")));
  ASSERT_TRUE(save_workspace_file(dir.path(), Json::parse(R"({"projects":[]})")));
  const auto before = read_file(dir / "workspace.json");
  {
    test::WritesFail blocked;
    auto saved = save_workspace_file(dir.path(), Json::parse(R"({"projects":[1]})"));
    ASSERT_FALSE(saved);
    EXPECT_TRUE(saved.error().is<AppError::Io>());
  }
  EXPECT_EQ(read_file(dir / "workspace.json"), before);
  EXPECT_EQ(read_file(dir / "workspace.json.bak"), before);
  // The failed save took its temporary file away with it.
  for (const auto& entry : fs::directory_iterator(dir.path()))
    EXPECT_FALSE(entry.path().filename().string().contains(".tmp")) << entry.path();
}

// What an unlucky user or an attacker with the same account can leave in the data folder.
// Every row runs against the workspace and the notes; none may block, be taken for a fresh
// start, load as valid, or make a save write anywhere but the store's own file.
TEST(DocumentFiles, DamagedDataFolderTable) {
  const std::string nul_garbage = std::string(R"({"projects":[],"nodes":[]})") + '\0' + "garbage";
  for (const auto& k : kinds()) {
    SCOPED_TRACE(k.file);
    {
      SCOPED_TRACE("a FIFO in place of the file: refused at once, not waited on");
      TempDir dir;
      ASSERT_EQ(mkfifo((dir / k.file).c_str(), 0600), 0);
      auto loaded = k.load(dir.path());
      ASSERT_FALSE(loaded);
      EXPECT_TRUE(loaded.error().is<AppError::Io>());
      EXPECT_TRUE(error_text(loaded.error())
                      .contains(tr("não é um arquivo comum: {}", (dir / k.file).string())))
          << error_text(loaded.error());
    }
    {
      SCOPED_TRACE("a data folder that cannot be searched: an error, not the default");
      TempDir dir;
      const auto data = dir / "data";
      fs::create_directory(data);
      ASSERT_TRUE(k.save(data, k.valid));
      fs::permissions(dir.path(), fs::perms::others_exec | fs::perms::group_exec,
                      fs::perm_options::add);
      fs::permissions(data, fs::perms::none);
      const int code = test::run_unprivileged([&] {
        auto loaded = k.load(data);
        if (loaded) return 1;
        return loaded.error().is<AppError::Io>() ? 0 : 2;
      });
      fs::permissions(data, fs::perms::owner_all);
      EXPECT_EQ(code, 0) << "1: loaded (the default), 2: not an I/O error";
      EXPECT_EQ(Json::parse(read_file(data / k.file)), k.valid);
    }
    {
      SCOPED_TRACE("a valid document, a NUL and garbage");
      TempDir dir;
      write_file(dir / k.file, nul_garbage);
      auto loaded = k.load(dir.path());
      ASSERT_FALSE(loaded);
      EXPECT_TRUE(loaded.error().is<AppError::Json>()) << debug_app_error(loaded.error());
      EXPECT_EQ(read_file(dir / k.file), nul_garbage);
    }
    {
      SCOPED_TRACE("a stale temporary file, open to everyone");
      TempDir dir;
      const auto stale = dir / (std::string(k.file) + ".tmp");
      write_file(stale, "stale");
      fs::permissions(stale, fs::perms::owner_read | fs::perms::owner_write |
                                 fs::perms::group_read | fs::perms::others_read);
      ASSERT_TRUE(k.save(dir.path(), k.valid));
      EXPECT_EQ(fs::status(dir / k.file).permissions() & fs::perms::all,
                fs::perms::owner_read | fs::perms::owner_write);
      EXPECT_EQ(read_file(stale), "stale");
      EXPECT_EQ(k.load(dir.path()).value(), k.valid);
    }
    {
      SCOPED_TRACE("the temporary name as a link to another file");
      TempDir dir;
      write_file(dir / "victim", "untouched");
      fs::create_symlink(dir / "victim", dir / (std::string(k.file) + ".tmp"));
      ASSERT_TRUE(k.save(dir.path(), k.valid));
      EXPECT_EQ(read_file(dir / "victim"), "untouched");
      EXPECT_FALSE(fs::is_symlink(dir / k.file));
      EXPECT_EQ(k.load(dir.path()).value(), k.valid);
    }
  }
}

TEST(DocumentFiles, TextThatIsNotUtf8IsRefusedWithoutWriting) {
  TempDir dir;
  Json doc = Json::parse(R"({"projects":[]})");
  doc["name"] = std::string("\xff");
  auto saved = save_workspace_file(dir.path(), doc);
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().is<AppError::Json>());
  EXPECT_FALSE(fs::exists(dir / "workspace.json"));
}

TEST(DocumentFiles, StoredFilesAreOwnerOnly) {
  TempDir dir;
  ASSERT_TRUE(save_notes_file(dir.path(), Json::parse(R"({"nodes":[]})")));
  ASSERT_TRUE(save_notes_file(dir.path(), Json::parse(R"({"nodes":[]})")));
  for (const char* name : {"notes.json", "notes.json.bak"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(fs::status(dir / name).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
  }
}

}  // namespace
}  // namespace pallwyn::workspace
