// A long day of tabs, shortened: local shell and SSH terminal tabs (to the harness's sshd) and
// VNC desktop tabs (to Xtigervnc) are opened from the tree, used and closed with the tab strip's
// close button, with real X input. With every tab of a kind closed, the back end holds no page
// channel and no connection of its byte port but the page's call connection, and its
// descriptors, threads and established loopback connections are where they were after the
// first tabs. A terminal opened beside another (a split) keeps its one channel.
#include <gtest/gtest.h>
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "harness/e2e_workspace.hpp"
#include "harness/find_program.hpp"
#include "harness/flood.hpp"
#include "harness/page.hpp"
#include "harness/sshd_harness.hpp"
#include "harness/temp_dir.hpp"
#include "harness/vnc_harness.hpp"
#include "harness/x_input.hpp"
#include "runtime/socket_owner.hpp"
#include "runtime/socket_table.hpp"

namespace pallwyn::test {
namespace {

using Clock = std::chrono::steady_clock;

// Tabs of each kind opened and closed before the figures are taken, and after (a long day's
// count through PALLWYN_CHURN_TABS).
constexpr int kWarmUpTabs = 4;
int more_tabs() {
  const char* n = std::getenv("PALLWYN_CHURN_TABS");
  return n && std::atoi(n) > 0 ? std::atoi(n) : 10;
}

struct Figures {
  int descriptors = 0;
  int threads = 0;
  int established = 0;               // the program's TCP connections in the established state
  std::map<std::string, int> kinds;  // descriptors by what they are, for a failure to name
};

// What each descriptor is, with the inode numbers left out ("socket", "pipe",
// "anon_inode:[eventfd]", a file's path).
std::map<std::string, int> descriptor_kinds(pid_t pid) {
  std::map<std::string, int> kinds;
  std::error_code ec;
  for (const auto& e :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    std::error_code rc;
    std::string target = std::filesystem::read_symlink(e.path(), rc).string();
    if (rc) continue;
    if (const auto colon = target.find(":[");
        colon != std::string::npos && target.compare(0, 11, "anon_inode:") != 0)
      target.resize(colon);
    ++kinds[target];
  }
  return kinds;
}

// The kinds whose count differs between two census, as "+2 socket, -1 pipe".
std::string kinds_changed(const Figures& from, const Figures& to) {
  std::map<std::string, int> diff;
  for (const auto& [kind, n] : to.kinds) diff[kind] += n;
  for (const auto& [kind, n] : from.kinds) diff[kind] -= n;
  std::string out;
  for (const auto& [kind, n] : diff)
    if (n != 0)
      out += std::string(out.empty() ? "" : ", ") + (n > 0 ? "+" : "") + std::to_string(n) + " " +
             kind;
  return out.empty() ? "no kind changed" : out;
}

int threads_of(pid_t pid) {
  int n = 0;
  std::error_code ec;
  for (const auto& e :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    (void)e;
    ++n;
  }
  return n;
}

Figures figures_of(pid_t pid) {
  Figures f;
  f.descriptors = open_descriptors_of(pid);
  f.threads = threads_of(pid);
  f.kinds = descriptor_kinds(pid);
  const auto held = socket_inodes_of({pid});
  for (const auto& row : runtime::tcp_sockets()) {
    if (row.state == runtime::kTcpEstablished &&
        std::find(held.begin(), held.end(), row.inode) != held.end())
      ++f.established;
  }
  return f;
}

std::string text_of(const Figures& f) {
  return std::to_string(f.descriptors) + " descriptors, " + std::to_string(f.threads) +
         " threads, " + std::to_string(f.established) + " established";
}

// The back end's own count of what it holds for the page's channels.
Outcome<Json> channel_counts(Page& page) {
  auto r = page.invoke("shell:channel_counts");
  if (!r) return std::unexpected(r.error());
  if (!r->contains("ok")) return std::unexpected("shell:channel_counts: " + r->dump());
  return (*r)["ok"];
}

// Until the back end holds `channels` channels with `connections` open connections, and no
// connection of its byte port but those and the call connection.
// The names of the program's threads, for a failure to say what still runs.
std::string thread_names(pid_t pid) {
  std::string out;
  std::error_code ec;
  for (const auto& e :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::string comm;
    std::getline(std::ifstream(e.path() / "comm"), comm);
    out += (out.empty() ? "" : " ") + comm;
  }
  return out;
}

Outcome<Json> counts_reach(Page& page, int channels, int connections, pid_t pid = -1) {
  const auto until = Clock::now() + std::chrono::seconds(60);
  Json last;
  for (;;) {
    auto counts = channel_counts(page);
    if (!counts) return counts;
    last = *counts;
    if (last["channels"] == channels && last["connections"] == connections &&
        last["portConnections"].get<int>() <= connections + 1)
      return last;
    if (Clock::now() > until)
      return std::unexpected(
          "the back end still holds " + last.dump() + ", not " + std::to_string(channels) +
          " channels and " + std::to_string(connections) +
          " connections; its threads: " + (pid > 0 ? thread_names(pid) : std::string("?")));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// Until the figures are back within `slack` of `base` (what a closed tab's clean-up hands back
// comes a moment after the tab is gone).
Figures figures_reach(pid_t pid, const Figures& base, int slack) {
  const auto until = Clock::now() + std::chrono::seconds(30);
  for (;;) {
    const Figures now = figures_of(pid);
    const bool back = now.descriptors <= base.descriptors + slack &&
                      now.threads <= base.threads + slack &&
                      now.established <= base.established + slack;
    if (back || Clock::now() > until) return now;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// The figures once they hold still (the same for a second), or after 15 s: what the last
// tabs' clean-up and the program's lazily grown pools do settles a moment after the tabs.
Figures steady_figures(pid_t pid) {
  const auto until = Clock::now() + std::chrono::seconds(15);
  Figures last = figures_of(pid);
  int same = 0;
  while (same < 5 && Clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const Figures now = figures_of(pid);
    const bool held = now.descriptors == last.descriptors && now.threads == last.threads &&
                      now.established == last.established;
    same = held ? same + 1 : 0;
    last = now;
  }
  return last;
}

enum class Kind { Terminal, Desktop };

struct Churn {
  Page& page;
  RealInput& input;
  pid_t program;
  std::vector<double> open_seconds = {};  // from the double click to the tab in use

  Outcome<void> double_click_row(const std::string& node) {
    auto row = input.centre_of("[data-kind='connection'][data-node-id='" + node + "']");
    if (!row) return std::unexpected(row.error());
    input.move(row->first, row->second);
    input.click();
    input.click();
    return {};
  }

  // The active tab's id once one is active that is not among `not_these`.
  Outcome<std::string> new_active_tab(const std::vector<std::string>& not_these) {
    const std::string script =
        "const t = document.querySelector('.tab.active');"
        "return t && !" +
        Json(not_these).dump() + ".includes(t.dataset.tabId);";
    if (auto r = page.wait(script, 60); !r) {
      page.save_screenshot("tab_churn_no_new_tab.png");
      auto tabs = page.js(
          "return [...document.querySelectorAll('.tab')].map((t) => "
          "t.dataset.tabId + (t.classList.contains('active') ? '*' : ''));");
      return std::unexpected(r.error() + "; tabs " + (tabs ? tabs->dump() : tabs.error()));
    }
    auto id = page.js("return document.querySelector('.tab.active').dataset.tabId;");
    if (!id) return std::unexpected(id.error());
    return id->get<std::string>();
  }

  // Types a command into the tab's terminal and waits for what it prints.
  Outcome<void> echo(const std::string& tab, const std::string& word) {
    const std::string host = ".terminal-host[data-terminal-for='" + tab + "']";
    if (auto r = input.click_element(host); !r) return r;
    // $((…)) so that the echoed command line itself does not hold what is waited for.
    input.type("echo " + word + "$((40+2))\n", std::chrono::milliseconds(8));
    return page.wait("return !!document.querySelector(" + Json(host).dump() +
                         ")?.terminalText.includes(" + Json(word + "42").dump() + ");",
                     60);
  }

  Outcome<std::string> open(Kind kind, const std::string& node, int round) {
    if (auto r = double_click_row(node); !r) return std::unexpected(r.error());
    auto tab = new_active_tab({});
    if (!tab) return tab;
    if (kind == Kind::Desktop) {
      if (auto r = page.wait_for(".desktop-pane[data-status='connected']"); !r)
        return std::unexpected(r.error());
      return tab;
    }
    if (auto r = page.wait_for(".terminal-pane[data-terminal-tab='" + *tab +
                               "'][data-status='connected']");
        !r)
      return std::unexpected(r.error());
    if (auto r = echo(*tab, "churn" + std::to_string(round) + "_"); !r)
      return std::unexpected(r.error());
    return tab;
  }

  // The tab strip's close button, clicked with the real pointer.
  Outcome<void> close(const std::string& tab) {
    if (auto r = input.click_element(".tab[data-tab-id='" + tab + "'] > button.icon-button"); !r)
      return r;
    input.move_away();
    return page.wait("return !document.querySelector(\".tab[data-tab-id='" + tab + "']\");", 30);
  }

  // Opens and closes `count` tabs of the connection, one at a time; after each the back end
  // holds none of its channels.
  Outcome<void> run(Kind kind, const std::string& node, int first, int count) {
    for (int i = first; i < first + count; ++i) {
      const auto started = Clock::now();
      auto tab = open(kind, node, i);
      open_seconds.push_back(std::chrono::duration<double>(Clock::now() - started).count());
      if (!tab) return std::unexpected(node + " tab " + std::to_string(i) + ": " + tab.error());
      if (auto r = close(*tab); !r)
        return std::unexpected(node + " tab " + std::to_string(i) + " close: " + r.error());
      if (auto r = counts_reach(page, 0, 0, program); !r)
        return std::unexpected(node + " tab " + std::to_string(i) + ": " + r.error());
    }
    return {};
  }
};

TEST(TabChurnEndToEnd, ClosedTerminalAndDesktopTabsGiveBackTheirChannels) {
  Sshd sshd;
  ASSERT_TRUE(sshd.ok()) << sshd.log();
  VncServer vnc;
  ASSERT_TRUE(vnc.ok()) << vnc.log();
  const auto& account = ssh_test_account();
  ASSERT_FALSE(account.user.empty()) << "no SSH test account";

  TempDir data;
  const Json shell = {{"kind", "connection"},
                      {"id", "c-sh"},
                      {"name", "churn-shell"},
                      {"protocol", "shell"},
                      {"shell", {{"program", "/bin/sh"}, {"args", ""}}}};
  Json ssh = test_account_connection("c-ssh", "churn-ssh", sshd.port());
  const Json desktop = {
      {"kind", "connection"},
      {"id", "c-vnc"},
      {"name", "churn-vnc"},
      {"protocol", "vnc"},
      {"vnc",
       {{"host", "127.0.0.1"}, {"port", vnc.port()}, {"shared", true}, {"noPassword", true}}}};
  write_e2e_workspace(data.path(), Json::array({shell, ssh, desktop}),
                      {{"settings", {{"sftp", {{"openOnConnect", false}}}}}});

  Page page(data.path());
  ASSERT_TRUE(page.error().empty()) << page.error();
  ASSERT_DONE(page.resize(1280, 900));
  ASSERT_DONE(page.pass_lock_screen());
  // The SSH password kept in the vault, so every tab signs in without a prompt.
  auto saved = page.invoke(
      "secret_patch",
      {{"id", "c-ssh"}, {"patch", {{"password", {{"op", "set"}, {"value", account.password}}}}}});
  ASSERT_TRUE(saved && saved->contains("ok")) << (saved ? saved->dump() : saved.error());
  const pid_t program = find_program(data.path());
  ASSERT_GT(program, 0) << "the program was not found";
  RealInput input(page);
  ASSERT_DONE(input.attach());
  Churn churn{page, input, program};

  // The first SSH tab meets the server's key: trusted once, with the real pointer.
  ASSERT_DONE(churn.double_click_row("c-ssh"));
  ASSERT_DONE(page.wait_for("#hostkey-prompt .dialog-footer button.primary"));
  ASSERT_DONE(input.click_element("#hostkey-prompt .dialog-footer button.primary"));
  auto first_ssh = churn.new_active_tab({});
  ASSERT_TRUE(first_ssh.has_value()) << first_ssh.error();
  ASSERT_DONE(page.wait_for(".terminal-pane[data-terminal-tab='" + *first_ssh +
                            "'][data-status='connected']"));
  ASSERT_DONE(churn.echo(*first_ssh, "trusted"));

  // A second terminal, then the first opened beside it: the first tab's view moves into a
  // pane of the split and keeps its one channel (its output still comes, nothing is opened).
  // The project's local program is run once the user agrees (remembered from then on).
  ASSERT_DONE(churn.double_click_row("c-sh"));
  ASSERT_DONE(page.wait_for("#confirm-dialog button.primary"));
  ASSERT_DONE(input.click_element("#confirm-dialog button.primary"));
  auto second = churn.new_active_tab({*first_ssh});
  ASSERT_TRUE(second.has_value()) << second.error();
  ASSERT_DONE(page.wait_for(".terminal-pane[data-terminal-tab='" + *second +
                            "'][data-status='connected']"));
  auto counts = counts_reach(page, 2, 2);
  ASSERT_TRUE(counts.has_value()) << counts.error();
  ASSERT_DONE(input.click_element(".tab[data-tab-id='" + *first_ssh + "']", 3));
  ASSERT_DONE(page.wait_for(".menu [role=menuitem]"));
  ASSERT_DONE(page.wait(R"(
    const items = [...document.querySelectorAll('.menu [role=menuitem]')];
    const beside = items.find((b) => /painel ao lado|pane beside/i.test(b.textContent));
    if (!beside) return false;
    beside.dataset.e2eBeside = 'yes';
    return true;
  )"));
  ASSERT_DONE(input.click_element("[data-e2e-beside='yes']"));
  ASSERT_DONE(page.wait("return document.querySelectorAll('.terminal-pane').length === 2;"));
  ASSERT_DONE(churn.echo(*first_ssh, "beside"));
  counts = channel_counts(page);
  ASSERT_TRUE(counts.has_value()) << counts.error();
  EXPECT_EQ((*counts)["channels"], 2) << "a moved tab opened another channel: " << counts->dump();
  EXPECT_EQ((*counts)["connections"], 2) << counts->dump();
  ASSERT_DONE(churn.close(*first_ssh));
  ASSERT_DONE(churn.close(*second));
  counts = counts_reach(page, 0, 0);
  ASSERT_TRUE(counts.has_value()) << counts.error();

  struct Round {
    Kind kind;
    const char* node;
  };
  const Round rounds[] = {
      {Kind::Terminal, "c-sh"}, {Kind::Terminal, "c-ssh"}, {Kind::Desktop, "c-vnc"}};
  for (const Round& round : rounds) {
    SCOPED_TRACE(round.node);
    auto warm = churn.run(round.kind, round.node, 0, kWarmUpTabs);
    ASSERT_TRUE(warm.has_value()) << warm.error();
    const Figures base = steady_figures(program);
    const auto started = Clock::now();
    const int tabs = more_tabs();
    churn.open_seconds.clear();
    auto more = churn.run(round.kind, round.node, kWarmUpTabs, tabs);
    ASSERT_TRUE(more.has_value()) << more.error();
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    // What the tabs' sessions end (an SSH connection's socket, a shell's pipes) goes a moment
    // after the tab; it comes back to the figures of the warm tabs, less a little slack for
    // the program's other work (a timer's thread, the vault's autosave).
    const Figures after = figures_reach(program, base, 2);
    const auto& times = churn.open_seconds;
    const auto median_of = [](std::vector<double> v) {
      std::sort(v.begin(), v.end());
      return v.empty() ? 0.0 : v[v.size() / 2];
    };
    const auto five = static_cast<std::ptrdiff_t>(std::min<std::size_t>(5, times.size()));
    std::printf(
        "%s: %d tabs in %.1f s (opened in %.2f s, median of the first 5; %.2f s, the last 5); "
        "after %d tabs %s, after %d more %s (%s)\n",
        round.node, tabs, seconds, median_of({times.begin(), times.begin() + five}),
        median_of({times.end() - five, times.end()}), kWarmUpTabs, text_of(base).c_str(), tabs,
        text_of(after).c_str(), kinds_changed(base, after).c_str());
    EXPECT_LE(after.descriptors, base.descriptors + 2)
        << text_of(after) << "; " << kinds_changed(base, after);
    EXPECT_LE(after.threads, base.threads + 2) << text_of(after);
    EXPECT_LE(after.established, base.established + 2) << text_of(after);
  }
  page.request_exit();
}

}  // namespace
}  // namespace pallwyn::test
