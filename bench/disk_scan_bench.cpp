// Disk usage walk speed and memory, one run, against the standard tool in the same run:
//   a warm tree of 200,000 files in 2,000 folders, walked by disk_scan_blocking and by
//   `du -sbl` (apparent sizes, hard links counted each time, as the walk counts them);
//   peak memory growth of a walk over a folder-heavy and a file-heavy tree, in MB per 10,000
//   folders, to show it follows folders, not files.
// Each tree is generated in its own temporary folder and removed at the end.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_row.hpp"
#include "disk/scan.hpp"
#include "scratch_dir.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Scratch : pallwyn::bench::ScratchDir {
  Scratch() : ScratchDir("pallwyn-disk-bench-") {}
};

// `folders` folders of `files` files each, in a two-level layout; sizes from 0 to 64 KiB
// (sparse: only the apparent length is written).
void generate(const fs::path& root, int folders, int files) {
  for (int d = 0; d < folders; ++d) {
    fs::path dir = root / ("g" + std::to_string(d / 100)) / ("d" + std::to_string(d));
    fs::create_directories(dir);
    int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    for (int f = 0; f < files; ++f) {
      std::string name = "f" + std::to_string(f);
      int fd = openat(dfd, name.c_str(), O_CREAT | O_WRONLY, 0644);
      if (fd >= 0) {
        if (ftruncate(fd, ((d * 7919 + f * 104729) % 65536)) != 0) std::perror("ftruncate");
        close(fd);
      }
    }
    close(dfd);
  }
}

double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

double time_du(const fs::path& root) {
  auto t = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    execlp("du", "du", "-sbl", root.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return seconds_since(t);
}

double time_walk(const fs::path& root, std::uint64_t* files) {
  pallwyn::disk::DiskScan scan(root.string());
  auto t = Clock::now();
  auto s = pallwyn::disk::disk_scan_blocking(scan, nullptr);
  double took = seconds_since(t);
  *files = s.files;
  return took;
}

long peak_rss_kb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

// Peak RSS growth of one walk, measured in a fresh child so earlier peaks do not hide it.
double walk_growth_mb(const fs::path& root) {
  int fds[2];
  if (pipe(fds) != 0) std::abort();
  pid_t pid = fork();
  if (pid == 0) {
    long before = peak_rss_kb();
    pallwyn::disk::DiskScan scan(root.string());
    pallwyn::disk::disk_scan_blocking(scan, nullptr);
    long grown = peak_rss_kb() - before;
    if (write(fds[1], &grown, sizeof grown) != sizeof grown) _exit(1);
    _exit(0);
  }
  long grown = 0;
  if (read(fds[0], &grown, sizeof grown) != sizeof grown) grown = -1;
  waitpid(pid, nullptr, 0);
  close(fds[0]);
  close(fds[1]);
  return grown / 1024.0;
}

}  // namespace

int main() {
  std::printf("build type: %s\n", PALLWYN_BUILD_TYPE);
  {
    Scratch s;
    generate(s.dir, 2000, 100);
    time_du(s.dir);  // warms the caches for both
    std::uint64_t files = 0;
    time_walk(s.dir, &files);
    std::vector<double> du, walk;
    for (int i = 0; i < 3; ++i) {
      du.push_back(time_du(s.dir));
      walk.push_back(time_walk(s.dir, &files));
    }
    std::sort(du.begin(), du.end());
    std::sort(walk.begin(), walk.end());
    std::printf("warm tree: %llu files in 2000 folders\n", static_cast<unsigned long long>(files));
    std::printf("du -sbl: %.3f s  walk: %.3f s  ratio walk/du: %.2f (median of 3)\n", du[1],
                walk[1], walk[1] / du[1]);
    pallwyn::bench::row("disk scan, warm tree, walk vs du -sbl", walk[1], du[1], "s");
  }
  {
    Scratch folders, files;
    generate(folders.dir, 20000, 1);
    generate(files.dir, 2000, 100);
    const double a = walk_growth_mb(folders.dir);
    const double b = walk_growth_mb(files.dir);
    std::printf("peak RSS growth: 20000 folders x 1 file: %.1f MB (%.2f MB per 10,000 folders)\n",
                a, a / 2);
    std::printf("peak RSS growth: 2000 folders x 100 files: %.1f MB (%.2f MB per 10,000 folders)\n",
                b, b / 0.2);
  }
  return 0;
}
