// The disk usage walk and its commands on trees generated in a temporary folder: totals
// against find(1), the per-folder and whole-scan file limits, links, unreadable folders,
// cancelling a deep walk, pseudo file systems, and the rows the page reads.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../commands/command_env.hpp"
#include "app/state.hpp"
#include "commands/disk.hpp"
#include "disk/browse.hpp"
#include "disk/scan.hpp"
#include "harness/recording_channel.hpp"
#include "harness/temp_dir.hpp"
#include "harness/test_app.hpp"

namespace pallwyn::test {
namespace {

namespace fs = std::filesystem;

void make_file(const fs::path& p, std::uintmax_t size) {
  std::ofstream(p).flush();
  fs::resize_file(p, size);  // sparse: the apparent length is what counts
}

std::uint64_t find_sum(const fs::path& root, const char* type = "f") {
  std::string cmd = "find '" + root.string() + "' -type " + type + " -printf '%s\\n'";
  FILE* pipe = popen(cmd.c_str(), "r");
  std::uint64_t sum = 0;
  unsigned long long v = 0;
  while (fscanf(pipe, "%llu", &v) == 1) sum += v;
  pclose(pipe);
  return sum;
}

disk::DiskScanSummary walk(disk::DiskScan& scan) { return disk::disk_scan_blocking(scan, nullptr); }

class DiskCommands : public ::testing::Test {
 protected:
  DiskCommands() { env_.app()->shell = shell_; }
  Json scan(const std::string& id, const std::string& root) {
    return resolved(env_.call(
        "disk_scan", {{"scanId", id}, {"root", root}, {"onProgress", {{"__channel", 3}}}}));
  }
  Json call(const std::string& name, Json args) { return resolved(env_.call(name, args)); }

  CommandEnv env_{disk_commands()};
  std::shared_ptr<TestShell> shell_ = std::make_shared<TestShell>();
  std::shared_ptr<RecordingChannel> progress_ = shell_->add_recording_channel(3);
  TempDir t_;
};

TEST_F(DiskCommands, GeneratedTreeTotalsMatchFind) {
  // Folders of varied depth and width, sizes from a fixed sequence.
  std::uint64_t seed = 7;
  auto next = [&] { return seed = seed * 6364136223846793005ULL + 1442695040888963407ULL; };
  std::vector<fs::path> dirs{t_.path()};
  for (int i = 0; i < 120; ++i) {
    fs::path d = dirs[next() % dirs.size()] / ("d" + std::to_string(i));
    fs::create_directory(d);
    dirs.push_back(d);
  }
  std::vector<std::uint64_t> sizes;
  for (int i = 0; i < 1500; ++i) {
    sizes.push_back(next() % 5'000'000);
    make_file(dirs[next() % dirs.size()] / ("f" + std::to_string(i)), sizes.back());
  }
  const Json summary = scan("s", t_.path().string());
  ASSERT_TRUE(summary.is_object()) << summary;
  EXPECT_EQ(summary["size"], find_sum(t_.path()));
  EXPECT_EQ(summary["files"], 1500u);
  EXPECT_EQ(summary["dirs"], 120u);
  EXPECT_EQ(summary["denied"], 0u);
  EXPECT_EQ(summary["cancelled"], false);
  const Json root = call("disk_root", {{"scanId", "s"}});
  EXPECT_EQ(root["size"], summary["size"]);
  EXPECT_EQ(root["kind"], "dir");
  EXPECT_EQ(root["name"], t_.path().filename().string());
  // Every level's rows add up to their folder and come largest first.
  std::vector<std::pair<Json, Json>> todo{{Json::array(), root}};
  while (!todo.empty()) {
    auto [path, row] = todo.back();
    todo.pop_back();
    const Json rows = call("disk_children", {{"scanId", "s"}, {"path", path}});
    std::uint64_t sum = 0, last = UINT64_MAX;
    for (const auto& r : rows) {
      EXPECT_LE(r["size"].get<std::uint64_t>(), last);
      last = r["size"];
      sum += r["size"].get<std::uint64_t>();
      if (r["kind"] == "dir") {
        Json p = path;
        p.push_back(r["name"]);
        todo.push_back({p, r});
      }
    }
    EXPECT_EQ(sum, row["size"].get<std::uint64_t>()) << path;
  }
  // Folders walked by other threads still give their files to the one top list.
  const Json top = call("disk_top_files", {{"scanId", "s"}});
  ASSERT_EQ(top.size(), 200u);
  std::sort(sizes.rbegin(), sizes.rend());
  for (std::size_t i = 0; i < 200; ++i) EXPECT_EQ(top[i]["size"], sizes[i]) << i;
  EXPECT_TRUE(fs::exists(top[0]["path"].get<std::string>()));
  EXPECT_EQ(top[0]["size"].get<std::uint64_t>(), fs::file_size(top[0]["path"].get<std::string>()));
}

TEST_F(DiskCommands, FiveHundredFilesKeepTheirThirtyLargest) {
  fs::create_directory(t_ / "many");
  std::uint64_t total = 0;
  for (int i = 0; i < 500; ++i) {
    const std::uint64_t size = (i * 7919) % 1000 + 1;  // a permutation of 1..1000's residues
    make_file(t_ / "many" / ("f" + std::to_string(i)), size);
    total += size;
  }
  scan("s", t_.path().string());
  const Json files = call("disk_files", {{"scanId", "s"}, {"path", {"many"}}});
  ASSERT_EQ(files.size(), 30u);
  std::vector<std::uint64_t> sizes;
  for (int i = 0; i < 500; ++i) sizes.push_back((i * 7919) % 1000 + 1);
  std::sort(sizes.rbegin(), sizes.rend());
  for (std::size_t i = 0; i < 30; ++i) {
    EXPECT_EQ(files[i]["size"], sizes[i]) << i;
    EXPECT_EQ(files[i]["kind"], "file");
    EXPECT_EQ(files[i]["files"], 1u);
    EXPECT_EQ(files[i]["dirs"], 0u);
  }
  const Json rows = call("disk_children", {{"scanId", "s"}, {"path", {"many"}}});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], (Json{{"name", ""},
                           {"kind", "files"},
                           {"size", total},
                           {"files", 500},
                           {"dirs", 0},
                           {"modified", 0}}));
  EXPECT_EQ(call("disk_root", {{"scanId", "s"}})["files"], 500u);
}

TEST(DiskWalk, TopListStaysAtTwoHundredAndEqualSizesKeepTheirOrder) {
  TempDir t;
  for (int i = 0; i < 250; ++i) make_file(t / ("f" + std::to_string(i)), 1000 + i);
  disk::DiskScan scan(t.path().string());
  walk(scan);
  ASSERT_EQ(scan.top.size(), 200u);
  for (std::size_t i = 0; i < 200; ++i) EXPECT_EQ(scan.top[i].size, 1249 - i);
  EXPECT_EQ(scan.top[0].path, (t.path() / "f249").string());

  // A full heap of equal sizes takes no further file of that size; the folder keeps the
  // files in the order the system listed them.
  TempDir same;
  for (int i = 0; i < 201; ++i) make_file(same / ("f" + std::to_string(i)), 10);
  disk::DiskScan equal(same.path().string());
  walk(equal);
  EXPECT_EQ(equal.top.size(), 200u);
  std::vector<std::string> listed;
  for (const auto& e : fs::directory_iterator(same.path())) {
    listed.push_back(e.path().filename().string());
  }
  ASSERT_EQ(equal.tree->files.size(), 30u);
  for (std::size_t i = 0; i < 30; ++i) EXPECT_EQ(equal.tree->files[i].name, listed[i]);
  EXPECT_EQ(equal.tree->file_count, 201u);
}

TEST(DiskWalk, SymlinksAddNothingAndHardLinksCountAgain) {
  TempDir t;
  fs::create_directory(t / "real");
  make_file(t / "real" / "big", 1'000'000);
  fs::create_symlink(t / "real" / "big", t / "link-to-file");
  fs::create_directory_symlink(t / "real", t / "link-to-dir");
  fs::create_hard_link(t / "real" / "big", t / "second-name");
  disk::DiskScan scan(t.path().string());
  const auto s = walk(scan);
  EXPECT_EQ(s.size, 2'000'000u);
  EXPECT_EQ(s.files, 2u);
  EXPECT_EQ(s.dirs, 1u);
  ASSERT_EQ(scan.tree->children.size(), 1u);
  EXPECT_EQ(scan.tree->children[0].name, "real");
}

// The walk under an unprivileged user: root opens any folder whatever its mode, so the test
// drops to "nobody" in a forked child and hands the summary back through a pipe.
disk::DiskScanSummary walk_as_unprivileged(const std::string& root) {
  if (geteuid() != 0) {
    disk::DiskScan scan(root);
    return walk(scan);
  }
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    disk::DiskScan scan(root);
    auto s = disk::disk_scan_blocking(scan, nullptr);
    if (write(fds[1], &s, sizeof s) != sizeof s) _exit(3);
    _exit(0);
  }
  close(fds[1]);
  disk::DiskScanSummary s;
  EXPECT_EQ(read(fds[0], &s, sizeof s), static_cast<ssize_t>(sizeof s));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(status, 0);
  return s;
}

TEST(DiskWalk, AFolderThatCannotBeOpenedIsCountedAndTheWalkGoesOn) {
  TempDir t;
  fs::permissions(t.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
  fs::create_directories(t / "open" / "inner");
  make_file(t / "open" / "inner" / "a", 500);
  fs::create_directory(t / "shut");
  make_file(t / "shut" / "hidden", 9000);
  make_file(t / "top", 100);
  fs::permissions(t / "shut", fs::perms::none);
  const auto s = walk_as_unprivileged(t.path().string());
  fs::permissions(t / "shut", fs::perms::owner_all);
  EXPECT_EQ(s.denied, 1u);
  EXPECT_EQ(s.dirs, 3u);  // open, inner and the shut one
  EXPECT_EQ(s.size, 600u);
  EXPECT_EQ(s.files, 2u);
  EXPECT_FALSE(s.cancelled);
}

// Cancels the scan from its first progress message, as the page's "Parar" would.
class CancelOnProgress : public Channel {
 public:
  explicit CancelOnProgress(disk::DiskScan& scan) : scan_(scan) {}
  void send(Json message) override {
    last = message;
    scan_.cancelled = true;
  }
  void send_bytes(std::span<const std::uint8_t>) override {}
  std::uint64_t id() const override { return 1; }
  Json last;

 private:
  disk::DiskScan& scan_;
};

TEST(DiskWalk, CancelDuringADeepWalkKeepsABrowsablePartialTree) {
  TempDir t;
  // A chain of deep folders; grown until the walk lasts long enough to report progress once.
  int chains = 0;
  auto grow = [&] {
    fs::path d = t / ("chain" + std::to_string(chains++));
    for (int level = 0; level < 60; ++level) {
      d /= "level" + std::to_string(level);
      fs::create_directories(d);
      for (int f = 0; f < 40; ++f) make_file(d / ("f" + std::to_string(f)), 100);
    }
  };
  for (int attempt = 0; attempt < 40; ++attempt) {
    grow();
    auto scan = std::make_shared<disk::DiskScan>(t.path().string());
    auto channel = std::make_shared<CancelOnProgress>(*scan);
    const auto s = disk::disk_scan_blocking(*scan, channel);
    if (channel->last.is_null()) {
      EXPECT_FALSE(s.cancelled);  // under 150 ms: no progress at all
      EXPECT_EQ(s.size, find_sum(t.path()));
      continue;
    }
    EXPECT_EQ(channel->last.begin().key(), "files");
    EXPECT_TRUE(s.cancelled);
    EXPECT_LT(s.size, find_sum(t.path()));
    EXPECT_EQ(s.size, scan->tree->size);
    // The partial tree still adds up, level by level.
    const disk::DiskFolder* at = &*scan->tree;
    std::vector<std::string> path;
    while (true) {
      std::uint64_t sum = at->own_bytes;
      for (const auto& c : at->children) sum += c.size;
      EXPECT_EQ(sum, at->size);
      const Json rows = disk::children_nodes(*scan, path);
      EXPECT_EQ(rows.size(), at->children.size() + (at->own_files > 0 ? 1 : 0));
      if (at->children.empty()) break;
      at = &at->children.front();
      path.push_back(at->name);
    }
    return;
  }
  FAIL() << "the walk never lasted 150 ms";
}

// Whether /dev is the kernel's device file system here (in some containers it is a tmpfs).
bool dev_is_devtmpfs() {
  std::ifstream table("/proc/self/mountinfo");
  std::string line;
  while (std::getline(table, line)) {
    if (line.find(" /dev ") != std::string::npos && line.find(" - devtmpfs ") != std::string::npos)
      return true;
  }
  return false;
}

TEST(DiskWalk, PseudoFileSystemsAreNotWalked) {
  std::vector<const char*> roots{"/proc", "/sys"};
  if (dev_is_devtmpfs()) roots.push_back("/dev");
  for (const char* root : roots) {
    disk::DiskScan scan(root);
    const auto s = walk(scan);
    EXPECT_EQ(s.size, 0u) << root;
    EXPECT_EQ(s.files, 0u) << root;
    EXPECT_EQ(s.denied, 0u) << root;
  }
  // The whole machine: "/" is named "/", and /proc and /sys sit in it as empty folders.
  disk::DiskScan scan("/");
  const auto s = walk(scan);
  EXPECT_EQ(scan.tree->name, "/");
  for (const char* name : {"proc", "sys"}) {
    auto it = std::find_if(scan.tree->children.begin(), scan.tree->children.end(),
                           [&](const auto& c) { return c.name == name; });
    ASSERT_NE(it, scan.tree->children.end()) << name;
    EXPECT_EQ(it->size, 0u) << name;
    EXPECT_EQ(it->file_count, 0u) << name;
    EXPECT_TRUE(it->children.empty()) << name;
  }
  for (const auto& top : scan.top) {
    EXPECT_FALSE(top.path.starts_with("/proc/")) << top.path;
    EXPECT_FALSE(top.path.starts_with("/sys/")) << top.path;
  }
  EXPECT_LT(s.size, 1ULL << 46);  // far below the 128 TiB of /proc/kcore
}

TEST(DiskWalk, RootNames) {
  EXPECT_EQ(disk::root_folder_name("/"), "/");
  EXPECT_EQ(disk::root_folder_name("/home/user"), "user");
  EXPECT_EQ(disk::root_folder_name("/home/user/"), "user");
}

TEST_F(DiskCommands, RowsErrorsAndTheScanLifecycle) {
  fs::create_directory(t_ / "sub");
  make_file(t_ / "sub" / "x", 3072);
  for (const char* n : {"a", "b", "c"}) make_file(t_ / n, 1024);
  const std::string spaced = " " + t_.path().string() + " ";
  const Json summary = scan("s", spaced);
  EXPECT_EQ(summary["size"], 6144u);
  std::vector<std::string> keys;
  for (auto& [k, v] : summary.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"size", "files", "dirs", "denied", "elapsedMs",
                                            "cancelled"}));
  EXPECT_TRUE(progress_->messages().empty() || summary["elapsedMs"].get<int>() >= 150);

  const Json rows = call("disk_children", {{"scanId", "s"}, {"path", Json::array()}});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["name"], "sub");
  EXPECT_EQ(rows[0]["kind"], "dir");
  EXPECT_EQ(rows[1]["kind"], "files");
  EXPECT_EQ(rows[1]["files"], 3u);
  EXPECT_EQ(call("disk_children", {{"scanId", "s"}, {"path", {"sub", "nope"}}}), Json::array());
  EXPECT_EQ(call("disk_files", {{"scanId", "s"}, {"path", {"nope"}}}), Json::array());
  EXPECT_EQ(call("disk_drives", Json::object()), Json::array({"/"}));

  EXPECT_EQ(rejection(env_.call("disk_scan", {{"scanId", "m"},
                                              {"root", " /no/such/folder "},
                                              {"onProgress", {{"__channel", 3}}}})),
            "a pasta não existe:  /no/such/folder ");
  EXPECT_FALSE(env_.app()->state->disk_scans.contains("m"));
  EXPECT_EQ(call("disk_cancel", {{"scanId", "unknown"}}), Json(nullptr));
  EXPECT_EQ(call("disk_close", {{"scanId", "unknown"}}), Json(nullptr));
  EXPECT_EQ(call("disk_close", {{"scanId", "s"}}), Json(nullptr));
  for (const char* name : {"disk_root", "disk_top_files", "disk_children", "disk_files"}) {
    EXPECT_EQ(rejection(env_.call(name, {{"scanId", "s"}, {"path", Json::array()}})),
              "a varredura não existe mais")
        << name;
  }
}

TEST(DiskWalk, BrowsingBeforeTheWalkEndsSeesNothing) {
  disk::DiskScan scan("/nowhere");
  EXPECT_EQ(disk::root_node(scan), Json(nullptr));
  EXPECT_EQ(disk::children_nodes(scan, {}), Json::array());
  EXPECT_EQ(disk::top_files_json(scan), Json::array());
}

}  // namespace
}  // namespace pallwyn::test
