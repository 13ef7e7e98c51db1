// A long day of web tabs in the real window: a web connection to a local page opened from the
// tree with a real double click, shown, and closed with the tab strip's close button, one tab
// at a time; the window's own web process (not the tabs' own, which end with them) sampled
// after tab 20 and every 50 tabs after, once it holds still. The baseline is the same window
// and the same count of local shell tabs in the same run, the kinds' order turned each round.
// PALLWYN_CHURN_TABS sets the tabs per kind (default 300); PALLWYN_BENCH_ROUNDS the rounds
// (default 1). Run under Xvfb and a session bus (scripts/run-bench does).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench_row.hpp"
#include "harness/e2e_workspace.hpp"
#include "harness/find_program.hpp"
#include "harness/page.hpp"
#include "harness/shell_tab.hpp"
#include "harness/temp_dir.hpp"
#include "harness/web_server.hpp"
#include "harness/x_input.hpp"
#include "program_options.hpp"

namespace pallwyn {
namespace {

using Clock = std::chrono::steady_clock;

int env_int(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && std::atoi(v) > 0 ? std::atoi(v) : fallback;
}

long stat_field(const std::string& stat, int field) {
  // Fields after the command's closing parenthesis, the state being field 3.
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::size_t at = close + 2;
  for (int f = 3; f < field && at < stat.size(); ++f) at = stat.find(' ', at) + 1;
  return std::atol(stat.c_str() + at);
}

// The window's own web process: the program's oldest WebKitWebProcess descendant.
pid_t window_web_process(pid_t program) {
  namespace fs = std::filesystem;
  std::map<long, long> parent, started;
  std::map<long, std::string> comm;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string stat;
    std::getline(std::ifstream(e.path() / "stat"), stat);
    const auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    const long pid = std::stol(name);
    comm[pid] = stat.substr(open + 1, close - open - 1);
    parent[pid] = stat_field(stat, 4);
    started[pid] = stat_field(stat, 22);
  }
  pid_t best = -1;
  for (const auto& [pid, name] : comm) {
    if (name.rfind("WebKitWebProces", 0) != 0) continue;
    long p = pid;
    for (int guard = 0; p > 1 && p != program && guard < 64; ++guard) p = parent[p];
    if (p != program) continue;
    if (best < 0 || started[pid] < started[best]) best = static_cast<pid_t>(pid);
  }
  return best;
}

double rss_anon_mib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("RssAnon:", 0) == 0) return std::stod(line.substr(8)) / 1024.0;
  return 0;
}

// Once it holds within 1 MiB for two seconds (or after 20 s).
double steady_mib(pid_t pid) {
  const auto until = Clock::now() + std::chrono::seconds(20);
  double last = rss_anon_mib(pid);
  int same = 0;
  while (same < 4 && Clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const double now = rss_anon_mib(pid);
    same = std::abs(now - last) < 1.0 ? same + 1 : 0;
    last = now;
  }
  return last;
}

struct Kind {
  const char* name;
  const char* node;
  std::string ready;  // the script that holds once the tab is shown and in use
  bool asks_first;    // its first open asks to run the project's local program
};

struct Run {
  test::Page& page;
  test::RealInput& input;

  bool asked = false;

  bool open_and_close(const Kind& kind) {
    if (!input.double_click_element("[data-kind='connection'][data-node-id='" +
                                    std::string(kind.node) + "']"))
      return false;
    if (kind.asks_first && !asked) {
      if (!page.wait_for("#confirm-dialog button.primary") ||
          !input.click_element("#confirm-dialog button.primary"))
        return false;
      asked = true;
    }
    if (!page.wait(kind.ready, 60)) return false;
    auto id = page.js("return document.querySelector('.tab.active')?.dataset.tabId ?? null;");
    if (!id || !id->is_string()) return false;
    const std::string tab = id->get<std::string>();
    if (!input.click_element(".tab[data-tab-id='" + tab + "'] > button.icon-button")) return false;
    input.move_away();
    return page
        .wait("return !document.querySelector(\".tab[data-tab-id='" + tab +
                  "']\") && !document.querySelector('.web-pane, .terminal-pane');",
              30)
        .has_value();
  }
};

}  // namespace
}  // namespace pallwyn

int main() {
  using namespace pallwyn;
  const int tabs = env_int("PALLWYN_CHURN_TABS", 300);
  const int rounds = env_int("PALLWYN_BENCH_ROUNDS", 1);
  test::WebTestServer server;
  if (!server.ok()) return 1;
  const std::vector<Kind> kinds = {
      {"web", "c-web",
       "return "
       "!!document.querySelector(\".web-pane[data-status='connected'][data-shown='yes']\");",
       false},
      {"shell", "c-sh",
       "return !!document.querySelector(\".terminal-pane[data-status='connected']\");", true},
  };
  std::map<std::string, std::vector<double>> growth;  // MiB per 100 tabs after tab 20
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t k = 0; k < kinds.size(); ++k) {
      const Kind& kind = kinds[(k + static_cast<std::size_t>(round)) % kinds.size()];
      test::TempDir data;
      const Json web = {{"kind", "connection"},
                        {"id", "c-web"},
                        {"name", "churn-web"},
                        {"protocol", "web"},
                        {"web", {{"url", server.http() + "/color/11c953"}}}};
      const Json shell = test::local_shell_connection("c-sh", "churn-shell");
      test::write_e2e_workspace(data.path(), Json::array({web, shell}),
                                {{"settings", Json::object()}, {"tabGroups", Json::array()}});
      test::Page page(data.path(), bench::program_options());
      if (!page.ok() || !page.resize(1280, 900) || !page.pass_lock_screen()) return 1;
      const pid_t program = test::find_program(data.path());
      test::RealInput input(page);
      if (program <= 0 || !input.attach()) return 1;
      Run run{page, input};
      double at20 = 0;
      std::string samples;
      for (int i = 1; i <= tabs; ++i) {
        if (!run.open_and_close(kind)) {
          std::fprintf(stderr, "%s tab %d failed\n", kind.name, i);
          page.save_screenshot("web_tab_churn_failed.png");
          return 1;
        }
        if (i == 20 || (i > 20 && (i - 20) % 50 == 0) || i == tabs) {
          const double mib = steady_mib(window_web_process(program));
          if (i == 20) at20 = mib;
          samples += " " + std::to_string(i) + ":" + std::to_string(static_cast<int>(mib + 0.5));
          if (i == tabs && tabs > 20)
            growth[kind.name].push_back((mib - at20) * 100.0 / (tabs - 20));
          std::fprintf(stderr, "%s tab %d: window web process %.1f MiB anonymous\n", kind.name, i,
                       mib);
        }
      }
      std::printf("round %d %s: window web process MiB at tabs%s\n", round + 1, kind.name,
                  samples.c_str());
      (void)page.end_program();
    }
  }
  const auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  };
  const double web = median(growth["web"]), shell = median(growth["shell"]);
  bench::row("web tab churn: the window's web process per 100 closed tabs (base: shell tabs)", web,
             shell, "MiB");
  return 0;
}
