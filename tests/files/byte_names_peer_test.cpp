// Names that are not UTF-8 (an older server's "caf\xE9.txt") through the file commands as the
// page calls them, against a real OpenSSH server and a real vsftpd: shown with U+FFFD, and every
// operation on the listed entry reaches the server's own bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "commands/command_env.hpp"
#include "commands/files.hpp"
#include "commands/local.hpp"
#include "files/session.hpp"
#include "files_env.hpp"
#include "harness/ftp_harness.hpp"

namespace pallwyn::files {
namespace {

namespace fs = std::filesystem;

class Commands {
 public:
  explicit Commands(AppHandle app) : app_(std::move(app)) {}
  test::Answer call(std::string_view name, Json args) {
    auto reply = std::make_shared<test::PromiseReply>();
    auto answer = reply->future();
    for (const auto& cmd : files_commands()) {
      if (cmd.name == name) run_command(cmd, {std::string(name), std::move(args), reply, app_});
    }
    for (const auto& cmd : local_commands()) {
      if (cmd.name == name) run_command(cmd, {std::string(name), std::move(args), reply, app_});
    }
    return answer.get();
  }

 private:
  AppHandle app_;
};

const Json* entry_named(const Json& listing, const std::string& name) {
  for (const auto& e : listing["entries"]) {
    if (e["name"] == name) return &e;
  }
  return nullptr;
}

TEST(ByteNames, ANameThatIsNotUtf8IsShownReplacedAndEveryOperationKeepsItsBytes) {
  test::FilesEnv env;
  ASSERT_TRUE(env.sshd.ok());
  ASSERT_EQ(env.connect("s"), "") << env.sshd.log();
  Commands c(env.t.app);
  const std::string folder = env.make_dir("d\xE9j\xE0");
  test::write_file(folder + "/caf\xE9.txt", "latin-1 name");
  fs::permissions(folder + "/caf\xE9.txt", fs::perms(0666));

  auto top = test::resolved(c.call("sftp_list", {{"sessionId", "s"}, {"path", env.dir()}}));
  const Json* dir = entry_named(top, "d\xEF\xBF\xBDj\xEF\xBF\xBD");
  ASSERT_NE(dir, nullptr) << top.dump();
  const std::string dir_path = (*dir)["path"];

  auto inside = test::resolved(c.call("sftp_list", {{"sessionId", "s"}, {"path", dir_path}}));
  ASSERT_TRUE(inside.contains("entries")) << inside.dump();
  const Json* file = entry_named(inside, "caf\xEF\xBF\xBD.txt");
  ASSERT_NE(file, nullptr) << inside.dump();
  const std::string file_path = (*file)["path"];
  // The page's existing fields: the listing's folder and the entry's path join as before.
  EXPECT_EQ(file_path,
            std::string(inside["path"]) + "/" + file_path.substr(file_path.rfind('/') + 1));

  auto text = test::resolved(
      c.call("remote_text_read", {{"sessionId", "s"}, {"path", file_path}, {"encoding", nullptr}}));
  EXPECT_EQ(text["text"], "latin-1 name") << text.dump();
  EXPECT_TRUE(test::resolved(c.call("remote_mtime", {{"sessionId", "s"}, {"path", file_path}}))
                  .is_number());
  auto saved = c.call("remote_text_write", {{"sessionId", "s"},
                                            {"path", file_path},
                                            {"text", "saved"},
                                            {"encoding", "utf-8"},
                                            {"eol", "lf"}});
  EXPECT_TRUE(test::resolved(saved).is_number()) << test::rejection(saved);
  EXPECT_EQ(test::read_file(folder + "/caf\xE9.txt"), "saved");

  const std::string renamed = dir_path + "/renamed.txt";
  EXPECT_EQ(test::resolved(
                c.call("sftp_rename", {{"sessionId", "s"}, {"from", file_path}, {"to", renamed}})),
            Json(nullptr));
  EXPECT_TRUE(fs::exists(folder + "/renamed.txt"));
  // A name that holds a code point of the escapes itself (U+10FFFF) keeps its bytes too.
  test::write_file(folder + "/odd\xF4\x8F\xBF\xBF", "x");
  auto again = test::resolved(c.call("sftp_list", {{"sessionId", "s"}, {"path", dir_path}}));
  const Json* odd = entry_named(again, "odd\xF4\x8F\xBF\xBF");
  ASSERT_NE(odd, nullptr) << again.dump();
  auto odd_text = test::resolved(c.call(
      "remote_text_read", {{"sessionId", "s"}, {"path", (*odd)["path"]}, {"encoding", nullptr}}));
  EXPECT_EQ(odd_text["text"], "x") << odd_text.dump();
  auto walk =
      test::resolved(c.call("sftp_walk", {{"sessionId", "s"}, {"path", dir_path}, {"name", "d"}}));
  ASSERT_TRUE(walk.is_array()) << walk.dump();
  bool odd_walked = false;
  for (const auto& item : walk) odd_walked = odd_walked || item["path"] == (*odd)["path"];
  EXPECT_TRUE(odd_walked) << walk.dump();
  EXPECT_EQ(test::resolved(c.call("sftp_delete", {{"sessionId", "s"}, {"paths", {dir_path}}})),
            Json(nullptr));
  EXPECT_FALSE(fs::exists(folder));
}

// The page's folder download: sftp_walk, then local_mkdir and sftp_download of each item to the
// chosen folder joined with its `rel`.
void download_walk(Commands& c, const std::string& session, const Json& walk,
                   const std::string& into) {
  for (const auto& item : walk) {
    const std::string local = into + "/" + std::string(item["rel"]);
    if (item["isDir"] == true) {
      EXPECT_EQ(test::resolved(c.call("local_mkdir", {{"path", local}})), Json(nullptr));
      continue;
    }
    auto got = c.call("sftp_download", {{"sessionId", session},
                                        {"remote", item["path"]},
                                        {"local", local},
                                        {"onProgress", {{"__channel", 7}}},
                                        {"transferId", nullptr}});
    EXPECT_TRUE(test::resolved(got).is_number()) << test::rejection(got);
  }
}

// Every local name in `folder` with its content, names as bytes.
std::map<std::string, std::string> local_files(const fs::path& folder) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(folder))
    out[e.path().filename().native()] = test::read_file(e.path());
  return out;
}

TEST(ByteNames, AFolderDownloadGivesNamesThatDifferOnlyWhereOneIsNotUtf8TwoLocalFiles) {
  test::FilesEnv env;
  ASSERT_TRUE(env.sshd.ok());
  ASSERT_EQ(env.connect("s"), "") << env.sshd.log();
  env.t.shell->add_recording_channel(7);
  Commands c(env.t.app);
  const std::string folder = env.make_dir("pair");
  test::write_file(folder + "/caf\xE8.txt", "latin-1");
  test::write_file(folder + "/caf\xEF\xBF\xBD.txt", "replacement character");
  test::write_file(folder + "/plain.txt", "plain");

  auto walk =
      test::resolved(c.call("sftp_walk", {{"sessionId", "s"}, {"path", folder}, {"name", "pair"}}));
  ASSERT_TRUE(walk.is_array()) << walk.dump();
  ASSERT_EQ(walk.size(), 4u) << walk.dump();
  test::TempDir local;
  download_walk(c, "s", walk, local.path().string());
  EXPECT_EQ(local_files(local / "pair"), (std::map<std::string, std::string>{
                                             {"caf\xE8.txt", "latin-1"},
                                             {"caf\xEF\xBF\xBD.txt", "replacement character"},
                                             {"plain.txt", "plain"},
                                         }));
}

TEST(ByteNames, AFolderUploadSendsEachLocalFileUnderItsOwnName) {
  test::FilesEnv env;
  ASSERT_TRUE(env.sshd.ok());
  ASSERT_EQ(env.connect("s"), "") << env.sshd.log();
  env.t.shell->add_recording_channel(7);
  Commands c(env.t.app);
  test::TempDir local;
  fs::create_directory(local / "up");
  test::write_file(local / "up" / "caf\xE9.txt", "latin-1");
  test::write_file(local / "up" / "caf\xEF\xBF\xBD.txt", "replacement character");

  // The page's folder upload: local_walk, then sftp_mkdir and sftp_upload of each item into
  // the remote folder of its `rel`.
  auto walk = test::resolved(c.call("local_walk", {{"paths", {(local / "up").string()}}}));
  ASSERT_TRUE(walk.is_array()) << walk.dump();
  ASSERT_EQ(walk.size(), 3u) << walk.dump();
  for (const auto& item : walk) {
    const std::string rel = item["rel"];
    const std::string remote = env.dir() + "/" + rel;
    if (item["isDir"] == true) {
      EXPECT_EQ(test::resolved(c.call("sftp_mkdir", {{"sessionId", "s"}, {"path", remote}})),
                Json(nullptr));
      continue;
    }
    auto sent = c.call("sftp_upload", {{"sessionId", "s"},
                                       {"local", item["path"]},
                                       {"remoteDir", remote.substr(0, remote.rfind('/'))},
                                       {"onProgress", {{"__channel", 7}}},
                                       {"transferId", nullptr}});
    EXPECT_TRUE(test::resolved(sent).is_string()) << test::rejection(sent);
  }
  EXPECT_EQ(local_files(env.dir("up")), (std::map<std::string, std::string>{
                                            {"caf\xE9.txt", "latin-1"},
                                            {"caf\xEF\xBF\xBD.txt", "replacement character"},
                                        }));
}

TEST(ByteNames, OverFtpTheListedPathReachesTheServersBytes) {
  test::Vsftpd server;
  ASSERT_TRUE(server.ok());
  test::TestApp t;
  records::ConnectionNode node;
  node.id = "ftp-names";
  node.protocol = records::Protocol::Ftp;
  records::FtpConfig config;
  config.host = "127.0.0.1";
  config.port = server.port();
  config.connect_timeout_secs = 10;
  node.ftp = config;
  auto connected = t.run(files_connect(t.app, "f", node, std::nullopt));
  ASSERT_TRUE(connected) << error_text(connected.error());
  Commands c(t.app);
  test::write_file(server.dir() / "caf\xE9.txt", "latin-1 name");
  fs::permissions(server.dir() / "caf\xE9.txt", fs::perms(0666));

  auto listing =
      test::resolved(c.call("sftp_list", {{"sessionId", "f"}, {"path", server.ftp_dir()}}));
  const Json* file = entry_named(listing, "caf\xEF\xBF\xBD.txt");
  ASSERT_NE(file, nullptr) << listing.dump();
  const std::string path = (*file)["path"];
  auto text = test::resolved(
      c.call("remote_text_read", {{"sessionId", "f"}, {"path", path}, {"encoding", nullptr}}));
  EXPECT_EQ(text["text"], "latin-1 name") << text.dump();
  EXPECT_EQ(test::resolved(c.call(
                "sftp_rename",
                {{"sessionId", "f"}, {"from", path}, {"to", server.ftp_dir() + "/plain.txt"}})),
            Json(nullptr));
  EXPECT_EQ(test::read_file(server.dir() / "plain.txt"), "latin-1 name");
}

}  // namespace
}  // namespace pallwyn::files
