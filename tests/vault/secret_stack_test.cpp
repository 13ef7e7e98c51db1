// Reading a short secret out of a parsed tree leaves no copy on the reading thread's stack: a
// std::string moved from keeps a text of up to 15 bytes inline (all but its first byte), and a
// reader's temporaries are freed with the frame that held them, where the next idle wait of a
// worker leaves them in place.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/mman.h>

#include <cstring>
#include <functional>
#include <string>

#include "app/args.hpp"
#include "json/record.hpp"
#include "vault/items.hpp"
#include "vault/secret.hpp"
#include "vault/vault_file.hpp"

namespace pallwyn::vault {
namespace {

// The parts of the secret, never side by side in this process but where a reader put them.
constexpr const char* kHead = "Q";
constexpr const char* kMid = "s7-Lk";
constexpr const char* kTail = "-4211w";

constexpr std::size_t kStackBytes = 256 * 1024;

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

// Copies of the secret without its first byte (mid then tail).
int copies_in(const char* area, std::size_t size) {
  const std::size_t mid = std::strlen(kMid), tail = std::strlen(kTail);
  int found = 0;
  for (std::size_t i = 0; i + mid + tail <= size; ++i) {
    if (std::memcmp(area + i, kMid, mid) == 0 && std::memcmp(area + i + mid, kTail, tail) == 0)
      ++found;
  }
  return found;
}

// The secret built in place inside the tree (a heap text), never on the stack.
void put_secret(Json& at) {
  at = std::string();
  at.get_ref<std::string&>().append(kHead).append(kMid).append(kTail);
}

bool is_the_secret(std::string_view text) {
  const std::size_t h = std::strlen(kHead), m = std::strlen(kMid);
  return text.size() == h + m + std::strlen(kTail) && text.substr(0, h) == kHead &&
         text.substr(h, m) == kMid && text.substr(h + m) == kTail;
}

// A reader, called far below the thread's first frame (as a worker calls a command's reader
// under its loop, the handler and the coroutine), gives back a check of what it read, made and
// dropped up there: whatever it left in its frames is not written over by what comes after.
struct Case {
  const char* name;
  std::function<std::function<bool()>(const Json& tree)> read;
};

__attribute__((noinline)) void deep(const std::function<void()>& fn) {
  char below[32 * 1024];
  asm volatile("" : : "r"(below) : "memory");
  fn();
  asm volatile("" : : "r"(below) : "memory");
}

TEST(SecretOnStack, ReadersLeaveNoCopyOfAShortSecret) {
  const Case cases[] = {
      {"a connection's stored secret",
       [](const Json& tree) -> std::function<bool()> {
         auto secret = read_secret(json::Value(tree["secret"]));
         return [secret = std::move(secret)] {
           return secret && *secret && (*secret)->password && is_the_secret(*(*secret)->password);
         };
       }},
      {"a secret text",
       [](const Json& tree) -> std::function<bool()> {
         auto text = json::read<SecretText>(json::Value(tree["secret"]["password"]));
         return [text = std::move(text)] { return text && is_the_secret(*text); };
       }},
      {"a command's password argument",
       [](const Json& tree) -> std::function<bool()> {
         Args args("vault_unlock", Json{{"password", tree["secret"]["password"]}}, nullptr);
         args.wipe_when_dropped();
         auto text = args.secret("password");
         return [text = std::move(text)] { return text && is_the_secret(*text); };
       }},
  };
  void* stack = mmap(nullptr, kStackBytes, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  ASSERT_NE(stack, MAP_FAILED);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::memset(stack, 0, kStackBytes);
    Json tree = Json::object();
    put_secret(tree["secret"]["password"]);
    bool read = false;
    run_on_stack(stack, [&] {
      std::function<bool()> check;
      deep([&] { check = c.read(tree); });
      read = check && check();
    });
    EXPECT_TRUE(read);
    EXPECT_EQ(copies_in(static_cast<const char*>(stack), kStackBytes), 0);
  }
  munmap(stack, kStackBytes);
}

// An item's password replaced goes into the item's history; what carried it there (the text
// kept from before the change, the history entry made of it) leaves no copy in the frames.
TEST(SecretOnStack, AnItemPasswordMovedIntoItsHistoryLeavesNoCopy) {
  UnlockedVault vault;
  vault.items.emplace_back();
  VaultItem& item = vault.items.back();
  item.id = "i1";
  item.kind = "login";
  item.title = "t";
  // Built on this thread's stack, which is not the one searched.
  item.password = std::string(kHead) + kMid + kTail;
  VaultItemInput input;
  input.id = "i1";
  input.kind = "login";
  input.title = "t";
  input.password = PatchField::set(std::string("a-longer-password-than-that-one"));
  const auto checked = check_vault_item_input(input);
  ASSERT_TRUE(checked);
  void* stack = mmap(nullptr, kStackBytes, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  ASSERT_NE(stack, MAP_FAILED);
  std::memset(stack, 0, kStackBytes);
  run_on_stack(stack, [&] { deep([&] { store_vault_item(vault, input, *checked, 2, "x"); }); });
  ASSERT_EQ(vault.items.size(), 1u);
  ASSERT_EQ(vault.items[0].history.size(), 1u);
  EXPECT_TRUE(is_the_secret(vault.items[0].history[0].password));
  EXPECT_EQ(copies_in(static_cast<const char*>(stack), kStackBytes), 0);
  munmap(stack, kStackBytes);
}

}  // namespace
}  // namespace pallwyn::vault
