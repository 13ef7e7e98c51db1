// Sealed export files against an independent implementation: Debian's python3-argon2 and
// python3-cryptography.
#include <gtest/gtest.h>

#include <cstdlib>

#include "harness/build_paths.hpp"
#include "json/strict_reader.hpp"
#include "project_env.hpp"

namespace pallwyn::projects::test {
namespace {

using pallwyn::test::read_file;
using pallwyn::test::write_file;
namespace fs = std::filesystem;

const fs::path kScript =
    fs::path(pallwyn::test::source_dir()) / "tests" / "projects" / "export_interop.py";

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// Runs the helper with Debian's interpreter; its standard output.
std::string python(ProjectEnv& env, const std::string& args, const std::string& input = "") {
  const auto in = env.file("py-in");
  const auto out = env.file("py-out");
  write_file(in, input);
  const std::string line = "/usr/bin/python3 " + quoted(kScript) + " " + args + " < " + quoted(in) +
                           " > " + quoted(out) + " 2>&1";
  EXPECT_EQ(std::system(line.c_str()), 0)
      << line << "\n"
      << read_file(out) << "\n(needs python3-argon2 and python3-cryptography)";
  return read_file(out);
}

TEST(ProjectExportInterop, SealedExportOpensInPython) {
  ProjectEnv env;
  env.unlock({{"c1", secret_with("p\u00e4ss \"q\" \\ \n")}});
  const std::string password = "arquivo \U0001F511";
  write_file(env.file("password"), password);
  const Json projects = Json::parse(
      R"([{"id": "p", "name": "ção", "nodes": [{"kind": "connection", "id": "c1", "n": 1.5}]}])");
  const auto path = env.file("out.pallwyn");
  ASSERT_EQ(resolved(env.export_to(path, projects, password)), Json(nullptr));

  const std::string plain =
      python(env, "open " + quoted(path) + " " + quoted(env.file("password")));
  EXPECT_EQ(plain, R"({"projects":)" + projects.dump() +
                       R"(,"secrets":{"c1":{"password":"päss \"q\" \\ \n"}}})");
}

TEST(ProjectExportInterop, ExportSealedByPythonImports) {
  ProjectEnv env;
  env.unlock();
  write_file(env.file("password"), "de fora");
  const std::string content = R"({"projects": [{"id": "p", "nodes": [
      {"kind": "connection", "id": "c", "ssh": {"auth": {"method": "privateKey"}}}]}],
      "secrets": {"c": {"privateKey": "KEY", "passphrase": ""}}, "later": true})";
  const auto path = env.file("py.pallwyn");
  python(env, "seal " + quoted(path) + " " + quoted(env.file("password")), content);

  EXPECT_EQ(resolved(env.call("import_peek", {{"path", path.string()}})),
            Json::parse(R"({"encrypted": true, "projectCount": null, "appVersion": "other"})"));
  const Json got = resolved(env.import_from(path, "de fora"));
  ASSERT_TRUE(got.contains("projects")) << got.dump();
  EXPECT_EQ(got["secretsImported"], 1);
  const std::string id = got["projects"][0]["nodes"][0]["id"];
  ASSERT_EQ(env.secrets().count(id), 1u);
  EXPECT_EQ(env.secrets().at(id).private_key, "KEY");
  EXPECT_EQ(env.secrets().at(id).passphrase, "");
}

}  // namespace
}  // namespace pallwyn::projects::test
