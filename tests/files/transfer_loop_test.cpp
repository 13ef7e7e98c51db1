// The one copy loop of downloads against a source no real server is made to be: one that never
// ends without having announced a size, and one that sends past the size it announced.
#include "files/transfer_loop.hpp"

#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <filesystem>

#include "harness/temp_dir.hpp"
#include "harness/test_app.hpp"

namespace pallwyn::files {
namespace {

namespace fs = std::filesystem;

// Blocks of one byte value, for ever or up to `limit` bytes (a test that fails still ends).
class EndlessSource : public DownloadSource {
 public:
  explicit EndlessSource(std::uint64_t limit) : limit_(limit) {}
  asio::awaitable<Result<ByteBlock>> next(std::size_t max) override {
    const auto size = static_cast<std::size_t>(
        std::min<std::uint64_t>(std::min(max, kTransferBlock), limit_ - std::min(limit_, sent_)));
    std::shared_ptr<std::uint8_t[]> block(new std::uint8_t[size]);
    std::fill_n(block.get(), size, std::uint8_t{'z'});
    sent_ += size;
    const std::span<const std::uint8_t> bytes(block.get(), size);
    co_return ByteBlock{std::move(block), bytes};
  }
  asio::awaitable<VoidResult> complete(bool) override { co_return VoidResult{}; }
  std::uint64_t sent() const { return sent_; }

 private:
  std::uint64_t limit_;
  std::uint64_t sent_ = 0;
};

std::uint64_t free_bytes(const fs::path& at) {
  struct statvfs st {};
  EXPECT_EQ(::statvfs(at.c_str(), &st), 0);
  return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
}

std::size_t names_in(const fs::path& dir) {
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

TEST(DownloadLoop, WithoutAnnouncedSizeItStopsBeforeTheDiskIsFullAndRemovesWhatItWrote) {
  test::TestApp t;
  test::TempDir dir;
  // The margin set just below what is free now: the download may write about 8 MiB.
  const std::uint64_t free_now = free_bytes(dir.path());
  ASSERT_GT(free_now, 64u << 20);
  EndlessSource source(512u << 20);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> seen;
  DownloadRequest request;
  request.local = (dir / "endless.bin").string();
  request.keep_free = free_now - (8u << 20);
  auto got = t.run(download_to_file(
      t.app->runtime->blocking_executor(), source, request,
      [&seen](std::uint64_t done, std::uint64_t total) { seen.emplace_back(done, total); },
      runtime::CancellationToken{}));
  ASSERT_FALSE(got) << "wrote " << got->bytes;
  EXPECT_TRUE(error_text(got.error()).starts_with("o disco de destino ficaria com menos de "))
      << error_text(got.error());
  EXPECT_LT(source.sent(), 512u << 20);
  EXPECT_EQ(names_in(dir.path()), 0u);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), std::make_pair(std::uint64_t{0}, std::uint64_t{0}));
}

TEST(DownloadLoop, PastTheAnnouncedSizeItEndsThereMarkedAsGrown) {
  test::TestApp t;
  test::TempDir dir;
  EndlessSource source(64u << 20);
  const std::uint64_t announced = 3 * kTransferBlock + 5;
  DownloadRequest request;
  request.local = (dir / "log.txt").string();
  request.total = announced;
  auto got = t.run(download_to_file(t.app->runtime->blocking_executor(), source, request, {},
                                    runtime::CancellationToken{}));
  ASSERT_TRUE(got) << error_text(got.error());
  EXPECT_EQ(got->bytes, announced);
  EXPECT_TRUE(got->grew);
  EXPECT_EQ(fs::file_size(dir / "log.txt"), announced);
  // The bound holds: reading stopped at the size announced.
  EXPECT_LE(source.sent(), announced + (1u << 20));
}

}  // namespace
}  // namespace pallwyn::files
