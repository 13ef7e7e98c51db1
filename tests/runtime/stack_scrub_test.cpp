// A blocking job that handled a secret leaves no copy of it in the frames it returned from: the
// pool thread's stack below the job is overwritten before the thread waits again.
#include <gtest/gtest.h>

#include <asio/use_awaitable.hpp>
#include <atomic>
#include <cstring>
#include <future>

#include "lib/wiping.hpp"
#include "runtime/runtime.hpp"

namespace pallwyn::runtime {
namespace {

constexpr const char* kSecretHead = "Zr8-";
constexpr const char* kSecretTail = "q3Tn71";

// What a library does with a password it is handed: copies it into a buffer of a frame of its
// own, a few calls down, and returns without clearing it. Where the buffer was is kept, to look
// there afterwards. Deep enough that what the caller does next does not write over it.
std::atomic<char*> g_left_at{nullptr};

__attribute__((noinline)) void copy_into_local(const SecretText& password) {
  char local[64];
  std::memcpy(local, password.data(), password.size());
  g_left_at.store(local);
  asm volatile("" : : "r"(local) : "memory");
}

__attribute__((noinline)) void library_call(const SecretText& password) {
  char inner_frames[16 * 1024];
  asm volatile("" : : "r"(inner_frames) : "memory");
  copy_into_local(password);
  asm volatile("" : : "r"(inner_frames) : "memory");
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
