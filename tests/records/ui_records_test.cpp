// The records the page builds for the openers (written by the page's own tests into the
// fixture) must pass the back end's readers unchanged.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "harness/build_paths.hpp"
#include "json/strict_reader.hpp"
#include "records/connection.hpp"
#include "records/open_args.hpp"

namespace pallwyn::records {
namespace {

std::string read_fixture() {
  std::ifstream in(
      pallwyn::test::source_dir() + "/tests/records/fixtures/ui_connection_records.json",
      std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

class PageRecords : public ::testing::Test {
 protected:
  void SetUp() override {
    auto doc = json::parse_document(read_fixture());
    ASSERT_TRUE(doc) << debug_app_error(doc.error());
    doc_.emplace(std::move(*doc));
  }
  json::Value member(std::string_view key) const {
    auto v = doc_->root().find(key);
    EXPECT_TRUE(v.has_value()) << key;
    return *v;
  }
  std::optional<json::Document> doc_;
};

TEST_F(PageRecords, SshOpenArgsWithAJumpChainRead) {
  auto args = read_ssh_open_args(member("sshOpenArgs"));
  ASSERT_TRUE(args) << debug_app_error(args.error());
  EXPECT_EQ(args->session_id, "s1");
  const auto& target = args->connection;
  EXPECT_EQ(target.id, "target");
  ASSERT_TRUE(target.ssh);
  EXPECT_EQ(target.ssh->host, "10.0.0.5");
  EXPECT_EQ(target.ssh->keepalive_secs, 30u);
  // The nearest hop is the outer "jump"; the farthest is nested deepest.
  ASSERT_TRUE(target.jump);
  const auto& near = target.jump->connection;
  EXPECT_EQ(near.id, "hop-1");
  ASSERT_TRUE(near.ssh);
  EXPECT_EQ(near.ssh->port, 2222);
  const auto* key = std::get_if<SshAuth::PrivateKey>(&near.ssh->auth.method);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->key_path, "~/.ssh/id_ed25519");
  EXPECT_EQ(key->cert_path, std::optional<std::string>("~/.ssh/id_ed25519-cert.pub"));
  EXPECT_FALSE(target.jump->secret);
  ASSERT_TRUE(near.jump);
  EXPECT_EQ(near.jump->connection.id, "hop-2");
  ASSERT_TRUE(near.jump->secret);
  EXPECT_EQ(near.jump->secret->password, std::optional<std::string>(""));
  EXPECT_FALSE(near.jump->connection.jump);
  ASSERT_EQ(args->tunnels.size(), 1u);
  EXPECT_EQ(args->tunnels[0].ssh_connection_id, "target");
  EXPECT_EQ(args->tunnels[0].bind_port, 8080);
  ASSERT_TRUE(args->secret);
  EXPECT_EQ(args->secret->password, std::optional<std::string>("typed"));
}

TEST_F(PageRecords, EveryKindOfConnectionReads) {
  auto list = member("connections");
  ASSERT_TRUE(list.is_array());
  std::vector<std::string> ids;
  for (std::size_t i = 0; i < list.size(); ++i) {
    auto node = read_connection_node(list.element(i));
    ASSERT_TRUE(node) << debug_app_error(node.error());
    ids.push_back(node->id);
    if (node->id == "ftp-1") {
      ASSERT_TRUE(node->ftp);
      EXPECT_EQ(node->ftp->host, "ftp.example");
      EXPECT_EQ(node->ftp->security, FtpSecurity::Implicit);
      EXPECT_EQ(node->ftp->port, 990);
    } else if (node->id == "serial-1") {
      ASSERT_TRUE(node->serial);
      EXPECT_EQ(node->serial->baud_rate, 115200u);
      EXPECT_EQ(node->serial->parity, "even");
      EXPECT_EQ(node->serial->enter, EnterMode::Crlf);
      EXPECT_TRUE(node->serial->local_echo);
    } else if (node->id == "wsl-1") {
      ASSERT_TRUE(node->wsl);
      EXPECT_FALSE(node->wsl->user);
      EXPECT_EQ(node->wsl->start_dir, std::optional<std::string>("~"));
    } else if (node->id == "shell-1") {
      ASSERT_TRUE(node->shell);
      EXPECT_EQ(node->shell->args, std::optional<std::string>("-l"));
    } else if (node->id == "telnet-1") {
      ASSERT_TRUE(node->telnet);
      EXPECT_EQ(node->telnet->host, "sw1");
    }
  }
  EXPECT_EQ(
      ids, (std::vector<std::string>{"target", "sftp-1", "ftp-1", "telnet-1", "shell-1", "serial-1",
                                     "wsl-1", "rdp-1", "vnc-1", "db-1", "web-1"}));
}

TEST_F(PageRecords, TunnelReads) {
  auto t = read_tunnel(member("tunnel"));
  ASSERT_TRUE(t) << debug_app_error(t.error());
  EXPECT_EQ(t->kind, TunnelKind::Local);
  EXPECT_EQ(t->dest_port, std::optional<std::uint16_t>(80));
}

}  // namespace
}  // namespace pallwyn::records
