// The listing of a 100,000-file folder over loopback as the page asks for it: the sftp_list
// command through the dispatcher, answered in the page's encoding (read, sorted, made JSON,
// written out), against OpenSSH's `sftp -b` with "ls -l" on the same folder of the same server
// (its output read by this process), in turns in one run. The sftp figure includes its own
// connection; ours runs on a session connected once, as the browser's does.
//
// Memory: our peak RSS during each listing (over the RSS before it) beside sftp's whole max
// RSS; this process's RSS and PSS before, after each listing (once the answer is dropped the
// way the window drops it and the figures hold still), and after files_disconnect. Growth is
// against the figure before the first listing.
//
// Then the same with the program and its window (part "page"): the page's call, its answer
// decoded by the page (timed there), and the back end's RSS and PSS. Run under Xvfb and a session
// bus (scripts/run-bench does). Only when asked for (`sftp_listing_bench pane`): the file
// browser's own refresh of the folder, from the click until the rows are shown.
// `sftp_listing_bench command` or `page` runs one part.
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/state.hpp"
#include "bench_row.hpp"
#include "connect/sessions.hpp"
#include "files/session.hpp"
#include "harness/find_program.hpp"
#include "harness/page.hpp"
#include "harness/sshd_harness.hpp"
#include "harness/test_app.hpp"
#include "lib/heap_trim.hpp"
#include "program/dispatch.hpp"
#include "program_options.hpp"
#include "runtime/runtime.hpp"
#include "self_memory.hpp"
#include "shell/bridge.hpp"

namespace {

using namespace pallwyn;
namespace fs = std::filesystem;
using bench::pss_mib;
using bench::status_mib;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kEntries = 100000;
constexpr int kRounds = 3;

double load1() {
  double l = -1;
  std::ifstream("/proc/loadavg") >> l;
  return l;
}

std::string build_note() {
#ifdef __OPTIMIZE__
  return std::string(PALLWYN_BUILD_TYPE) + ", optimised";
#else
  return std::string(PALLWYN_BUILD_TYPE) + ", NOT optimised";
#endif
}

// The answer text as the window's reply would hand it to WebKit.
class CapturedReply final : public shell::EncodedReply {
 public:
  ~CapturedReply() override { reject_unanswered(); }
  std::future<std::string> future() { return promise_.get_future(); }

 private:
  void deliver(std::string payload) override {
    if (!done_.exchange(true)) promise_.set_value(std::move(payload));
  }
  std::atomic<bool> done_{false};
  std::promise<std::string> promise_;
};

// Starts `name` the way the page's call does; the answer's text, "r…" or "e…".
std::string call(const AppHandle& app, const char* name, Json args) {
  auto reply = std::make_shared<CapturedReply>();
  auto answer = reply->future();
  if (!dispatch_command({name, std::move(args), reply, app})) return "eno such command";
  reply.reset();
  return answer.get();
}

struct Memory {
  double rss = 0, pss = 0;
};

// RSS and PSS once RSS has held within 1 MiB for 300 ms (a trim runs on a thread of its own),
// at most 10 s.
Memory settled() {
  const auto until = Clock::now() + 10s;
  double last = status_mib("VmRSS:");
  auto since = Clock::now();
  while (Clock::now() < until) {
    std::this_thread::sleep_for(50ms);
    const double now = status_mib("VmRSS:");
    if (std::fabs(now - last) > 1.0) {
      last = now;
      since = Clock::now();
    } else if (Clock::now() - since >= 300ms) {
      break;
    }
  }
  return {status_mib("VmRSS:"), pss_mib()};
}

using pallwyn::test::find_program;

double proc_kib(pid_t pid, const char* file, const char* field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field, 0) == 0) return std::stod(line.substr(std::strlen(field)));
  }
  return -1;
}

// Sets the process's VmHWM back to its VmRSS, so that the next reading is the peak from here.
bool reset_peak_of(pid_t pid) {
  std::ofstream out("/proc/" + std::to_string(pid) + "/clear_refs");
  out << "5";
  out.flush();
  return out.good();
}

// The largest RSS any of this process's ended children (sftp and its ssh) reached, in MiB.
double children_peak_mib() {
  rusage children{};
  getrusage(RUSAGE_CHILDREN, &children);
  return children.ru_maxrss / 1024.0;
}

Memory memory_of(pid_t pid) {
  return {proc_kib(pid, "status", "VmRSS:") / 1024.0,
          proc_kib(pid, "smaps_rollup", "Pss:") / 1024.0};
}

// The web process of the program `pid`: its descendant named WebKitWebProcess.
pid_t find_web_process(pid_t pid) {
  std::vector<pid_t> family{pid};
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& e : fs::directory_iterator("/proc")) {
      const auto name = e.path().filename().string();
      if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
      const pid_t child = std::stoi(name);
      if (std::find(family.begin(), family.end(), child) != family.end()) continue;
      std::ifstream stat(e.path() / "stat");
      std::string line;
      std::getline(stat, line);
      const auto close = line.rfind(')');
      if (close == std::string::npos) continue;
      pid_t parent = -1;
      char state = 0;
      std::istringstream(line.substr(close + 2)) >> state >> parent;
      if (std::find(family.begin(), family.end(), parent) == family.end()) continue;
      family.push_back(child);
      grew = true;
      std::ifstream comm(e.path() / "comm");
      std::string c;
      std::getline(comm, c);
      if (c.rfind("WebKitWebProces", 0) == 0) return child;
    }
  }
  return -1;
}

Memory settled_of(pid_t pid) {
  const auto until = Clock::now() + 15s;
  double last = memory_of(pid).rss;
  auto since = Clock::now();
  while (Clock::now() < until) {
    std::this_thread::sleep_for(100ms);
    const double now = memory_of(pid).rss;
    if (std::fabs(now - last) > 1.0) {
      last = now;
      since = Clock::now();
    } else if (Clock::now() - since >= 1s) {
      break;
    }
  }
  return memory_of(pid);
}

struct Setup {
  test::TempDir keys, work;
  std::unique_ptr<test::Sshd> sshd;
  std::string folder;
  std::vector<std::string> sftp_argv;
};

// The server, the folder and OpenSSH's batch run over it.
bool set_up(Setup& s) {
  chmod(s.keys.path().c_str(), 0755);
  fs::permissions(s.work.path(), fs::perms::all);
  test::make_key(s.keys / "id");
  test::SshdOptions options;
  options.authorized_keys = {test::read_file(s.keys / "id.pub")};
  s.sshd = std::make_unique<test::Sshd>(options);
  if (!s.sshd->ok()) return false;
  fs::create_directory(s.work / "many");
  for (int i = 0; i < kEntries; ++i)
    std::ofstream(s.work / "many" / ("entry-with-a-longer-name-" + std::to_string(i) + ".txt"));
  s.folder = fs::canonical(s.work / "many").string();
  test::write_file(s.work / "batch", "ls -l " + s.folder + "\n");
  s.sftp_argv = {"/usr/bin/sftp", "-q", "-b", (s.work / "batch").string()};
  for (auto& o : test::openssh_batch_options(s.keys / "id")) s.sftp_argv.push_back(std::move(o));
  s.sftp_argv.insert(s.sftp_argv.end(), {"-P", std::to_string(s.sshd->port()),
                                         test::ssh_test_account().user + "@127.0.0.1"});
  return true;
}

// One `sftp -b` listing: its time in seconds, or a negative number when it failed.
double sftp_round(const Setup& s) {
  const auto b = Clock::now();
  std::string listed;
  if (test::run_program(s.sftp_argv, &listed) != 0 ||
      listed.find("entry-with-a-longer-name-99999.txt") == std::string::npos)
    return -1;
  return std::chrono::duration<double>(Clock::now() - b).count();
}

// `peak`: the most our process grew by during a listing (its peak RSS over its RSS before).
void print_summary(const std::string& build, const char* part, double ours, double theirs,
                   double peak, double whole_peak) {
  std::printf(
      "[%s] %s per listing: pallwyn %.3f s, sftp -b %.3f s, time ratio (pallwyn / sftp) "
      "%.2f; peak memory: ours +%.0f MiB over its RSS before (%.0f MiB whole), sftp's whole max "
      "RSS %.0f MiB; load %.1f\n",
      build.c_str(), part, ours / kRounds, theirs / kRounds, ours / theirs, peak, whole_peak,
      children_peak_mib(), load1());
  const std::string what = std::string("SFTP 100k listing (") + part;
  bench::row(what + ") time, pallwyn vs sftp -b", ours / kRounds, theirs / kRounds, "s");
  bench::row(what + ") peak memory, our growth vs sftp's whole max RSS", peak, children_peak_mib(),
             "MiB");
}

// The command through the dispatcher in this process; this process's memory.
int command_part(Setup& s, const std::string& build) {
  // The program's own thread counts.
  test::TestApp t{{.workers = 0, .blocking_threads = 0}};
  AppHandle app = t.app;
  records::ConnectionNode node;
  node.id = "bench";
  node.protocol = records::Protocol::Sftp;
  records::SshConfig c;
  c.host = "127.0.0.1";
  c.port = s.sshd->port();
  c.username = test::ssh_test_account().user;
  c.auth = {records::SshAuth::PrivateKey{(s.keys / "id").string(), std::nullopt}};
  node.ssh = c;
  const auto run = [&](auto task) {
    return asio::co_spawn(app->runtime->executor(), std::move(task), asio::use_future).get();
  };
  if (!run(files::files_connect(app, "bench", node, std::nullopt))) {
    std::fprintf(stderr, "connect failed\n");
    return 1;
  }
  const Memory before = settled();
  std::printf("[%s] command: before: RSS %.0f MiB, PSS %.0f MiB\n", build.c_str(), before.rss,
              before.pss);
  double ours = 0, theirs = 0, peak = 0, whole_peak = 0;
  for (int round = 1; round <= kRounds; ++round) {
    const double rss_before = status_mib("VmRSS:");
    (void)bench::reset_peak();
    const auto a = Clock::now();
    std::string answer = call(app, "sftp_list", {{"sessionId", "bench"}, {"path", s.folder}});
    const double took = std::chrono::duration<double>(Clock::now() - a).count();
    const double hwm = status_mib("VmHWM:");
    peak = std::max(peak, hwm - rss_before);
    whole_peak = std::max(whole_peak, hwm);
    if (answer.empty() || answer[0] != 'r' ||
        answer.find("entry-with-a-longer-name-99999.txt") == std::string::npos) {
      std::fprintf(stderr, "listing failed: %.200s\n", answer.c_str());
      return 1;
    }
    const std::size_t bytes = answer.size();
    // As the window does once WebKit has the text.
    std::string().swap(answer);
    if (bytes >= kTrimAfterBytes) trim_heap_soon();
    ours += took;
    const Memory m = settled();
    const double their = sftp_round(s);
    if (their < 0) {
      std::fprintf(stderr, "sftp failed\n");
      return 1;
    }
    theirs += their;
    std::printf(
        "[%s] command: round %d: pallwyn sftp_list %.3f s (%zu bytes), sftp -b ls -l %.3f s; "
        "peak RSS %.0f MiB (+%.0f during the listing); after it RSS %.0f MiB (+%.0f), PSS %.0f "
        "MiB (+%.0f)\n",
        build.c_str(), round, took, bytes, their, hwm, hwm - rss_before, m.rss, m.rss - before.rss,
        m.pss, m.pss - before.pss);
  }
  (void)call(app, "files_disconnect", {{"sessionId", "bench"}});
  const Memory gone = settled();
  std::printf("[%s] command: after files_disconnect: RSS %.0f MiB (+%.0f), PSS %.0f MiB (+%.0f)\n",
              build.c_str(), gone.rss, gone.rss - before.rss, gone.pss, gone.pss - before.pss);
  print_summary(build, "command", ours, theirs, peak, whole_peak);
  return 0;
}

// The program with its window: the page's call, answered through WebKit and decoded by the
// page; the back end's memory.
int page_part(Setup& s, const std::string& build) {
  test::TempDir data;
  test::Page page(data.path(), bench::program_options());
  const auto fail = [&](const std::string& what) {
    std::fprintf(stderr, "page part: %s\n", what.c_str());
    return 1;
  };
  if (!page.error().empty()) return fail(page.error());
  if (auto p = page.pass_lock_screen({.portuguese = true}); !p) return fail(p.error());
  const pid_t pid = find_program(data.path());
  if (pid <= 0) return fail("no program process");
  const Json node = {{"kind", "connection"},
                     {"id", "bench"},
                     {"name", "bench"},
                     {"protocol", "sftp"},
                     {"ssh",
                      {{"host", "127.0.0.1"},
                       {"port", s.sshd->port()},
                       {"username", test::ssh_test_account().user},
                       {"auth", {{"method", "privateKey"}, {"keyPath", (s.keys / "id").string()}}},
                       {"connectTimeoutSecs", 15}}}};
  if (!page.js("window.__connected = window.__PALLWYN__.invoke('files_connect', arguments[0])"
               ".then(() => 'ok', (e) => String(e)); return true;",
               Json::array({{{"sessionId", "bench"}, {"connection", node}, {"secret", nullptr}}})))
    return fail("could not start files_connect");
  if (auto w = page.wait_for("#hostkey-prompt"); !w) return fail(w.error());
  if (auto c = page.click("#hostkey-prompt .dialog-footer button.primary"); !c)
    return fail(c.error());
  auto connected =
      page.js_async("const done = arguments[arguments.length - 1]; window.__connected.then(done);");
  if (!connected || *connected != "ok")
    return fail("files_connect: " + (connected ? connected->dump() : connected.error()));
  const Memory before = settled_of(pid);
  std::printf("[%s] page: back end before: RSS %.0f MiB, PSS %.0f MiB\n", build.c_str(), before.rss,
              before.pss);
  double ours = 0, theirs = 0, peak = 0, whole_peak = 0;
  for (int round = 1; round <= kRounds; ++round) {
    const double rss_before = memory_of(pid).rss;
    (void)reset_peak_of(pid);
    auto r = page.js_async(R"(
        const done = arguments[arguments.length - 1];
        const t0 = performance.now();
        window.__PALLWYN__.invoke('sftp_list', { sessionId: 'bench', path: arguments[0] }).then(
          (v) => done({ n: v.entries.length, s: (performance.now() - t0) / 1000 }),
          (e) => done({ error: String(e) }));)",
                           Json::array({s.folder}));
    if (!r || !r->contains("n") || (*r)["n"] != kEntries)
      return fail("listing: " + (r ? r->dump() : r.error()));
    const double took = (*r)["s"].get<double>();
    const double hwm = proc_kib(pid, "status", "VmHWM:") / 1024.0;
    peak = std::max(peak, hwm - rss_before);
    whole_peak = std::max(whole_peak, hwm);
    ours += took;
    const Memory m = settled_of(pid);
    const double their = sftp_round(s);
    if (their < 0) return fail("sftp failed");
    theirs += their;
    std::printf(
        "[%s] page: round %d: pallwyn sftp_list %.3f s, sftp -b ls -l %.3f s; back end peak RSS "
        "%.0f MiB (+%.0f during the listing), after it RSS %.0f MiB (+%.0f), PSS %.0f MiB "
        "(+%.0f)\n",
        build.c_str(), round, took, their, hwm, hwm - rss_before, m.rss, m.rss - before.rss, m.pss,
        m.pss - before.pss);
  }
  if (auto d = page.invoke("files_disconnect", {{"sessionId", "bench"}}); !d)
    return fail(d.error());
  const Memory gone = settled_of(pid);
  std::printf(
      "[%s] page: back end after files_disconnect: RSS %.0f MiB (+%.0f), PSS %.0f MiB (+%.0f)\n",
      build.c_str(), gone.rss, gone.rss - before.rss, gone.pss, gone.pss - before.pss);
  print_summary(build, "page", ours, theirs, peak, whole_peak);
  (void)page.end_program();
  return 0;
}

// The file browser as a user sees it: the connection opened from the tree on the folder, then
// "Atualizar" timed in the page from the click until the 100,000 rows are there (seen by the
// driver's polling, so a little late).
int pane_part(Setup& s, const std::string& build) {
  test::TempDir data;
  const Json node = {{"kind", "connection"},
                     {"id", "c-bench"},
                     {"name", "bench"},
                     {"protocol", "sftp"},
                     {"ssh",
                      {{"host", "127.0.0.1"},
                       {"port", s.sshd->port()},
                       {"username", test::ssh_test_account().user},
                       {"auth", {{"method", "privateKey"}, {"keyPath", (s.keys / "id").string()}}},
                       {"connectTimeoutSecs", 15}}},
                     {"files", {{"remoteDir", s.folder}}}};
  const Json workspace = {
      {"version", 1},
      {"projects", Json::array({{{"id", "p1"}, {"name", "B"}, {"nodes", Json::array({node})}}})}};
  fs::create_directories(data.path() / "com.pallwyn.app");
  test::write_file(data.path() / "com.pallwyn.app" / "workspace.json", workspace.dump(2));
  test::Page page(data.path(), bench::program_options());
  const auto fail = [&](const std::string& what) {
    std::fprintf(stderr, "pane part: %s\n", what.c_str());
    return 1;
  };
  if (!page.error().empty()) return fail(page.error());
  if (auto p = page.pass_lock_screen({.portuguese = true}); !p) return fail(p.error());
  if (auto r = page.resize(1280, 800); !r) return fail(r.error());
  if (auto t = page.driver().set_script_timeout(300000); !t) return fail(t.error());
  const pid_t pid = find_program(data.path());
  if (pid <= 0) return fail("no program process");
  if (auto d = page.double_click("[data-kind='connection'][data-node-id='c-bench']"); !d)
    return fail(d.error());
  if (auto c = page.click("#hostkey-prompt .dialog-footer button.primary"); !c)
    return fail(c.error());
  // The listing holds the whole folder and its rows are laid out (reading scrollHeight lays
  // them out); how many rows that draws is the browser's business.
  const std::string shown =
      "((l) => l && l.scrollHeight > 0 && !!l.querySelector('.fb-row[data-name]') && "
      "(Number(l.dataset.rows) === " +
      std::to_string(kEntries) +
      " || l.querySelectorAll('.fb-row[data-name]').length === " + std::to_string(kEntries) +
      "))(document.querySelector('.files-tab .fb-list'))";
  const auto opened = Clock::now();
  if (auto w = page.wait_true(shown, 900); !w) return fail(w.error());
  std::printf("[%s] pane: opened from the tree until the rows are there: %.1f s\n", build.c_str(),
              std::chrono::duration<double>(Clock::now() - opened).count());
  const pid_t web = find_web_process(pid);
  const auto web_note = [&] {
    if (web <= 0) return std::string("web process not found");
    const Memory m = settled_of(web);
    char note[160];
    std::snprintf(note, sizeof note, "web process RSS %.0f MiB, PSS %.0f MiB, peak RSS %.0f MiB",
                  m.rss, m.pss, proc_kib(web, "status", "VmHWM:") / 1024.0);
    return std::string(note);
  };
  const Memory before = settled_of(pid);
  std::printf("[%s] pane: back end with the folder shown: RSS %.0f MiB, PSS %.0f MiB; %s\n",
              build.c_str(), before.rss, before.pss, web_note().c_str());
  double ours = 0, theirs = 0;
  for (int round = 1; round <= kRounds; ++round) {
    // Polled through the driver: a script waiting in the page for this long loses its connection.
    if (!page.js("window.__seenLoading = false; window.__t0 = performance.now();"
                 "document.querySelector(\".files-tab [data-action='refresh']\").click();"
                 "return true;"))
      return fail("could not click refresh");
    const std::string loading =
        "document.querySelector('.fb-status')?.textContent.includes('Carregando')";
    if (auto w = page.wait_true(
            "(window.__seenLoading ||= " + loading + ") && !" + loading + " && " + shown, 600);
        !w)
      return fail("refresh: " + w.error());
    auto r = page.js("return { s: (performance.now() - window.__t0) / 1000 };");
    if (!r || !r->contains("s")) return fail("refresh time: " + (r ? r->dump() : r.error()));
    const double took = (*r)["s"].get<double>();
    ours += took;
    const Memory m = settled_of(pid);
    const double their = sftp_round(s);
    if (their < 0) return fail("sftp failed");
    theirs += their;
    std::printf(
        "[%s] pane: round %d: refresh to 100,000 rows shown %.3f s, sftp -b ls -l %.3f s; back "
        "end after it RSS %.0f MiB (+%.0f), PSS %.0f MiB (+%.0f); %s\n",
        build.c_str(), round, took, their, m.rss, m.rss - before.rss, m.pss, m.pss - before.pss,
        web_note().c_str());
  }
  print_summary(build, "pane", ours, theirs, 0, 0);
  (void)page.end_program();
  return 0;
}

}  // namespace

// `sftp_listing_bench command` or `sftp_listing_bench page` runs one part.
int main(int argc, char** argv) {
  const std::string only = argc > 1 ? argv[1] : "";
  // As the program does at its start.
  tune_heap();
  Setup s;
  if (!set_up(s)) {
    std::fprintf(stderr, "sshd did not start\n%s\n", s.sshd ? s.sshd->log().c_str() : "");
    return 1;
  }
  const std::string build = build_note();
  std::printf("build %s, %d entries, %d rounds in turns with sftp\n", build.c_str(), kEntries,
              kRounds);
  if (only.empty() || only == "command")
    if (int rc = command_part(s, build)) return rc;
  if (only.empty() || only == "page")
    if (int rc = page_part(s, build)) return rc;
  // Only when asked: the browser draws every row, and its web process took minutes and
  // gigabytes for this folder.
  if (only == "pane")
    if (int rc = pane_part(s, build)) return rc;
  return 0;
}
