#include <gtest/gtest.h>

#include <future>
#include <set>
#include <string>
#include <vector>

#include "commands/command_env.hpp"
#include "commands/workspace.hpp"

namespace pallwyn::test {
namespace {

TEST(WorkspaceCommands, SaveAndLoadThroughTheRunner) {
  CommandEnv env(workspace_commands());
  EXPECT_EQ(resolved(env.call("workspace_load")).dump(),
            R"({"version":1,"projects":[],"settings":{}})");
  EXPECT_EQ(resolved(env.call("notes_load")).dump(), R"({"version":1,"nodes":[]})");

  const auto ws = Json::parse(R"({"tabGroups":[],"projects":[{"b":1,"a":2}],"version":1})");
  EXPECT_EQ(resolved(env.call("workspace_save", {{"workspace", ws}})), Json(nullptr));
  EXPECT_EQ(resolved(env.call("workspace_load")).dump(), ws.dump());
  const auto notes = Json::parse(R"({"nodes":[{"z":null,"a":[]}]})");
  EXPECT_EQ(resolved(env.call("notes_save", {{"notes", notes}})), Json(nullptr));
  EXPECT_EQ(resolved(env.call("notes_load")).dump(), notes.dump());
  EXPECT_EQ(read_file(env.dir() / "notes.json"), notes.dump());

  struct Row {
    const char* command;
    Json args;
    std::string text;
  };
  const std::vector<Row> refused = {
      {"workspace_save", Json::object(),
       "invalid args `workspace` for command `workspace_save`: command workspace_save missing "
       "required key workspace"},
      {"notes_save", Json::object(),
       "invalid args `notes` for command `notes_save`: command notes_save missing required key "
       "notes"},
      {"workspace_save", {{"workspace", nullptr}}, "workspace inválido: campo 'projects' ausente"},
      {"workspace_save",
       {{"workspace", Json::parse(R"({"version":7,"projects":[]})")}},
       "workspace versão 7 foi criado por uma versão mais nova do Pallwyn"},
      {"notes_save",
       {{"notes", Json::parse(R"({"version":1})")}},
       "notas inválidas: campo 'nodes' ausente"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(rejection(env.call(r.command, r.args)), r.text);
  }
  EXPECT_EQ(resolved(env.call("workspace_load")).dump(), ws.dump());
}

// Saves share one temporary file name; without the store lock two of them would write into
// it at once and a torn document could be renamed into place. Every answer must be whole.
TEST(WorkspaceCommands, ConcurrentSavesAndLoadsNeverInterleave) {
  CommandEnv env(workspace_commands());
  constexpr int kSaves = 24;
  auto document = [](int i) {
    Json doc = Json::object();
    doc["version"] = 1;
    doc["projects"] = Json::array();
    doc["nodes"] = Json::array();
    doc["filler"] = std::string(200 * 1024, static_cast<char>('a' + i % 26));
    doc["n"] = i;
    return doc;
  };
  std::set<std::string> saved = {Json::parse(R"({"version":1,"projects":[],"settings":{}})").dump(),
                                 Json::parse(R"({"version":1,"nodes":[]})").dump()};
  for (int i = 0; i < kSaves; ++i) saved.insert(document(i).dump());

  std::vector<std::future<test::Answer>> saves, loads;
  for (int i = 0; i < kSaves; ++i) {
    const bool notes = i % 2 == 1;
    saves.push_back(notes ? env.start("notes_save", {{"notes", document(i)}})
                          : env.start("workspace_save", {{"workspace", document(i)}}));
    loads.push_back(env.start(notes ? "notes_load" : "workspace_load"));
  }
  for (auto& s : saves) EXPECT_EQ(resolved(s.get()), Json(nullptr));
  for (auto& l : loads) {
    const auto answer = resolved(l.get());
    EXPECT_TRUE(saved.contains(answer.dump())) << answer.dump().substr(0, 120);
  }
  for (const char* file :
       {"workspace.json", "workspace.json.bak", "notes.json", "notes.json.bak"}) {
    SCOPED_TRACE(file);
    const auto text = read_file(env.dir() / file);
    const auto doc = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    ASSERT_FALSE(doc.is_discarded());
    EXPECT_TRUE(saved.contains(doc.dump()));
  }
}

}  // namespace
}  // namespace pallwyn::test
