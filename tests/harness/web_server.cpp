#include "harness/web_server.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "harness/build_paths.hpp"
#include "harness/ftp_harness.hpp"

namespace pallwyn::test {

WebTestServer::WebTestServer() {
  const auto cert = make_test_certificate(temp_.path(), "web");
  if (cert.cert.empty()) return;
  const auto ports = temp_.path() / "ports";
  const auto log = temp_.path() / "server.log";
  submissions_ = temp_.path() / "submissions";
  const std::string script = pallwyn::test::source_dir() + "/tests/harness/web_test_server.py";
  std::vector<std::string> argv = {
      "/usr/bin/python3", script,  "--ports",         ports.string(),  "--cert",
      cert.cert.string(), "--key", cert.key.string(), "--submissions", submissions_.string()};
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    const int devnull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    dup2(devnull, 0);
    dup2(out, 1);
    dup2(out, 2);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  // Waiting only: the server writes its ports once both listen.
  const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < guard) {
    std::ifstream in(ports);
    unsigned a = 0, b = 0;
    if (in >> a >> b) {
      http_port_ = static_cast<std::uint16_t>(a);
      https_port_ = static_cast<std::uint16_t>(b);
      pid_ = pid;
      return;
    }
    if (waitpid(pid, nullptr, WNOHANG) == pid) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::ifstream in(log);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  ADD_FAILURE() << "the web test server did not start: " << text;
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

WebTestServer::~WebTestServer() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}

std::vector<std::string> WebTestServer::submissions() const {
  std::vector<std::string> lines;
  std::ifstream in(submissions_);
  // Only whole lines: the server may be writing the last one.
  std::string text((std::istreambuf_iterator<char>(in)), {});
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

}  // namespace pallwyn::test
