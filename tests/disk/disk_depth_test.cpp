// The walk on trees that a recursive walk cannot take: a 12,000-level chain walked on a
// thread with the blocking pool's stack, with the descriptors it holds counted meanwhile.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "disk/browse.hpp"
#include "disk/scan.hpp"
#include "harness/temp_dir.hpp"
#include "lib/unique_fd.hpp"

namespace pallwyn::test {
namespace {

// The blocking pool's threads take the default thread stack of the usual 8 MiB stack limit.
constexpr std::size_t kPoolStackBytes = 8u << 20;

int open_descriptors() {
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return -1;
  int n = 0;
  while (readdir(dir)) ++n;
  closedir(dir);
  return n - 3;  // ".", ".." and the listing's own descriptor
}

void make_file_at(int dir, const char* name, off_t size) {
  UniqueFd fd(openat(dir, name, O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  ASSERT_TRUE(fd);
  ASSERT_EQ(ftruncate(fd.get(), size), 0);
}

// `levels` nested folders "d" below `root`; every level also holds a file of 10 bytes and,
// with `siblings`, an empty folder "e" that may come after "d" in the listing (so the walk
// has to come back to that level and open it).
void build_chain(const std::string& root, int levels, bool siblings) {
  UniqueFd at(open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(at);
  for (int i = 0; i < levels; ++i) {
    make_file_at(at.get(), "f", 10);
    if (siblings) {
      ASSERT_EQ(mkdirat(at.get(), "e", 0700), 0);
    }
    ASSERT_EQ(mkdirat(at.get(), "d", 0700), 0);
    UniqueFd next(openat(at.get(), "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(next);
    at = std::move(next);
  }
}

// Removes the chain level by level from the top: each level's "d" is moved up to the root
// and the emptied level removed, so no path ever grows long and nothing recurses.
void remove_chain(const std::string& root) {
  UniqueFd top(open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(top);
  unlinkat(top.get(), "f", 0);
  unlinkat(top.get(), "e", AT_REMOVEDIR);
  while (faccessat(top.get(), "d", F_OK, AT_SYMLINK_NOFOLLOW) == 0) {
    ASSERT_EQ(renameat(top.get(), "d", top.get(), "level"), 0);
    UniqueFd level(openat(top.get(), "level", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(level);
    unlinkat(level.get(), "f", 0);
    unlinkat(level.get(), "e", AT_REMOVEDIR);
    if (faccessat(level.get(), "d", F_OK, AT_SYMLINK_NOFOLLOW) == 0) {
      ASSERT_EQ(renameat(level.get(), "d", top.get(), "d"), 0);
    }
    ASSERT_EQ(unlinkat(top.get(), "level", AT_REMOVEDIR), 0);
  }
}

struct DeepWalk {
  disk::DiskScanSummary summary;
  int most_descriptors = 0;  // above those open before the walk
};

// Walks `scan` on a thread with the pool's stack while another thread counts descriptors.
DeepWalk walk_on_pool_stack(disk::DiskScan& scan) {
  DeepWalk out;
  const int before = open_descriptors();
  std::atomic<bool> done{false};
  std::thread counter([&] {
    while (!done.load())
      out.most_descriptors = std::max(out.most_descriptors, open_descriptors() - before);
  });
  struct Job {
    disk::DiskScan* scan;
    disk::DiskScanSummary* summary;
  } job{&scan, &out.summary};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kPoolStackBytes);
  pthread_t thread;
  const int made = pthread_create(
      &thread, &attr,
      [](void* arg) -> void* {
        auto* j = static_cast<Job*>(arg);
        *j->summary = disk::disk_scan_blocking(*j->scan, nullptr);
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  EXPECT_EQ(made, 0);
  if (made == 0) pthread_join(thread, nullptr);
  done = true;
  counter.join();
  return out;
}

// The chain alone, 12,000 levels; with a sibling at every level, 3,000 levels (far above the
// folders held open, so most levels are closed and opened again on the way back up).
struct Shape {
  bool siblings;
  int levels;
};

class DiskDepth : public ::testing::TestWithParam<Shape> {};

TEST_P(DiskDepth, DeepTreesAreWalkedWithFewDescriptors) {
  const int levels = GetParam().levels;
  const bool siblings = GetParam().siblings;
  TempDir t;
  build_chain(t.path().string(), levels, siblings);
  {
    disk::DiskScan scan(t.path().string());
    const DeepWalk w = walk_on_pool_stack(scan);
    EXPECT_EQ(w.summary.denied, 0u);
    EXPECT_FALSE(w.summary.cancelled);
    EXPECT_EQ(w.summary.dirs, static_cast<std::uint64_t>(siblings ? 2 * levels : levels));
    EXPECT_EQ(w.summary.files, static_cast<std::uint64_t>(levels));
    EXPECT_EQ(w.summary.size, 10u * static_cast<std::uint64_t>(levels));
    // The walk's own folders (64 held at most) plus a few being listed or opened.
    EXPECT_LE(w.most_descriptors, 80);

    // Every level is in the tree, and the deepest ones are reached by their names as the page
    // asks for them.
    ASSERT_TRUE(scan.tree);
    int depth = 0;
    for (const disk::DiskFolder* at = &*scan.tree;;) {
      auto next = std::find_if(at->children.begin(), at->children.end(),
                               [](const auto& c) { return c.name == "d"; });
      if (next == at->children.end()) break;
      at = &*next;
      ++depth;
    }
    EXPECT_EQ(depth, levels);
    const std::vector<std::string> path(levels - 1, "d");
    const Json rows = disk::children_nodes(scan, path);
    ASSERT_EQ(rows.size(), siblings ? 3u : 2u);
    EXPECT_EQ(rows[0]["kind"], "files");
    EXPECT_EQ(rows[0]["files"], 1u);
    EXPECT_EQ(rows[1]["kind"], "dir");
  }  // the tree is freed here, on the test's own thread
  remove_chain(t.path().string());
}

INSTANTIATE_TEST_SUITE_P(DiskWalk, DiskDepth,
                         ::testing::Values(Shape{false, 12'000}, Shape{true, 3'000}),
                         [](const auto& info) {
                           return info.param.siblings ? "WithSiblings" : "TwelveThousandLevels";
                         });

}  // namespace
}  // namespace pallwyn::test
