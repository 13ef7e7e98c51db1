// The disk usage walk and its commands on trees generated in a temporary folder: totals
// against find(1), the per-folder and whole-scan file limits, links, unreadable folders,
// cancelling a deep walk, pseudo file systems, and the rows the page reads.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "../commands/command_env.hpp"
#include "app/state.hpp"
#include "commands/disk.hpp"
#include "disk/browse.hpp"
#include "disk/scan.hpp"
#include "harness/find_sizes.hpp"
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

// What a walk in a private mount namespace found, handed back through a pipe.
struct MountedWalk {
  disk::DiskScanSummary summary;
  disk::DiskScanSummary pseudo_roots[3];  // the mounted proc, sys and dev scanned as roots
  int pseudo_root_count = 0;
  std::uint64_t mounted_size[3] = {};  // the proc, sys and dev folders inside the tree
  std::uint64_t mounted_files[3] = {};
  bool mounted_empty[3] = {};
  bool top_in_pseudo = false;
};

bool map_self_as_root(uid_t uid, gid_t gid) {
  auto put = [](const char* file, const std::string& text) {
    std::ofstream out(file);
    out << text;
    out.flush();
    return static_cast<bool>(out);
  };
  return put("/proc/self/setgroups", "deny") &&
         put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n") &&
         put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n");
}

// Runs `body` in a forked child with its own user and mount namespaces (the machine's own
// mounts are never touched) and hands back what it wrote into its result; none when such
// namespaces are not available here. `body` answers false when a step failed.
template <class Result, class Body>
std::optional<Result> in_mount_namespace(Body body) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 || !map_self_as_root(uid, gid) ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      _exit(77);
    }
    Result r{};
    if (!body(r)) _exit(3);
    _exit(write(fds[1], &r, sizeof r) == sizeof r ? 0 : 4);
  }
  close(fds[1]);
  Result r{};
  const ssize_t got = read(fds[0], &r, sizeof r);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77) return std::nullopt;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(got, static_cast<ssize_t>(sizeof r));
  return r;
}

// Binds the kernel's proc, sys and (when it is one) devtmpfs folders and a tmpfs into a tree
// the test builds, and walks it.
TEST(DiskWalk, PseudoFileSystemsAreNotWalked) {
  TempDir t;
  for (const char* name : {"proc", "sys", "dev", "ram", "data"}) fs::create_directory(t / name);
  make_file(t / "data" / "real", 1000);
  const bool with_dev = dev_is_devtmpfs();
  const std::string root = t.path().string();
  auto w = in_mount_namespace<MountedWalk>([&](MountedWalk& out) {
    const char* sources[3] = {"/proc", "/sys", "/dev"};
    const int mounted = with_dev ? 3 : 2;
    for (int i = 0; i < mounted; ++i) {
      const std::string at = root + sources[i];
      if (mount(sources[i], at.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) return false;
    }
    const std::string ram = root + "/ram";
    if (mount("tmpfs", ram.c_str(), "tmpfs", 0, "size=1m") != 0) return false;
    make_file(ram + "/held", 700);
    disk::DiskScan scan(root);
    out.summary = disk::disk_scan_blocking(scan, nullptr);
    for (int i = 0; i < mounted; ++i) {
      const std::string name = sources[i] + 1;
      auto it = std::find_if(scan.tree->children.begin(), scan.tree->children.end(),
                             [&](const auto& c) { return c.name == name; });
      if (it == scan.tree->children.end()) return false;
      out.mounted_size[i] = it->size;
      out.mounted_files[i] = it->file_count;
      out.mounted_empty[i] = it->children.empty();
      disk::DiskScan as_root(root + sources[i]);
      out.pseudo_roots[i] = disk::disk_scan_blocking(as_root, nullptr);
    }
    out.pseudo_root_count = mounted;
    for (const auto& top : scan.top) {
      for (const char* source : sources) {
        if (top.path.starts_with(root + source + "/")) out.top_in_pseudo = true;
      }
    }
    return true;
  });
  if (!w) GTEST_SKIP() << "no user and mount namespaces here";

  // The tree's own file and the tmpfs's file count; the kernel's views add nothing.
  EXPECT_EQ(w->summary.size, 1700u);
  EXPECT_EQ(w->summary.files, 2u);
  EXPECT_EQ(w->summary.denied, 0u);
  EXPECT_FALSE(w->top_in_pseudo);
  ASSERT_EQ(w->pseudo_root_count, with_dev ? 3 : 2);
  for (int i = 0; i < w->pseudo_root_count; ++i) {
    EXPECT_EQ(w->mounted_size[i], 0u) << i;
    EXPECT_EQ(w->mounted_files[i], 0u) << i;
    EXPECT_TRUE(w->mounted_empty[i]) << i;
    EXPECT_EQ(w->pseudo_roots[i].size, 0u) << i;
    EXPECT_EQ(w->pseudo_roots[i].files, 0u) << i;
    EXPECT_EQ(w->pseudo_roots[i].denied, 0u) << i;
  }
}

// A folder bound again below itself shows the same folder (device and inode) twice; its
// files count once, and the second sight is an empty folder.
TEST(DiskWalk, AFolderMountedInsideItselfCountsOnce) {
  TempDir t;
  fs::create_directories(t / "a" / "again");
  make_file(t / "a" / "file", 4096);
  const std::string root = t.path().string();
  auto s = in_mount_namespace<disk::DiskScanSummary>([&](disk::DiskScanSummary& out) {
    if (mount((root + "/a").c_str(), (root + "/a/again").c_str(), nullptr, MS_BIND, nullptr) != 0)
      return false;
    disk::DiskScan scan(root);
    out = disk::disk_scan_blocking(scan, nullptr);
    return true;
  });
  if (!s) GTEST_SKIP() << "no user and mount namespaces here";
  EXPECT_EQ(s->size, 4096u);
  EXPECT_EQ(s->files, 1u);
  EXPECT_EQ(s->dirs, 2u);  // a, and a/again seen once more as an empty folder
}

// Folder names that are not UTF-8 show replacement characters; where two of them would then
// look alike, their bytes are written out instead, so each one can be opened by its name.
TEST(DiskWalk, FoldersWhoseNamesAreNotUtf8CanEachBeReached) {
  TempDir t;
  const std::vector<std::pair<std::string, std::uintmax_t>> folders = {
      {"\xff", 100}, {"\xfe", 200}, {"solo\xfc", 300}, {"plain", 400}};
  for (const auto& [name, size] : folders) {
    fs::create_directory(t.path() / name);
    make_file(t.path() / name / "f", size);
  }
  disk::DiskScan scan(t.path().string());
  walk(scan);
  const Json rows = disk::children_nodes(scan, {});
  std::map<std::string, std::uint64_t> shown;
  for (const auto& row : rows)
    shown[row["name"].get<std::string>()] = row["size"].get<std::uint64_t>();
  EXPECT_EQ(shown, (std::map<std::string, std::uint64_t>{
                       {"\\xFF", 100}, {"\\xFE", 200}, {"solo\xef\xbf\xbd", 300}, {"plain", 400}}));
  for (const auto& [name, size] : shown) {
    const std::vector<std::string> path{name};
    const Json files = disk::file_nodes(scan, path);
    ASSERT_EQ(files.size(), 1u) << name;
    EXPECT_EQ(files[0]["size"], size) << name;
  }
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

// A second scan under a running scan's id takes its place; the first one, which nothing can
// reach any more, is told to stop.
TEST_F(DiskCommands, AReplacedScanIsCancelled) {
  auto running = std::make_shared<disk::DiskScan>("/elsewhere");
  (void)env_.app()->state->disk_scans.insert_or_replace("s", running);
  make_file(t_ / "a", 10);
  EXPECT_EQ(scan("s", t_.path().string())["size"], 10u);
  EXPECT_TRUE(running->cancelled);
  auto now = env_.app()->state->disk_scans.find("s");
  ASSERT_TRUE(now);
  EXPECT_NE(*now, running);
  EXPECT_FALSE((*now)->cancelled);
}

TEST(DiskWalk, BrowsingBeforeTheWalkEndsSeesNothing) {
  disk::DiskScan scan("/nowhere");
  EXPECT_EQ(disk::root_node(scan), Json(nullptr));
  EXPECT_EQ(disk::children_nodes(scan, {}), Json::array());
  EXPECT_EQ(disk::top_files_json(scan), Json::array());
}

}  // namespace
}  // namespace pallwyn::test
