// A task's step, or a blocking job, that handled a secret leaves no copy of it in the frames it
// returned from: the thread's stack below is overwritten before the thread waits again.
#include "runtime/stack_scrub.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/mman.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/use_awaitable.hpp>
#include <atomic>
#include <cstring>
#include <functional>
#include <future>

#include "lib/wiping.hpp"
#include "runtime/runtime.hpp"

namespace pallwyn::runtime {
namespace {

constexpr const char* kSecretHead = "Zr8-";
constexpr const char* kSecretTail = "q3Tn71";
constexpr std::size_t kStackBytes = 256 * 1024;

// What a library does with a password it is handed: copies it into a buffer of its own frame
// and returns without clearing it. Where the buffer was is kept, to look there afterwards.
std::atomic<char*> g_left_at{nullptr};

__attribute__((noinline)) void library_call(const SecretText& password) {
  char local[64];
  std::memcpy(local, password.data(), password.size());
  g_left_at.store(local);
  asm volatile("" : : "r"(local) : "memory");
}

SecretText make_secret() {
  std::string text(kSecretHead);
  text += kSecretTail;
  return SecretText(std::move(text));
}

// Whether `at` holds the secret's tail where the library put it.
bool tail_at(const char* at) {
  const std::size_t head = std::strlen(kSecretHead), tail = std::strlen(kSecretTail);
  char seen[32];
  for (std::size_t i = 0; i < head + tail; ++i) seen[i] = static_cast<const volatile char*>(at)[i];
  return std::memcmp(seen + head, kSecretTail, tail) == 0;
}

// Runs `fn` on a thread whose stack is `stack`, so that it can be searched afterwards.
void run_on_stack(void* stack, const std::function<void()>& fn) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstack(&attr, stack, kStackBytes), 0);
  pthread_t thread;
  auto body = [](void* p) -> void* {
    (*static_cast<const std::function<void()>*>(p))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, body, const_cast<std::function<void()>*>(&fn)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

TEST(StackScrub, ATaskOnTheScrubbingExecutorLeavesNoCopyBelowItsSteps) {
  void* stack = mmap(nullptr, kStackBytes, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  ASSERT_NE(stack, MAP_FAILED);
  bool ran = false;
  run_on_stack(stack, [&ran] {
    asio::io_context io;
    auto task = [&ran]() -> asio::awaitable<void> {
      const SecretText secret = make_secret();
      library_call(secret);
      ran = true;
      co_return;
    };
    asio::co_spawn(StackScrubbingExecutor(io.get_executor()), task(), asio::detached);
    io.run();
  });
  ASSERT_TRUE(ran);
  const auto* begin = static_cast<const char*>(stack);
  int copies = 0;
  for (const char* at = begin; at + 16 <= begin + kStackBytes; ++at) copies += tail_at(at);
  EXPECT_EQ(copies, 0);
  munmap(stack, kStackBytes);
}

TEST(StackScrub, ABlockingJobHandlingASecretLeavesNoCopy) {
  Runtime rt(1, 1);
  g_left_at.store(nullptr);
  const SecretText secret = make_secret();
  std::promise<void> done;
  auto task = [&]() -> asio::awaitable<void> {
    auto job = [&secret] { library_call(secret); };
    co_await rt.run_blocking(std::move(job));
    done.set_value();
  };
  rt.spawn(task());
  done.get_future().wait();
  // The pool thread is still there, waiting: its stack is still mapped.
  ASSERT_NE(g_left_at.load(), nullptr);
  EXPECT_FALSE(tail_at(g_left_at.load()));
  rt.shutdown();
}

}  // namespace
}  // namespace pallwyn::runtime
