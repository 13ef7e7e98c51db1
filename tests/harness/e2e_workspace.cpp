#include "harness/e2e_workspace.hpp"

#include "harness/sshd_harness.hpp"
#include "harness/temp_dir.hpp"

namespace pallwyn::test {

void write_e2e_workspace(const std::filesystem::path& data, const Json& nodes, const Json& more,
                         const Json& in_project) {
  Json project = {{"id", "p1"}, {"name", "E2E"}, {"nodes", nodes}};
  for (const auto& [key, value] : in_project.items()) project[key] = value;
  Json workspace = {{"version", 1}, {"projects", Json::array({project})}};
  for (const auto& [key, value] : more.items()) workspace[key] = value;
  std::filesystem::create_directories(data / "com.pallwyn.app");
  write_file(data / "com.pallwyn.app" / "workspace.json", workspace.dump(2));
}

Json test_account_connection(std::string id, std::string name, std::uint16_t port) {
  return {{"kind", "connection"},
          {"id", std::move(id)},
          {"name", std::move(name)},
          {"protocol", "ssh"},
          {"ssh",
           {{"host", "127.0.0.1"},
            {"port", port},
            {"username", ssh_test_account().user},
            {"auth", {{"method", "password"}}},
            {"connectTimeoutSecs", 15}}}};
}

}  // namespace pallwyn::test
