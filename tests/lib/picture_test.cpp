// A picture's bytes, on the heap or in a shared memory segment an X server reads from: zeroed
// on every size, kept while large enough, and a segment no other user can read and nobody can
// find once it is made.
#include "lib/picture.hpp"

#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cerrno>

namespace pallwyn {
namespace {

TEST(PixelBuffer, SegmentsArePrivateZeroedAndKeptWhileLargeEnough) {
  struct Row {
    const char* name;
    bool shared;
    std::size_t size;
    bool segment;
  };
  const Row rows[] = {
      {"a window's picture", true, std::size_t{1920} * 1080 * 4, true},
      {"too small to be worth a segment", true, 16 * 16 * 4, false},
      {"a picture no window draws", false, std::size_t{1920} * 1080 * 4, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    PixelBuffer b(row.shared);
    b.assign_zero(row.size);
    ASSERT_NE(b.data(), nullptr);
    EXPECT_EQ(b.size(), row.size);
    EXPECT_EQ(b.shm_id() >= 0, row.segment);
    EXPECT_TRUE(std::all_of(b.data(), b.data() + row.size, [](auto v) { return v == 0; }));
    if (row.segment) {
      shmid_ds ds{};
      ASSERT_EQ(::shmctl(b.shm_id(), IPC_STAT, &ds), 0);
      EXPECT_EQ(ds.shm_perm.mode & 0777, 0600u) << "readable by other users";
      EXPECT_TRUE(ds.shm_perm.mode & SHM_DEST) << "left for anyone to find after a crash";
      EXPECT_EQ(ds.shm_perm.__key, IPC_PRIVATE);
    }

    // A smaller size keeps the memory, and zeroes what it hands out.
    std::fill(b.data(), b.data() + row.size, 0xAB);
    std::uint8_t* was = b.data();
    const int id = b.shm_id();
    b.assign_zero(row.size / 2);
    EXPECT_EQ(b.data(), was);
    EXPECT_EQ(b.shm_id(), id);
    EXPECT_TRUE(std::all_of(b.data(), b.data() + row.size / 2, [](auto v) { return v == 0; }));

    b.release();
    EXPECT_EQ(b.data(), nullptr);
    EXPECT_EQ(b.shm_id(), -1);
    if (row.segment) {
      shmid_ds ds{};
      EXPECT_NE(::shmctl(id, IPC_STAT, &ds), 0) << "the segment outlived its last user";
    }
  }
}

// A picture resized larger moves to new memory, all black, its size told.
TEST(PixelBuffer, APictureGrownIsBlackAtItsNewSize) {
  Picture p(true);
  {
    auto a = p.access();
    a.resize(64, 64);
    std::fill(a.data(), a.data() + a.stride() * a.height(), 0x7F);
    a.resize(1920, 1080);
    EXPECT_EQ(a.stride(), 1920u * 4);
    EXPECT_TRUE(
        std::all_of(a.data(), a.data() + a.stride() * a.height(), [](auto v) { return v == 0; }));
  }
  EXPECT_EQ(p.size(), (std::pair<std::uint16_t, std::uint16_t>{1920, 1080}));
  p.release();
  EXPECT_EQ(p.size(), (std::pair<std::uint16_t, std::uint16_t>{0, 0}));
}

}  // namespace
}  // namespace pallwyn
