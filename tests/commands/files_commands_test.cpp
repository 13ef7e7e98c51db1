// The file commands as the page calls them: argument reading, inline cancel, and the checks
// that answer before any session is needed.
#include <gtest/gtest.h>

#include "command_env.hpp"
#include "commands/files.hpp"
#include "files/transfer.hpp"

namespace pallwyn::test {
namespace {

TEST(FilesCommands, CancelIsInlineAndAnswersWhetherATransferWasThere) {
  CommandEnv env(files_commands());
  for (const auto& c : files_commands()) {
    EXPECT_EQ(c.mode == RunMode::Inline, c.name == "sftp_cancel") << c.name;
  }
  EXPECT_EQ(resolved(env.call("sftp_cancel", {{"transferId", "t1"}})), Json(false));
  auto guard = files::register_transfer(std::string("t1"));
  EXPECT_EQ(resolved(env.call("sftp_cancel", {{"transferId", "t1"}})), Json(true));
  EXPECT_TRUE(guard->cancelled());
  EXPECT_EQ(rejection(env.call("sftp_cancel")),
            "invalid args `transferId` for command `sftp_cancel`: command sftp_cancel missing "
            "required key transferId");
}

TEST(FilesCommands, AnswersThatNeedNoServer) {
  CommandEnv env(files_commands());
  EXPECT_EQ(resolved(env.call("files_disconnect", {{"sessionId", "none"}})), Json(nullptr));
  const std::string not_found = "sessão não encontrada ou já encerrada";
  EXPECT_EQ(rejection(env.call("sftp_list", {{"sessionId", "none"}, {"path", "/"}})), not_found);
  EXPECT_EQ(rejection(env.call("sftp_home", {{"sessionId", "none"}})), not_found);
  EXPECT_EQ(resolved(env.call("sftp_delete", {{"sessionId", "none"}, {"paths", Json::array()}})),
            Json(nullptr));
  const std::string root = "operação recusada na raiz do sistema de arquivos";
  EXPECT_EQ(rejection(env.call("sftp_walk", {{"sessionId", "none"}, {"path", "/"}, {"name", "x"}})),
            root);
  EXPECT_EQ(
      rejection(env.call("sftp_rename", {{"sessionId", "none"}, {"from", " / "}, {"to", "/b"}})),
      root);
  EXPECT_EQ(rejection(env.call("remote_text_write", {{"sessionId", "none"},
                                                     {"path", "/a"},
                                                     {"text", "x"},
                                                     {"encoding", "nope"},
                                                     {"eol", "lf"}})),
            "codificação desconhecida: nope");
  EXPECT_EQ(resolved(env.call("remote_mtime", {{"sessionId", "none"}, {"path", "/a"}})),
            Json("(rejected) " + not_found));
}

}  // namespace
}  // namespace pallwyn::test
