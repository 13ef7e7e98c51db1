#pragma once
// A program started in the background with extra environment, ended (SIGTERM) when this goes.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

extern char** environ;

namespace pallwyn::bench {

class BackgroundChild {
 public:
  explicit BackgroundChild(const std::vector<std::string>& argv,
                           const std::vector<std::string>& env = {}) {
    std::vector<std::string> all_env;
    for (char** e = environ; *e; ++e) all_env.emplace_back(*e);
    for (const auto& e : env) all_env.push_back(e);
    std::vector<char*> a, en;
    for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    for (const auto& s : all_env) en.push_back(const_cast<char*>(s.c_str()));
    en.push_back(nullptr);
    if (posix_spawnp(&pid_, a[0], nullptr, nullptr, a.data(), en.data()) != 0) pid_ = -1;
  }
  ~BackgroundChild() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  BackgroundChild(const BackgroundChild&) = delete;
  BackgroundChild& operator=(const BackgroundChild&) = delete;
  bool ok() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

}  // namespace pallwyn::bench
