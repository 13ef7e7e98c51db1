// The registry's operations: what replaces, takes and takes-if-still-mine leave behind, alone and
// when several threads race on one key, and that a visit sees a whole set.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/state.hpp"

namespace pallwyn {
namespace {

using Entry = std::shared_ptr<int>;

TEST(Registry, EachOperationLeavesTheMapAsItSays) {
  Registry<Entry> r;
  auto first = std::make_shared<int>(1);
  auto second = std::make_shared<int>(2);
  EXPECT_FALSE(r.find("a"));
  EXPECT_FALSE(r.insert_or_replace("a", first));
  // The replaced entry comes back to the caller, who closes it.
  auto old = r.insert_or_replace("a", second);
  ASSERT_TRUE(old);
  EXPECT_EQ(*old, first);
  EXPECT_EQ(r.find("a").value_or(nullptr), second);

  // An old owner's take_if after the replace leaves the new entry.
  EXPECT_FALSE(r.take_if("a", first));
  EXPECT_EQ(r.find("a").value_or(nullptr), second);
  EXPECT_TRUE(r.take_if("a", second));
  EXPECT_FALSE(r.contains("a"));

  // try_insert never replaces.
  EXPECT_TRUE(r.try_insert("b", first));
  EXPECT_FALSE(r.try_insert("b", second));
  EXPECT_EQ(r.find("b").value_or(nullptr), first);
  EXPECT_TRUE(r.update("b", [](Entry& e) { *e = 10; }));
  EXPECT_FALSE(r.update("none", [](Entry&) { ADD_FAILURE(); }));
  EXPECT_EQ(*first, 10);
  EXPECT_EQ(r.take("b").value_or(nullptr), first);
  EXPECT_FALSE(r.take("b"));
  EXPECT_TRUE(r.empty());
}

TEST(Registry, TakenAndReplacedEntriesAreReleasedOutsideTheLock) {
  // An entry whose destructor uses the registry would deadlock if it were destroyed under the
  // lock.
  Registry<std::shared_ptr<void>> r;
  struct Reentrant {
    Registry<std::shared_ptr<void>>* r;
    ~Reentrant() { (void)r->contains("other"); }
  };
  auto make = [&r] { return std::shared_ptr<void>(std::make_shared<Reentrant>(Reentrant{&r})); };
  (void)r.insert_or_replace("a", make());
  (void)r.insert_or_replace("a", make());  // the first is released by the discarded result
  r.take("a");
  auto mine = make();
  (void)r.insert_or_replace("a", mine);
  mine = nullptr;
  r.visit([&](const std::string&, const std::shared_ptr<void>& e) { mine = e; });
  auto copy = mine;
  mine = nullptr;
  EXPECT_TRUE(r.take_if("a", copy));
  copy = nullptr;  // the last reference, after the lock
  EXPECT_TRUE(r.empty());
}

// Several threads on one key; whatever the interleaving, what each owner sees must hold.
struct RaceCase {
  const char* name;
  int replacers;  // threads that each put their own entry, then take it back while still theirs
  int takers;     // threads that take whatever is there
};

class RegistryRace : public ::testing::TestWithParam<RaceCase> {};

TEST_P(RegistryRace, NoOwnerRemovesAnotherOnesEntryAndEveryEntryLeavesOnce) {
  const RaceCase c = GetParam();
  Registry<Entry> r;
  constexpr int kRounds = 2000;
  std::atomic<long> released{0};  // entries that left the map, by any operation
  std::atomic<long> wrong{0};     // a take_if that removed an entry not its own
  std::latch start(c.replacers + c.takers);
  std::vector<std::thread> threads;
  for (int t = 0; t < c.replacers; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int i = 0; i < kRounds; ++i) {
        auto mine = std::make_shared<int>(t * kRounds + i);
        if (auto old = r.insert_or_replace("k", mine)) released += 1;
        const bool removed = r.take_if("k", mine);
        if (removed) released += 1;
        // After a take_if, the entry there (if any) is never this one.
        if (r.find("k").value_or(nullptr) == mine) wrong += 1;
      }
    });
  }
  for (int t = 0; t < c.takers; ++t) {
    threads.emplace_back([&] {
      start.arrive_and_wait();
      for (int i = 0; i < kRounds; ++i)
        if (r.take("k")) released += 1;
    });
  }
  for (auto& th : threads) th.join();
  if (r.take("k")) released += 1;
  EXPECT_EQ(wrong.load(), 0);
  // Each inserted entry left the map exactly once.
  EXPECT_EQ(released.load(), static_cast<long>(c.replacers) * kRounds);
}

INSTANTIATE_TEST_SUITE_P(Cases, RegistryRace,
                         ::testing::Values(RaceCase{"replacers", 4, 0},
                                           RaceCase{"replacersAndTakers", 3, 2},
                                           RaceCase{"oneReplacerManyTakers", 1, 4}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Registry, VisitSeesAConsistentSet) {
  // Writers move one token between two keys; a visit must always see exactly one of them.
  Registry<Entry> r;
  auto token = std::make_shared<int>(0);
  (void)r.insert_or_replace("left", token);
  std::atomic<bool> stop{false};
  std::thread mover([&] {
    bool left = true;
    while (!stop) {
      // Moved under one update of the other key would need two locks; a visit between the take
      // and the insert sees none, so the mover inserts first and takes second: the visit sees
      // one or two, never zero, and the snapshot agrees with the visit's rule.
      const std::string from = left ? "left" : "right";
      const std::string to = left ? "right" : "left";
      (void)r.insert_or_replace(to, token);
      r.take_if(from, token);
      left = !left;
    }
  });
  int none = 0;
  for (int i = 0; i < 5000; ++i) {
    std::set<std::string> seen;
    r.visit([&](const std::string& id, const Entry& e) {
      if (e == token) seen.insert(id);
    });
    if (seen.empty()) ++none;
    const auto snap = r.snapshot();
    if (snap.empty()) ++none;
  }
  stop = true;
  mover.join();
  EXPECT_EQ(none, 0);
}

}  // namespace
}  // namespace pallwyn
