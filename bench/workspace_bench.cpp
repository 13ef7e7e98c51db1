// Workspace file speed on a 10 MB document, as ratios against named baselines in the same
// process:
//   save (checks, ".bak" copy, pretty text, fsynced atomic write) vs the same work done plainly:
//   the previous file read and written as ".bak", nlohmann's dump(2), each file written to a
//   temporary, fsynced, renamed and its folder fsynced;
//   load (read, strict parse, checks) vs nlohmann's own parse of the same bytes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "scratch_dir.hpp"
#include "timing_reporter.hpp"
#include "workspace/workspace_file.hpp"

namespace {

using namespace pallwyn;
namespace fs = std::filesystem;

using Scratch = bench::ScratchDir;

Scratch& scratch() {
  static Scratch s;
  return s;
}

// Projects of connection nodes shaped like the page's, until the pretty text passes 10 MB.
const Json& document() {
  static const Json doc = [] {
    Json d = workspace::default_workspace();
    std::size_t approx = 0;
    for (int p = 0; approx < 10u * 1024 * 1024; ++p) {
      Json project = {{"id", "project-" + std::to_string(p)},
                      {"name", "Projeto " + std::to_string(p)}};
      Json nodes = Json::array();
      for (int n = 0; n < 100; ++n) {
        Json node = Json::object();
        node["id"] = "7f1c2a9e-" + std::to_string(p) + "-4000-8000-" + std::to_string(n);
        node["kind"] = "connection";
        node["name"] = "servidor " + std::to_string(n) + " — produção";
        node["protocol"] = "ssh";
        node["ssh"] = {{"host", "10.0." + std::to_string(p % 256) + "." + std::to_string(n)},
                       {"port", 22},
                       {"username", "deploy"},
                       {"auth", {{"method", "agent"}}},
                       {"keepaliveSecs", 30},
                       {"connectTimeoutSecs", 15}};
        node["notes"] = "linha um\nlinha \"dois\"\t" + std::string(120, 'n');
        node["commands"] = Json::array({"uptime", "df -h", "journalctl -n 50"});
        node["zoom"] = 1.25;
        nodes.push_back(std::move(node));
      }
      approx += nodes.dump(2).size();
      project["nodes"] = std::move(nodes);
      project["tunnels"] = Json::array();
      d["projects"].push_back(std::move(project));
    }
    return d;
  }();
  return doc;
}

void BM_WorkspaceSave(benchmark::State& state) {
  const auto& doc = document();
  for (auto _ : state) {
    if (!workspace::save_workspace_file(scratch().dir, doc)) state.SkipWithError("save failed");
  }
  state.counters["bytes"] = static_cast<double>(fs::file_size(scratch().dir / "workspace.json"));
}

// What any careful program does to save a document: the previous file read and kept as ".bak",
// the new text written to a temporary file, fsynced, renamed over the old one and the folder
// fsynced (both files), with plain POSIX calls.
bool plain_atomic_write(const fs::path& path, const std::string& text) {
  const std::string tmp = path.string() + ".tmp";
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return ::close(fd), false;
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) return ::close(fd), false;
  if (::close(fd) != 0 || ::rename(tmp.c_str(), path.c_str()) != 0) return false;
  const int dfd = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return false;
  const bool ok = ::fsync(dfd) == 0;
  ::close(dfd);
  return ok;
}

void BM_BaselineDumpAndWrite(benchmark::State& state) {
  const auto& doc = document();
  const auto path = scratch().dir / "baseline.json";
  if (!plain_atomic_write(path, doc.dump(2))) std::abort();
  for (auto _ : state) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream previous;
    previous << in.rdbuf();
    if (!plain_atomic_write(scratch().dir / "baseline.json.bak", previous.str()) ||
        !plain_atomic_write(path, doc.dump(2)))
      state.SkipWithError("baseline write failed");
  }
}

void BM_WorkspaceLoad(benchmark::State& state) {
  if (!workspace::save_workspace_file(scratch().dir, document())) std::abort();
  for (auto _ : state) {
    auto doc = workspace::load_workspace_file(scratch().dir);
    if (!doc) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(doc);
  }
}

void BM_BaselineReadAndParse(benchmark::State& state) {
  if (!workspace::save_workspace_file(scratch().dir, document())) std::abort();
  const auto path = scratch().dir / "workspace.json";
  for (auto _ : state) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    auto doc = Json::parse(text.str());
    benchmark::DoNotOptimize(doc);
  }
}

BENCHMARK(BM_WorkspaceSave)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_BaselineDumpAndWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_WorkspaceLoad)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_BaselineReadAndParse)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  bench::TimingReporter reporter;
  // In turns, ours and the baseline alternating.
  bench::run_in_turns(argc, argv, reporter,
                      {"BM_WorkspaceSave", "BM_BaselineDumpAndWrite", "BM_WorkspaceLoad",
                       "BM_BaselineReadAndParse"});
  const auto print = [&reporter](const char* label, const char* name) {
    if (const auto t = reporter.time(name)) std::printf("  %-40s %8.1f ms\n", label, *t);
  };
  const auto print_ratio = [&reporter](const char* label, const char* ours, const char* base) {
    if (const auto r = reporter.ratio(ours, base)) std::printf("  %-40s %8.2f\n", label, *r);
  };
  std::printf("\n%s build, load %s\n", PALLWYN_BUILD_TYPE, bench::load_average().c_str());
  std::printf("\nworkspace of 10 MB (aim: under 200 ms each)\n");
  print("save", "BM_WorkspaceSave");
  print("load", "BM_WorkspaceLoad");
  std::printf("ratios (ours / baseline, lower is better)\n");
  print_ratio("save / .bak + dump(2) + fsynced writes", "BM_WorkspaceSave",
              "BM_BaselineDumpAndWrite");
  print_ratio("load / nlohmann parse", "BM_WorkspaceLoad", "BM_BaselineReadAndParse");
  reporter.row("workspace save 10 MB vs dump+.bak+write+fsync", "BM_WorkspaceSave",
               "BM_BaselineDumpAndWrite");
  reporter.row("workspace load 10 MB vs nlohmann parse", "BM_WorkspaceLoad",
               "BM_BaselineReadAndParse");
  benchmark::Shutdown();
  return 0;
}
