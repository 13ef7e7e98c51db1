// The owner's round in the real window (reload, lock screen, typed password, SSH tab, a
// command's output) while another account ("nobody") floods every loopback port of the
// program, against the same round with the flood paused: rounds in turns, the median and the
// slowest of each side. Needs root (to connect as another account); says so and ends otherwise.
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "bench_row.hpp"
#include "harness/flood.hpp"
#include "harness/owner_round.hpp"
#include "harness/x_input.hpp"

int main() {
  using namespace pallwyn::test;
  using namespace pallwyn::test::owner_round;
  if (::geteuid() != 0 || ::getpwnam("nobody") == nullptr) {
    std::printf("skipped: needs root and the account \"nobody\"\n");
    return 0;
  }
  int pairs = 5;
  if (const char* n = std::getenv("PALLWYN_BENCH_ROUNDS"); n && std::atoi(n) > 0)
    pairs = std::atoi(n);
  park_pointer();
  Rig rig;
  if (auto ready = rig.prepare(); !ready) {
    std::fprintf(stderr, "set-up: %s\n", ready.error().c_str());
    return 1;
  }
  ForeignFlood flood(rig.ports(), {.keep = 256, .drippers = 64});
  if (!flood.started() || !flood.reached(5000)) {
    std::fprintf(stderr, "the flood did not start\n");
    return 1;
  }
  flood.pause();
  const Rounds r = run_rounds(rig, flood, pairs);
  for (const auto& failure : r.failures) std::fprintf(stderr, "%s\n", failure.c_str());
  std::printf("flood: %llu connections, %llu drips; descriptors %d, at most %d\n",
              static_cast<unsigned long long>(flood.connections_made()),
              static_cast<unsigned long long>(flood.drips_sent()), r.descriptors_before,
              r.most_descriptors);
  pallwyn::bench::row("owner's round (reload to SSH output), median, flooded vs calm",
                      median(r.flooded), median(r.calm), "s");
  pallwyn::bench::row("owner's round (reload to SSH output), slowest, flooded vs calm",
                      largest(r.flooded), largest(r.calm), "s");
  rig.page().request_exit();
  return r.failures.empty() && r.mcp_answered == r.mcp_asked ? 0 : 1;
}
