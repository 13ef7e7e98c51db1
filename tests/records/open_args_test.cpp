#include "records/open_args.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/args.hpp"
#include "records/reader_table.hpp"

namespace pallwyn::records {
namespace {

using namespace test;

std::string show_tunnel(const Tunnel& t) {
  return t.id + " " + t.name + " " + std::string(tunnel_kind_name(t.kind)) + " " +
         t.ssh_connection_id + " [" + t.bind_host + "]:" + std::to_string(t.bind_port) + " -> " +
         opt(t.dest_host) + ":" + (t.dest_port ? std::to_string(*t.dest_port) : "-");
}

std::string show_ssh_open(const SshOpenArgs& a) {
  std::string out = a.session_id + " " + a.connection.id + " " + std::to_string(a.cols) + "x" +
                    std::to_string(a.rows) + " tunnels " + std::to_string(a.tunnels.size());
  for (const auto& t : a.tunnels) out += " (" + t.id + ")";
  out += a.secret ? " secret " + opt(a.secret->password) : " no secret";
  return out;
}

std::string show_local_open(const LocalOpenArgs& a) {
  return a.session_id + " " + a.connection.id + " " + std::to_string(a.cols) + "x" +
         std::to_string(a.rows);
}

const std::string kTunnel =
    R"("id": "t1", "name": "db", "sshConnectionId": "c1", "bindPort": 5432)";

TEST(ReadTunnel, DefaultsKindsAndDestinations) {
  auto tunnel = [](const std::string& more) { return "{" + kTunnel + more + "}"; };
  run_table<Tunnel>(
      {
          {tunnel(R"(, "kind": "local", "destHost": "db", "destPort": 5432)"),
           "t1 db local c1 [127.0.0.1]:5432 -> \"db\":5432"},
          {tunnel(R"(, "kind": "local")"), "t1 db local c1 [127.0.0.1]:5432 -> -:-"},
          {tunnel(R"(, "kind": {"dynamic": null}, "destHost": null, "destPort": null)"),
           "t1 db dynamic c1 [127.0.0.1]:5432 -> -:-"},
          // An empty address is the default, not every interface.
          {tunnel(R"(, "kind": "remote", "bindHost": "")"),
           "t1 db remote c1 [127.0.0.1]:5432 -> -:-"},
          {tunnel(R"(, "kind": "local", "bindHost": "  ")"),
           "t1 db local c1 [127.0.0.1]:5432 -> -:-"},
          {tunnel(R"(, "kind": "local", "bindHost": "::1")"), "t1 db local c1 [::1]:5432 -> -:-"},
          // Stored with the workspace's own members, which are skipped.
          {tunnel(R"(, "kind": "local", "startWithConnection": true, "folderId": null)"),
           "t1 db local c1 [127.0.0.1]:5432 -> -:-"},
          {tunnel(R"(, "kind": "Local")"), "",
           "unknown variant `Local`, expected one of `local`, `remote`, `dynamic`"},
          {tunnel(""), "", "missing field `kind`"},
          {R"({"id": "t1", "name": "n", "kind": "local", "sshConnectionId": "c"})", "",
           "missing field `bindPort`"},
          {tunnel(R"(, "kind": "local", "destPort": 70000)"), "",
           "invalid value: integer `70000`, expected u16"},
          {tunnel(R"(, "kind": "local", "bindHost": null)"), "",
           "invalid type: null, expected a string"},
          {R"(["t1", "db", "local", "c1", "0.0.0.0", 8080, "h", 80])",
           "t1 db local c1 [0.0.0.0]:8080 -> \"h\":80"},
          {R"(["t1", "db", "local", "c1"])", "",
           "invalid length 4, expected struct Tunnel with 8 elements"},
      },
      read_tunnel, show_tunnel);
}

TEST(ReadTunnelList, ArrayOnlyFirstBadElementFailsTheList) {
  const auto good = "{" + kTunnel + R"(, "kind": "local"})";
  const auto show = [](const std::vector<Tunnel>& list) {
    std::string out = std::to_string(list.size());
    for (const auto& t : list) out += " " + t.id;
    return out;
  };
  run_table<std::vector<Tunnel>>(
      {
          {"[]", "0"},
          {"[" + good + "," + good + "]", "2 t1 t1"},
          {"null", "", "invalid type: null, expected a sequence"},
          {"{}", "", "invalid type: map, expected a sequence"},
          {"[" + good + R"(, {"id": "t2"}])", "", "missing field `name`"},
      },
      read_tunnel_list, show);
}

TEST(ReadSshOpenArgs, RequiredOrderTunnelsAndSecret) {
  const std::string conn = R"("connection": {"id": "c1"})";
  const std::string tunnel = "{" + kTunnel + R"(, "kind": "local"})";
  run_table<SshOpenArgs>(
      {
          {R"({"sessionId": "s", )" + conn + R"(, "cols": 80, "rows": 24})",
           "s c1 80x24 tunnels 0 no secret"},
          {R"({"rows": 0, "cols": 0, "secret": null, "sessionId": "s", )" + conn + "}",
           "s c1 0x0 tunnels 0 no secret"},
          {R"({"sessionId": "s", )" + conn + R"(, "cols": 1, "rows": 1, "tunnels": [)" + tunnel +
               R"(], "secret": {"password": ""}})",
           "s c1 1x1 tunnels 1 (t1) secret \"\""},
          {R"({"sessionId": "s", )" + conn + R"(, "cols": 1, "rows": 1, "tunnels": null})", "",
           "invalid type: null, expected a sequence"},
          {R"({"sessionId": "s", )" + conn + R"(, "cols": -1, "rows": 1})", "",
           "invalid value: integer `-1`, expected u32"},
          {R"({"sessionId": "s", )" + conn + R"(, "cols": 80.5, "rows": 1})", "",
           "invalid type: floating point `80.5`, expected u32"},
          {R"({"sessionId": "s", )" + conn + R"(, "cols": 80})", "", "missing field `rows`"},
          {R"({"rows": 24, )" + conn + "}", "", "missing field `sessionId`"},
          {R"({"sessionId": "s", "rows": 24})", "", "missing field `connection`"},
          {R"(["s", {"id": "c1"}, [], 80, 24, null])", "s c1 80x24 tunnels 0 no secret"},
          {R"(["s", {"id": "c1"}, [], 80])", "",
           "invalid length 4, expected struct SshOpenArgs with 6 elements"},
          {R"("s")", "", "invalid type: string \"s\", expected struct SshOpenArgs"},
      },
      read_ssh_open_args, show_ssh_open);
}

TEST(ReadLocalOpenArgs, ExtraMembersSkippedAndFailureNamesTheCommand) {
  run_table<LocalOpenArgs>(
      {
          {R"({"sessionId": "s", "connection": {"id": "c"}, "cols": 80, "rows": 24,
               "secret": {"password": "p"}, "tunnels": null})",
           "s c 80x24"},
          {R"(["s", {"id": "c"}, 1, 2])", "s c 1x2"},
          {R"(["s", {"id": "c"}, 1, 2, null])", "",
           "invalid length 5, expected fewer elements in array"},
          {R"({"sessionId": "s", "connection": {"id": "c"}, "rows": 24})", "",
           "missing field `cols`"},
      },
      read_local_open_args, show_local_open);

  for (const char* command : {"local_open", "telnet_open", "serial_open"}) {
    SCOPED_TRACE(command);
    Args args(command, Json::parse(R"({"args": {"sessionId": "s", "connection": {"id": "c"},
                                                "cols": 80}})"),
              nullptr);
    auto got = args.record("args", read_local_open_args);
    ASSERT_FALSE(got);
    EXPECT_EQ(error_text(got.error()), std::string("invalid args `args` for command `") + command +
                                           "`: missing field `rows`");
  }
  Args no_args("ssh_open", Json::object(), nullptr);
  auto missing = no_args.record("args", read_ssh_open_args);
  ASSERT_FALSE(missing);
  EXPECT_EQ(
      error_text(missing.error()),
      "invalid args `args` for command `ssh_open`: command ssh_open missing required key args");
}

}  // namespace
}  // namespace pallwyn::records
