#include "records/connection.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/args.hpp"
#include "json/strict_reader.hpp"
#include "records/open_args.hpp"
#include "records/reader_table.hpp"

namespace pallwyn::records {
namespace {

using namespace test;

std::string show_auth(const SshAuth& a) {
  if (std::holds_alternative<SshAuth::Password>(a.method)) return "password";
  if (std::holds_alternative<SshAuth::Agent>(a.method)) return "agent";
  const auto& k = std::get<SshAuth::PrivateKey>(a.method);
  return "key " + k.key_path + " cert " + opt(k.cert_path);
}

std::string show_ssh(const SshConfig& s) {
  return s.username + "@" + s.host + ":" + std::to_string(s.port) + " " + show_auth(s.auth) +
         " ka " + std::to_string(s.keepalive_secs) + " to " +
         std::to_string(s.connect_timeout_secs);
}

std::string show_serial(const SerialConfig& s) {
  const char* enter[] = {"cr", "lf", "crlf"};
  return s.port + " " + std::to_string(s.baud_rate) + " " + std::to_string(s.data_bits) + " " +
         s.parity + " " + std::to_string(s.stop_bits) + " " + s.flow_control + " " +
         (s.local_echo ? "echo" : "noecho") + " " + enter[static_cast<int>(s.enter)];
}

std::string show_secret(const Secret& s) {
  return opt(s.password) + " " + opt(s.passphrase) + " " + opt(s.private_key) + " " +
         opt(s.certificate);
}

// id, kind, the parts present, then each jump host outwards.
std::string show_node(const ConnectionNode& n) {
  std::string out = n.id + " " + std::string(protocol_name(n.protocol));
  if (n.ssh) out += " ssh(" + show_ssh(*n.ssh) + ")";
  if (n.ftp) out += " ftp";
  if (n.wsl) out += " wsl(" + n.wsl->distro + " " + opt(n.wsl->user) + ")";
  if (n.telnet) out += " telnet";
  if (n.shell) out += " shell(" + n.shell->program + " " + opt(n.shell->args) + ")";
  if (n.serial) out += " serial(" + show_serial(*n.serial) + ")";
  if (n.jump) {
    out += " via [" + show_node(n.jump->connection) + "]";
    if (n.jump->secret) out += " secret(" + show_secret(*n.jump->secret) + ")";
  }
  return out;
}

template <class E>
std::string show_tag_index(const E& e) {
  return std::to_string(static_cast<int>(e));
}

TEST(ReadTags, StringOrSingleMemberObjectWithNull) {
  const std::string protocols =
      "unknown variant `SSH`, expected one of `ssh`, `sftp`, `ftp`, `rdp`, `web`, `wsl`, "
      "`telnet`, `shell`, `serial`, `vnc`, `db`";
  run_table<Protocol>(
      {
          {R"("ssh")", "0"},
          {R"("db")", "10"},
          {R"({"telnet": null})", "6"},
          {R"({"telnet": 1})", "", "invalid type: integer `1`, expected unit variant"},
          {R"({"telnet": {}})", "", "invalid type: map, expected unit variant"},
          {R"({})", "", "invalid length 0, expected map with a single key"},
          {R"({"ssh": null, "ftp": null})", "", "invalid length 2, expected map with a single key"},
          {R"(null)", "", "invalid type: null, expected enum Protocol"},
          {R"(["ssh"])", "", "invalid type: sequence, expected enum Protocol"},
          {R"(3)", "", "invalid type: integer `3`, expected enum Protocol"},
          {R"("SSH")", "", protocols},
          {R"({"SSH": null})", "", protocols},
      },
      read_connection_kind, show_tag_index<Protocol>);
  run_table<FtpSecurity>(
      {
          {R"("implicit")", "2"},
          {R"({"explicit": null})", "1"},
          {R"("tls")", "", "unknown variant `tls`, expected one of `none`, `explicit`, `implicit`"},
      },
      read_ftp_security, show_tag_index<FtpSecurity>);
  run_table<EnterMode>({{R"("crlf")", "2"}, {R"({"lf": null})", "1"}}, read_enter_mode,
                       show_tag_index<EnterMode>);
}

TEST(ReadSshAuth, TaggedByMethodAnywhere) {
  run_table<SshAuth>(
      {
          {R"({"method": "agent"})", "agent"},
          {R"({"keyPath": "~/.ssh/id", "method": "password"})", "password"},
          {R"({"keyPath": "~/.ssh/id", "method": "privateKey"})", "key ~/.ssh/id cert -"},
          {R"({"certPath": "c", "method": "privateKey", "keyPath": "k", "x": [1]})",
           "key k cert \"c\""},
          {R"({"method": "privateKey", "keyPath": "k", "certPath": null})", "key k cert -"},
          {R"({"method": "privateKey"})", "", "missing field `keyPath`"},
          {R"({"method": "privateKey", "keyPath": null})", "",
           "invalid type: null, expected a string"},
          {R"({"keyPath": "k"})", "", "missing field `method`"},
          {R"({"method": 1})", "", "invalid type: integer `1`, expected a string"},
          {R"({"method": {"agent": null}})", "", "invalid type: map, expected a string"},
          {R"({"method": "Agent"})", "",
           "unknown variant `Agent`, expected one of `password`, `agent`, `privateKey`"},
          {R"("agent")", "",
           "invalid type: string \"agent\", expected internally tagged enum SshAuth"},
          // Positional: the tag first, then the variant's members.
          {R"(["privateKey", "k", "c"])", "key k cert \"c\""},
          {R"(["privateKey", "k"])", "key k cert -"},
          {R"(["agent", "ignored", 5])", "agent"},
          {R"(["privateKey"])", "", "invalid length 0, expected struct PrivateKey with 2 elements"},
          {R"(["privateKey", "k", null, 1])", "",
           "invalid length 3, expected fewer elements in array"},
          {R"([])", "", "invalid length 0, expected struct SshAuth with 1 elements"},
      },
      read_ssh_auth, show_auth);
}

TEST(ReadSshConfig, DefaultsWidthsAndRequiredMembers) {
  const std::string agent = R"("auth": {"method": "agent"})";
  auto with = [&](const std::string& members) {
    return R"({"host": "h", "username": "u", )" + agent + members + "}";
  };
  run_table<SshConfig>(
      {
          {with(""), "u@h:22 agent ka 0 to 15"},
          {with(R"(, "port": 0, "keepaliveSecs": 30, "connectTimeoutSecs": 4294967295)"),
           "u@h:0 agent ka 30 to 4294967295"},
          {with(R"(, "port": 65535)"), "u@h:65535 agent ka 0 to 15"},
          {with(R"(, "port": 22.0)"), "", "invalid type: floating point `22.0`, expected u16"},
          {with(R"(, "port": 2e1)"), "", "invalid type: floating point `20.0`, expected u16"},
          {with(R"(, "port": 70000)"), "", "invalid value: integer `70000`, expected u16"},
          {with(R"(, "port": -1)"), "", "invalid value: integer `-1`, expected u16"},
          {with(R"(, "port": null)"), "", "invalid type: null, expected u16"},
          {with(R"(, "port": "22")"), "", "invalid type: string \"22\", expected u16"},
          {with(R"(, "connectTimeoutSecs": 4294967296)"), "",
           "invalid value: integer `4294967296`, expected u32"},
          {with(R"(, "keepaliveSecs": true)"), "", "invalid type: boolean `true`, expected u32"},
          // The first failing member in document order is the one reported.
          {R"({"port": "x", "host": 5})", "", "invalid type: string \"x\", expected u16"},
          // Required members are checked in declaration order once the object is read.
          {R"({})", "", "missing field `host`"},
          {R"({"auth": {"method": "agent"}, "host": "h"})", "", "missing field `username`"},
          {R"({"username": "u", "host": "h"})", "", "missing field `auth`"},
          {R"({"host": 1, "username": "u"})", "", "invalid type: integer `1`, expected a string"},
          // Positional form.
          {R"(["h", 2222, "u", {"method": "password"}])", "u@h:2222 password ka 0 to 15"},
          {R"(["h"])", "", "invalid length 1, expected struct SshConfig with 6 elements"},
          {R"(["h", 22, "u", ["agent"], 0, 15, "extra"])", "",
           "invalid length 7, expected fewer elements in array"},
          {R"("h")", "", "invalid type: string \"h\", expected struct SshConfig"},
      },
      read_ssh_config, show_ssh);
}

TEST(ReadPartConfigs, DefaultsAndNullRules) {
  run_table<FtpConfig>(
      {
          {R"({"host": "f"})", "f 21  0 1 15"},
          {R"({"host": "f", "port": 990, "username": "a", "security": {"implicit": null},
               "passive": false, "connectTimeoutSecs": 3})",
           "f 990 a 2 0 3"},
          {R"({"host": "f", "passive": 1})", "", "invalid type: integer `1`, expected a boolean"},
          {R"({"host": "f", "username": null})", "", "invalid type: null, expected a string"},
      },
      read_ftp_config, std::function<std::string(const FtpConfig&)>([](const FtpConfig& f) {
        return f.host + " " + std::to_string(f.port) + " " + f.username + " " +
               std::to_string(static_cast<int>(f.security)) + " " + (f.passive ? "1" : "0") + " " +
               std::to_string(f.connect_timeout_secs);
      }));
  const std::function<std::string(const WslConfig&)> show_wsl = [](const WslConfig& w) {
    return "[" + w.distro + "] " + opt(w.user) + " " + opt(w.start_dir);
  };
  run_table<WslConfig>(
      {
          {R"({})", "[] - -"},
          {R"({"user": null, "startDir": "/tmp", "distro": "Debian"})", "[Debian] - \"/tmp\""},
          {R"({"distro": null})", "", "invalid type: null, expected a string"},
          {R"([])", "[] - -"},
      },
      read_wsl_config, show_wsl);
  const std::function<std::string(const TelnetConfig&)> show_telnet = [](const TelnetConfig& t) {
    return t.host + ":" + std::to_string(t.port) + " " + std::to_string(t.connect_timeout_secs);
  };
  run_table<TelnetConfig>(
      {{R"({"host": "t"})", "t:23 15"}, {R"({"port": 2323})", "", "missing field `host`"}},
      read_telnet_config, show_telnet);
  const std::function<std::string(const ShellConfig&)> show_shell = [](const ShellConfig& s) {
    return s.program + " " + opt(s.args) + " " + opt(s.start_dir);
  };
  run_table<ShellConfig>(
      {
          {R"({"program": "bash"})", "bash - -"},
          {R"({"program": "bash", "args": "-l -c \"echo hi\"", "startDir": null})",
           "bash \"-l -c \"echo hi\"\" -"},
          {R"({"program": "bash", "args": ["-l"]})", "",
           "invalid type: sequence, expected a string"},
          {R"({"args": "-l"})", "", "missing field `program`"},
      },
      read_shell_config, show_shell);
  run_table<SerialConfig>(
      {
          {R"({"port": "/dev/ttyUSB0"})", "/dev/ttyUSB0 9600 8 none 1 none noecho cr"},
          // The reader leaves "parity" and "flowControl" texts to the opener.
          {R"({"port": "p", "parity": "mark", "flowControl": "both", "dataBits": 9,
               "stopBits": 3, "localEcho": true, "enter": "crlf", "baudRate": 250000})",
           "p 250000 9 mark 3 both echo crlf"},
          {R"({"port": "p", "dataBits": 256})", "", "invalid value: integer `256`, expected u8"},
          {R"({"port": "p", "enter": "CR"})", "",
           "unknown variant `CR`, expected one of `cr`, `lf`, `crlf`"},
          {R"({"baudRate": 9600})", "", "missing field `port`"},
      },
      read_serial_config, std::function<std::string(const SerialConfig&)>(show_serial));
}

TEST(ReadSecret, EveryMemberOptionalAndEmptyTextIsPresent) {
  run_table<std::optional<Secret>>(
      {
          {R"(null)", "none"},
          {R"({})", "- - - -"},
          {R"({"password": null})", "- - - -"},
          {R"({"password": ""})", "\"\" - - -"},
          {R"({"certificate": "c", "privateKey": "k", "passphrase": "s", "password": "p"})",
           "\"p\" \"s\" \"k\" \"c\""},
          {R"({"password": 5})", "", "invalid type: integer `5`, expected a string"},
          {R"(["p", null, "k"])", "\"p\" - \"k\" -"},
          {R"(["p", null, null, null, null])", "",
           "invalid length 5, expected fewer elements in array"},
          {R"("p")", "", "invalid type: string \"p\", expected struct Secret"},
      },
      read_secret,
      std::function<std::string(const std::optional<Secret>&)>(
          [](const std::optional<Secret>& s) { return s ? show_secret(*s) : "none"; }));
}

TEST(ReadConnectionNode, PartsChainsAndForms) {
  const std::string agent_ssh = R"({"host": "h", "username": "u", "auth": {"method": "agent"}})";
  // A chain five hosts deep, j5 being the first one reached from here.
  std::string chain = R"({"id": "j5", "ssh": )" + agent_ssh + "}";
  for (int i = 4; i >= 1; --i)
    chain = R"({"id": "j)" + std::to_string(i) + R"(", "jump": {"connection": )" + chain + "}}";
  const std::string deep = R"({"id": "t", "jump": {"connection": )" + chain + "}}";
  run_table<ConnectionNode>(
      {
          {R"({"id": "a"})", "a ssh"},
          {R"({})", "", "missing field `id`"},
          {R"({"id": "a", "protocol": null})", "", "invalid type: null, expected enum Protocol"},
          {R"({"id": "a", "protocol": {"telnet": null}, "telnet": {"host": "t"}})",
           "a telnet telnet"},
          {R"({"id": "a", "protocol": {"telnet": 0}})", "",
           "invalid type: integer `0`, expected unit variant"},
          // The page's own members are skipped, whatever their values.
          {R"({"kind": "connection", "name": "n", "icon": null, "notes": [1, {"x": 2}],
               "commands": [], "rdp": {"port": "bad"}, "db": 7, "web": {}, "id": "a",
               "protocol": "sftp", "ssh": )" +
               agent_ssh + "}",
           "a sftp ssh(u@h:22 agent ka 0 to 15)"},
          {R"({"id": "a", "ssh": null, "ftp": null, "wsl": null, "telnet": null, "shell": null,
               "serial": null, "jump": null})",
           "a ssh"},
          {R"({"id": "a", "wsl": {}})", "a ssh wsl( -)"},
          {R"({"id": "a", "wsl": {"distro": null}})", "", "invalid type: null, expected a string"},
          {R"({"id": "a", "wsl": {"user": null}})", "a ssh wsl( -)"},
          {R"({"id": "a", "shell": {"program": "zsh", "args": "-l"}})", "a ssh shell(zsh \"-l\")"},
          {R"({"id": "a", "shell": {"program": "zsh", "args": ["-l"]}})", "",
           "invalid type: sequence, expected a string"},
          {R"({"id": "s", "protocol": "serial", "serial": {"port": "/dev/ttyS0"}})",
           "s serial serial(/dev/ttyS0 9600 8 none 1 none noecho cr)"},
          {R"({"id": "a", "ssh": {"host": "h"}})", "", "missing field `username`"},
          {deep,
           "t ssh via [j1 ssh via [j2 ssh via [j3 ssh via [j4 ssh via [j5 ssh ssh(u@h:22 agent ka "
           "0 "
           "to 15)]]]]]"},
          {R"({"id": "t", "jump": {"connection": {"id": "j"}, "secret": {"password": "x"}}})",
           "t ssh via [j ssh] secret(\"x\" - - -)"},
          {R"({"id": "t", "jump": {"connection": {"id": "j"}, "secret": null}})",
           "t ssh via [j ssh]"},
          {R"({"id": "t", "jump": {"secret": {}}})", "", "missing field `connection`"},
          {R"({"id": "t", "jump": {"connection": {"id": "j", "jump": {"connection": {}}}}})", "",
           "missing field `id`"},
          // Positional forms.
          {R"(["a"])", "a ssh"},
          {R"(["a", "shell", null, null, null, null, ["sh"]])", "a shell shell(sh -)"},
          {R"([])", "", "invalid length 0, expected struct ConnectionNode with 9 elements"},
          {R"(["a", "ssh", null, null, null, null, null, null, null, null])", "",
           "invalid length 10, expected fewer elements in array"},
          {R"(["a", "ssh", ["h"]])", "",
           "invalid length 1, expected struct SshConfig with 6 elements"},
          {R"(["a", "ssh", ["h", 22, "u", ["agent"], 0, 15, 0]])", "",
           "invalid length 7, expected fewer elements in array"},
          {R"("a")", "", "invalid type: string \"a\", expected struct ConnectionNode"},
      },
      read_connection_node, std::function<std::string(const ConnectionNode&)>(show_node));
}

TEST(ReadConnectionNode, CopiesOwnTheirChain) {
  const Json value = Json::parse(
      R"({"id": "t", "jump": {"connection": {"id": "j1", "jump": {"connection": {"id": "j2"}}}}})");
  auto node = read_connection_node(json::Value(value));
  ASSERT_TRUE(node);
  ConnectionNode copy = *node;
  copy.jump->connection.jump->connection.id = "changed";
  EXPECT_EQ(node->jump->connection.jump->connection.id, "j2");
  EXPECT_EQ(show_node(copy), "t ssh via [j1 ssh via [changed ssh]]");
}

// Page arguments arrive parsed, a repeated key keeping its later value; text read from a file
// refuses a repeated member, even with equal values, and says where.
TEST(ReadRecords, RepeatedMembers) {
  const Json page = Json::parse(
      R"({"id": "a", "ssh": {"host": "first", "host": "second", "username": "u",
          "auth": {"method": "agent"}}})");
  auto node = read_connection_node(json::Value(page));
  ASSERT_TRUE(node) << debug_app_error(node.error());
  EXPECT_EQ(node->ssh->host, "second");

  struct FileRow {
    std::string text, error;
    Result<bool> (*read)(const json::Value&);
  };
  const std::vector<FileRow> rows = {
      {"{\"password\": \"x\",\n \"password\": \"x\"}",
       "duplicate field `password` at line 2 column 11",
       [](const json::Value& v) -> Result<bool> {
         auto s = read_secret(v);
         if (!s) return fail(std::move(s.error()));
         return true;
       }},
      {"{\"id\": \"a\", \"ssh\": {\"host\": \"h\", \"host\": \"h\"}}",
       "duplicate field `host` at line 1 column 39",
       [](const json::Value& v) -> Result<bool> {
         auto n = read_connection_node(v);
         if (!n) return fail(n.error());
         return true;
       }},
      {"{\"id\": \"a\",\n \"port\": 1.5,\n \"ssh\": {\"port\": 1.5}}",
       "invalid type: floating point `1.5`, expected u16 at line 3 column 20",
       [](const json::Value& v) -> Result<bool> {
         auto n = read_connection_node(v);
         if (!n) return fail(n.error());
         return true;
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    auto doc = json::parse_document(row.text);
    ASSERT_TRUE(doc) << debug_app_error(doc.error());
    auto got = row.read(doc->root());
    ASSERT_FALSE(got);
    EXPECT_EQ(json_message(got.error()), row.error);
  }
}

}  // namespace
}  // namespace pallwyn::records
