// Vault speed against named baselines, as ratios:
//   unlock of a vault made with the program's own costs vs the argon2 tool deriving the same
//   key (same salt, costs and password; the tool's time includes starting its process);
//   a save of 1,000 connection secrets vs writing the same number of bytes through the same
//   fsynced atomic writer (what serialising and sealing add to the mandatory disk work); the
//   same with 1,000 password items beside the secrets. The key is derived once, before.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "lib/atomic_file.hpp"
#include "scratch_dir.hpp"
#include "text/base64.hpp"
#include "timing_reporter.hpp"
#include "vault/vault_file.hpp"

namespace {

using namespace pallwyn;
using namespace pallwyn::vault;
namespace fs = std::filesystem;

constexpr std::string_view kPassword = "benchmark master password";

using Scratch = bench::ScratchDir;

Scratch& scratch() {
  static Scratch s;
  return s;
}

// A vault with the costs the program gives every new vault, and a known text salt so the
// tool can be handed the same salt.
const std::string kSaltText = "bench-salt-16byt";
UnlockedVault full_cost_vault(std::size_t secrets) {
  UnlockedVault v;
  v.kdf = {"argon2id", base64_encode(kSaltText), kNewMemoryCostKib, kNewTimeCost, kNewParallelism};
  v.key = derive_vault_key(v.kdf, kPassword).value();
  for (std::size_t i = 0; i < secrets; ++i) {
    Secret& s = v.secrets["7f1c2a9e-0000-4000-8000-" + std::to_string(100000000000 + i)];
    s.password = "password-" + std::to_string(i) + "-with-some-length";
    if (i % 3 == 0) s.passphrase = "passphrase " + std::to_string(i);
    if (i % 10 == 0) s.private_key = std::string(400, 'k') + "\n";
  }
  return v;
}

// The same vault with 1,000 password items beside its secrets: what the vault view saves.
UnlockedVault full_cost_vault_with_items(std::size_t items) {
  UnlockedVault v = full_cost_vault(1000);
  v.folders = {"Trabalho", "Casa"};
  for (std::size_t i = 0; i < items; ++i) {
    VaultItem& item = v.items.emplace_back();
    item.id = "3b1d0c7e-0000-4000-8000-" + std::to_string(100000000000 + i);
    item.kind = "login";
    item.title = "Servidor " + std::to_string(i);
    item.username = "user" + std::to_string(i);
    item.url = "https://host-" + std::to_string(i) + ".example.test/login";
    item.folder = v.folders[i % 2];
    item.password = "item-password-" + std::to_string(i) + "-with-some-length";
    if (i % 4 == 0) item.notes = "uma nota\ncom duas linhas e \"aspas\"";
    if (i % 5 == 0) item.history.emplace_back("older-password-" + std::to_string(i), 1700000000);
    item.created = item.updated = 1700000000 + i;
  }
  return v;
}

void BM_Unlock(benchmark::State& state) {
  const fs::path path = scratch().dir / "unlock.json";
  if (!save_vault(path, full_cost_vault(0))) state.SkipWithError("save failed");
  for (auto _ : state) {
    auto v = read_vault_file(path, kPassword);
    if (!v) state.SkipWithError("unlock failed");
    benchmark::DoNotOptimize(v);
  }
}

void BM_Argon2Tool(benchmark::State& state) {
  const fs::path pw = scratch().dir / "pw";
  std::ofstream(pw) << kPassword;
  const std::string line = "argon2 " + kSaltText + " -id -v 13 -t " + std::to_string(kNewTimeCost) +
                           " -k " + std::to_string(kNewMemoryCostKib) + " -p " +
                           std::to_string(kNewParallelism) + " -l 32 -r < '" + pw.string() +
                           "' > /dev/null";
  for (auto _ : state) {
    if (std::system(line.c_str()) != 0) state.SkipWithError("argon2 tool failed (package argon2)");
  }
}

void BM_Save1000(benchmark::State& state) {
  const fs::path path = scratch().dir / "save.json";
  const UnlockedVault v = full_cost_vault(1000);
  for (auto _ : state) {
    if (!save_vault(path, v)) state.SkipWithError("save failed");
  }
  state.counters["bytes"] = static_cast<double>(fs::file_size(path));
}

void BM_Save1000Items(benchmark::State& state) {
  const fs::path path = scratch().dir / "save-items.json";
  const UnlockedVault v = full_cost_vault_with_items(1000);
  for (auto _ : state) {
    if (!save_vault(path, v)) state.SkipWithError("save failed");
  }
  state.counters["bytes"] = static_cast<double>(fs::file_size(path));
}

void atomic_write_of_size(benchmark::State& state, const UnlockedVault& v) {
  const fs::path path = scratch().dir / "plain.json";
  const std::string bytes(render_vault_file(v).value().size(), 'x');
  for (auto _ : state) {
    if (!write_file_atomic(path, std::string_view(bytes), 0600))
      state.SkipWithError("write failed");
  }
}

void BM_AtomicWriteSameSize(benchmark::State& state) {
  atomic_write_of_size(state, full_cost_vault(1000));
}

void BM_AtomicWriteSameSizeItems(benchmark::State& state) {
  atomic_write_of_size(state, full_cost_vault_with_items(1000));
}

BENCHMARK(BM_Unlock)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Argon2Tool)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Save1000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_AtomicWriteSameSize)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_Save1000Items)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_AtomicWriteSameSizeItems)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  bench::TimingReporter reporter;
  // In turns, ours and the baseline alternating.
  bench::run_in_turns(argc, argv, reporter,
                      {"BM_Unlock", "BM_Argon2Tool", "BM_Save1000", "BM_AtomicWriteSameSize",
                       "BM_Save1000Items", "BM_AtomicWriteSameSizeItems"});
  std::printf("\n%s build, load %s\n", PALLWYN_BUILD_TYPE, bench::load_average().c_str());
  std::printf("\nratios (ours / baseline, lower is better)\n");
  const auto print_ratio = [&reporter](const char* label, const char* ours, const char* base) {
    const auto a = reporter.time(ours), b = reporter.time(base);
    if (!a || !b) {
      std::printf("%s: n/a\n", label);
      return;
    }
    std::printf("%s: %.3f (%.1f ms vs %.1f ms)\n", label, *a / *b, *a, *b);
  };
  print_ratio("unlock / argon2 tool (aim <= 1.1)", "BM_Unlock", "BM_Argon2Tool");
  print_ratio("save of 1,000 secrets / atomic write of as many bytes", "BM_Save1000",
              "BM_AtomicWriteSameSize");
  print_ratio("save of 1,000 secrets and 1,000 items / atomic write of as many bytes (aim <= 2)",
              "BM_Save1000Items", "BM_AtomicWriteSameSizeItems");
  reporter.row("vault unlock vs argon2 tool", "BM_Unlock", "BM_Argon2Tool");
  reporter.row("vault save 1,000 secrets vs atomic write", "BM_Save1000", "BM_AtomicWriteSameSize");
  reporter.row("vault save 1,000 secrets+items vs atomic write", "BM_Save1000Items",
               "BM_AtomicWriteSameSizeItems");
  benchmark::Shutdown();
  return 0;
}
