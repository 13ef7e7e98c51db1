#pragma once
// What the end-to-end tests seed the program's data folder with before it starts: the
// workspace file with one project, and the test account's SSH connection as the page stores it.
#include <cstdint>
#include <filesystem>
#include <string>

#include "json/json.hpp"

namespace pallwyn::test {

// "<data>/com.pallwyn.app/workspace.json": the project "E2E" ("p1") holding `nodes` and the
// members of `in_project` (tunnels, …), and the members of `more` (settings, …) beside
// "projects".
void write_e2e_workspace(const std::filesystem::path& data, const Json& nodes,
                         const Json& more = Json::object(),
                         const Json& in_project = Json::object());

// The connection record that signs in to the test sshd on loopback's `port` as the test account,
// by password (asked for, not stored).
Json test_account_connection(std::string id, std::string name, std::uint16_t port);

}  // namespace pallwyn::test
