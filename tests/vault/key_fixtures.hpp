#pragma once
// Key files made at run time by the real tools (openssh-client, putty-tools).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "harness/temp_dir.hpp"

namespace pallwyn::vault::test {

// Runs a shell command line built from fixed words and temp paths; fails the test with the
// package to install when the tool is missing.
inline void run_tool(const std::string& tool, const std::string& package, const std::string& args) {
  if (std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) != 0) {
    FAIL() << tool << " is missing: install the Debian package " << package;
  }
  const std::string line = tool + " " + args + " </dev/null >/dev/null 2>&1";
  ASSERT_EQ(std::system(line.c_str()), 0) << line;
}

inline std::string shell_quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

inline void ssh_keygen(const std::filesystem::path& out, const std::string& options) {
  run_tool("ssh-keygen", "openssh-client", "-q -N '' " + options + " -f " + shell_quoted(out));
}

// A certificate for `key` (writes key + "-cert.pub"), signed by a throwaway CA next to it.
inline void ssh_certify(const std::filesystem::path& key) {
  const auto ca = key.parent_path() / (key.filename().string() + "-ca");
  ssh_keygen(ca, "-t ed25519");
  run_tool("ssh-keygen", "openssh-client",
           "-q -s " + shell_quoted(ca) + " -I fixture -n user " +
               shell_quoted(std::filesystem::path(key.string() + ".pub")));
}

inline void puttygen(const std::filesystem::path& out, const std::string& type) {
  run_tool("puttygen", "putty-tools",
           "-q -t " + type + " --new-passphrase /dev/null -o " + shell_quoted(out));
}

}  // namespace pallwyn::vault::test
