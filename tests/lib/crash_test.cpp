#include "lib/crash.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <stdexcept>
#include <thread>

#include "harness/temp_dir.hpp"

namespace pallwyn {
namespace {

using test::read_file;
using test::TempDir;

// Runs `fail` in a child with the crash hook installed; returns the child's wait status.
int crash_in_child(const std::filesystem::path& log, const std::function<void()>& fail) {
  const pid_t pid = fork();
  if (pid == 0) {
    install_crash_hook(log);
    fail();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

// Under AddressSanitizer its own SIGSEGV handler was there before the hook, so that is the
// behaviour that follows: it reports the fault and exits rather than dying by the signal.
#ifdef __SANITIZE_ADDRESS__
constexpr bool kSanitizerTakesSegv = true;
#else
constexpr bool kSanitizerTakesSegv = false;
#endif

TEST(CrashHook, RecordsThenLetsTheDefaultBehaviourFollow) {
  struct Case {
    const char* name;
    std::function<void()> fail;
    int signal;
    const char* where;
  } cases[] = {
      // On a thread of its own, so the test framework cannot catch it.
      {"uncaught exception",
       [] { std::thread([] { throw std::runtime_error("caixa vazia"); }).join(); }, SIGABRT,
       "panicked at std::terminate:\ncaixa vazia\n"},
      {"abort", [] { std::abort(); }, SIGABRT, "panicked at signal SIGABRT\n"},
      {"segfault", [] { raise(SIGSEGV); }, SIGSEGV, "panicked at signal SIGSEGV\n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const auto log = dir / "crash.log";
    const int status = crash_in_child(log, c.fail);
    if (c.signal == SIGSEGV && kSanitizerTakesSegv) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << c.name;
    } else {
      ASSERT_TRUE(WIFSIGNALED(status)) << c.name;
      EXPECT_EQ(WTERMSIG(status), c.signal) << c.name;
    }
    const auto text = read_file(log);
    EXPECT_EQ(text.rfind("=== Pallwyn 0.16.0 \xE2\x80\x94 unix ", 0), 0u) << c.name << text;
    EXPECT_NE(text.find(" ===\n"), std::string::npos) << c.name;
    EXPECT_NE(text.find(c.where), std::string::npos) << c.name << text;
    // One record only (abort after terminate is not recorded twice), with a backtrace.
    EXPECT_EQ(text.find("=== Pallwyn", 1), std::string::npos) << c.name << text;
    EXPECT_NE(text.find("write_crash_record"), std::string::npos) << c.name << text;
    EXPECT_TRUE(text.ends_with("\n\n")) << c.name;
  }
}

TEST(CrashHook, UnwritableLogStillFailsNormally) {
  TempDir dir;
  const int status = crash_in_child(dir / "missing" / "crash.log", [] { std::abort(); });
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGABRT);
}

}  // namespace
}  // namespace pallwyn
