// The listing of a 100,000-file folder over loopback: our SFTP listing with the answer the page
// gets (read, sorted, made JSON and written out), against OpenSSH's `sftp -b` listing the same
// folder ("ls -1", its output read by this process), interleaved in one run. Besides the times and
// their ratio it prints this process's resident memory: its peak during our listing, what stays
// after it, and what stays after malloc_trim, which tells memory the allocator keeps from a leak.
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/state.hpp"
#include "files/listing.hpp"
#include "files/session.hpp"
#include "harness/sshd_harness.hpp"
#include "harness/test_app.hpp"
#include "runtime/runtime.hpp"
#include "self_memory.hpp"
#include "shell/bridge.hpp"

namespace {

using namespace pallwyn;
namespace fs = std::filesystem;
using bench::reset_peak;
using bench::status_mib;
using Clock = std::chrono::steady_clock;

constexpr int kEntries = 100000;
constexpr int kRounds = 3;

double load1() {
  double l = -1;
  std::ifstream("/proc/loadavg") >> l;
  return l;
}

}  // namespace

int main() {
  test::TempDir keys, work;
  chmod(keys.path().c_str(), 0755);
  fs::permissions(work.path(), fs::perms::all);
  test::make_key(keys / "id");
  test::SshdOptions options;
  options.authorized_keys = {test::read_file(keys / "id.pub")};
  test::Sshd sshd(options);
  fs::create_directory(work / "many");
  for (int i = 0; i < kEntries; ++i)
    std::ofstream(work / "many" / ("entry-with-a-longer-name-" + std::to_string(i) + ".txt"));
  test::TestApp t{{.workers = 0, .blocking_threads = 0}};
  AppHandle app = t.app;
  records::ConnectionNode node;
  node.id = "bench";
  node.protocol = records::Protocol::Sftp;
  records::SshConfig c;
  c.host = "127.0.0.1";
  c.port = sshd.port();
  c.username = test::ssh_test_account().user;
  c.auth = {records::SshAuth::PrivateKey{(keys / "id").string(), std::nullopt}};
  node.ssh = c;
  const auto run = [&](auto task) {
    return asio::co_spawn(app->runtime->executor(), std::move(task), asio::use_future).get();
  };
  if (!run(files::files_connect(app, "bench", node, std::nullopt))) {
    std::fprintf(stderr, "connect failed\n");
    return 1;
  }
  test::write_file(work / "batch", "ls -1 " + (work / "many").string() + "\n");
  std::vector<std::string> argv = {"/usr/bin/sftp", "-q", "-b", (work / "batch").string()};
  for (auto& o : test::openssh_batch_options(keys / "id")) argv.push_back(std::move(o));
  argv.insert(argv.end(),
              {"-P", std::to_string(sshd.port()), test::ssh_test_account().user + "@127.0.0.1"});

  const double before = status_mib("VmRSS:");
  double ours = 0, theirs = 0, peak = 0, after = 0;
  std::size_t answer_bytes = 0;
  for (int round = 0; round < kRounds; ++round) {
    reset_peak();
    const auto a = Clock::now();
    {
      auto session = run(files::find_file_session(app, "bench"));
      auto listing = run(files::read_remote_dir(*session, (work / "many").string()));
      if (!listing || listing->entries.size() != kEntries) {
        std::fprintf(stderr, "listing failed\n");
        return 1;
      }
      const std::string answer = shell::encode_resolve(files::to_json(*listing));
      answer_bytes = answer.size();
    }
    ours += std::chrono::duration<double>(Clock::now() - a).count();
    peak = std::max(peak, status_mib("VmHWM:"));
    after = status_mib("VmRSS:");
    const auto b = Clock::now();
    std::string listed;
    if (test::run_program(argv, &listed) != 0) {
      std::fprintf(stderr, "sftp failed\n");
      return 1;
    }
    theirs += std::chrono::duration<double>(Clock::now() - b).count();
  }
  ::malloc_trim(0);
  const double trimmed = status_mib("VmRSS:");
  rusage children{};
  getrusage(RUSAGE_CHILDREN, &children);
  std::printf("build %s, load %.1f, %d entries, %d rounds interleaved\n", PALLWYN_BUILD_TYPE,
              load1(), kEntries, kRounds);
  std::printf("pallwyn listing + answer (%zu bytes): %.3f s per listing\n", answer_bytes,
              ours / kRounds);
  std::printf("sftp -b ls -1: %.3f s per listing\n", theirs / kRounds);
  std::printf("time ratio (pallwyn / sftp): %.2f\n", ours / theirs);
  std::printf(
      "RSS MiB: before %.0f, peak %.0f, after %.0f, after malloc_trim %.0f; sftp max %.0f\n",
      before, peak, after, trimmed, children.ru_maxrss / 1024.0);
  return 0;
}
