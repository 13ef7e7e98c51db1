// Bridge figures on the real shell: inline call round trip, JSON channel rate, and byte
// channel throughput against a bare app:// fetch of the same bytes in the same run.
// Run under Xvfb and a session bus (scripts/run-bench does).
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/app.hpp"
#include "shell/shell.hpp"
#include "timing_reporter.hpp"

using namespace pallwyn;

namespace {

constexpr std::size_t kFrame = 8u << 20;
constexpr int kFrames = 40;
constexpr int kCalls = 3000;
constexpr int kMessages = 100000;

constexpr const char* kPage =
    "<!doctype html><meta charset=\"utf-8\"><script src=\"bench.js\"></script>";

constexpr const char* kScript = R"JS(
const P = window.__PALLWYN__;
(async () => {
  const out = {};
  for (let i = 0; i < 200; i++) await P.invoke('ping', { i });
  // Back to back: the back end times the gap from one call to the next, a full round trip.
  await P.invoke('ping_start');
  for (let i = 0; i < CALLS; i++) await P.invoke('ping', { i });

  {
    const ch = new P.Channel();
    let got = 0, finish;
    const done = new Promise((r) => { finish = r; });
    ch.onmessage = () => { if (++got === MESSAGES) finish(); };
    const t = performance.now();
    await P.invoke('json_burst', { ch });
    await done;
    out.jsonPerSecond = MESSAGES / ((performance.now() - t) / 1000);
  }

  {
    let bytes = 0;
    const t = performance.now();
    for (let i = 0; i < FRAMES; i++) bytes += (await (await fetch('blob.bin')).arrayBuffer()).byteLength;
    out.bareMBps = bytes / 1e6 / ((performance.now() - t) / 1000);
  }
  {
    const ch = new P.Channel();
    let got = 0, bytes = 0, finish;
    const done = new Promise((r) => { finish = r; });
    ch.onbytes = (u8) => { bytes += u8.length; if (++got === FRAMES) finish(); };
    const t = performance.now();
    await P.invoke('bytes_burst', { ch });
    await done;
    out.channelMBps = bytes / 1e6 / ((performance.now() - t) / 1000);
  }
  {
    // One frame in flight at a time, as a remote desktop waiting on each frame would be.
    const ch = new P.Channel();
    let next;
    ch.onbytes = (u8) => next(u8.length);
    let bytes = 0;
    const t = performance.now();
    for (let i = 0; i < FRAMES; i++) {
      const arrived = new Promise((r) => { next = r; });
      await P.invoke('one_frame', { ch });
      bytes += await arrived;
    }
    out.channelStepMBps = bytes / 1e6 / ((performance.now() - t) / 1000);
  }
  await P.invoke('report', out);
})().catch((e) => P.invoke('report', { error: String(e) }));
)JS";

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::uint8_t> frame(kFrame);
  for (std::size_t i = 0; i < frame.size(); ++i)
    frame[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
  std::string script = kScript;
  auto replace = [&](const std::string& key, int value) {
    for (auto pos = script.find(key); pos != std::string::npos; pos = script.find(key)) {
      script.replace(pos, key.size(), std::to_string(value));
    }
  };
  replace("CALLS", kCalls);
  replace("MESSAGES", kMessages);
  replace("FRAMES", kFrames);

  char dir_template[] = "/tmp/pallwyn-bench-XXXXXX";
  const std::string dir = mkdtemp(dir_template);

  auto app = std::make_shared<AppContext>();
  app->argv.assign(argv, argv + argc);
  shell::ShellOptions options;
  options.single_instance = false;
  options.app_id = "com.pallwyn.bench.bridge";
  options.website_data_dir = dir + "/web";
  options.assets = [&](std::string_view path) -> shell::BytesPtr {
    if (path == "index.html") return shell::BytesPtr(g_bytes_new_static(kPage, std::strlen(kPage)));
    if (path == "bench.js") return shell::BytesPtr(g_bytes_new(script.data(), script.size()));
    if (path == "blob.bin") return shell::BytesPtr(g_bytes_new_static(frame.data(), frame.size()));
    return nullptr;
  };
  std::vector<std::jthread> workers;
  Json report;
  gint64 last_ping = 0;
  bool timing = false;
  std::vector<double> gaps;
  shell::ShellHooks hooks;
  hooks.dispatch = [&](CommandCall call) {
    auto channel = [&] {
      return call.app->shell->channel(call.args["ch"]["__channel"].get<std::uint64_t>());
    };
    if (call.name == "ping_start" || call.name == "ping") {
      const gint64 now = g_get_monotonic_time();
      if (call.name == "ping_start")
        timing = true;
      else if (timing)
        gaps.push_back(static_cast<double>(now - last_ping) / 1000);
      last_ping = now;
      call.reply->resolve(call.args);
    } else if (call.name == "json_burst") {
      workers.emplace_back([ch = channel()] {
        for (int n = 0; n < kMessages; ++n) ch->send(Json{{"n", n}, {"text", "a terminal line"}});
      });
      call.reply->resolve(nullptr);
    } else if (call.name == "bytes_burst") {
      workers.emplace_back([ch = channel(), &frame] {
        for (int n = 0; n < kFrames; ++n) ch->send_bytes(frame);
      });
      call.reply->resolve(nullptr);
    } else if (call.name == "one_frame") {
      channel()->send_bytes(frame);
      call.reply->resolve(nullptr);
    } else if (call.name == "report") {
      report = call.args;
      call.reply->resolve(nullptr);
      call.app->shell->exit(0);
    } else {
      return false;
    }
    return true;
  };
  const int status = shell::run_shell(argc, argv, app, std::move(options), std::move(hooks));
  workers.clear();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  if (status != 0 || report.contains("error") || report.empty()) {
    std::fprintf(stderr, "bridge bench failed (%d): %s\n", status, report.dump().c_str());
    return 1;
  }
  const double bare = report["bareMBps"].get<double>();
  std::printf("%s build, load %s\n", PALLWYN_BUILD_TYPE, bench::load_average().c_str());
  std::sort(gaps.begin(), gaps.end());
  const auto at = [&](double q) {
    return gaps.empty()
               ? 0.0
               : gaps[std::min(gaps.size() - 1, static_cast<std::size_t>(q * gaps.size()))];
  };
  std::printf("inline call round trip: median %.3f ms, p99 %.3f ms (%zu calls)\n", at(0.5),
              at(0.99), gaps.size());
  std::printf("JSON channel: %.0f messages/s (%d messages)\n",
              report["jsonPerSecond"].get<double>(), kMessages);
  std::printf("bare app:// fetch of 8 MB: %.1f MB/s\n", bare);
  std::printf("byte channel, 8 MB frames queued: %.1f MB/s (%.2f x bare fetch)\n",
              report["channelMBps"].get<double>(), report["channelMBps"].get<double>() / bare);
  std::printf("byte channel, one 8 MB frame at a time: %.1f MB/s (%.2f x bare fetch)\n",
              report["channelStepMBps"].get<double>(),
              report["channelStepMBps"].get<double>() / bare);
  return 0;
}
