// The owner's whole round in the real window while another account floods every loopback port
// the program listens on: the page is loaded again, its call connection and channels open, the
// vault is unlocked with the password typed on the lock screen, an SSH tab to a local sshd shows
// what its shell prints, and the owner's MCP client has every request answered; the program's
// descriptors stay bounded. Each round's times are printed, flooded and calm rounds in turn.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "harness/flood.hpp"
#include "harness/page.hpp"
#include "harness/sshd_harness.hpp"
#include "harness/temp_dir.hpp"
#include "harness/x_input.hpp"
#include "lib/read_file.hpp"
#include "mcp/mcp_env.hpp"

namespace pallwyn::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kFloodedRounds = 10;
constexpr int kMcpRequestsPerRound = 3;
constexpr std::chrono::milliseconds kPerKey{10};

// The program WebDriver started, found by the data folder it was given.
pid_t find_program(const fs::path& data) {
  const std::string want = "XDG_DATA_HOME=" + data.string();
  for (const auto& e : fs::directory_iterator("/proc")) {
    const auto name = e.path().filename().string();
    if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
    std::string comm;
    std::getline(std::ifstream(e.path() / "comm"), comm);
    if (comm != "pallwyn") continue;
    std::ifstream env(e.path() / "environ");
    const std::string all((std::istreambuf_iterator<char>(env)), {});
    for (std::size_t at = 0; at < all.size();) {
      const auto end = all.find('\0', at);
      if (all.compare(at, end - at, want) == 0) return std::stoi(name);
      if (end == std::string::npos) break;
      at = end + 1;
    }
  }
  return -1;
}

// The WebDriver automation's own port (the program listens on it only when driven so).
std::uint16_t automation_port(pid_t pid) {
  std::ifstream env("/proc/" + std::to_string(pid) + "/environ");
  const std::string all((std::istreambuf_iterator<char>(env)), {});
  const std::string key = "WEBKIT_INSPECTOR_SERVER=";
  const auto at = all.find(key);
  if (at == std::string::npos) return 0;
  const auto colon = all.find(':', at);
  const auto end = all.find('\0', at);
  if (colon == std::string::npos || colon > end) return 0;
  return static_cast<std::uint16_t>(std::stoi(all.substr(colon + 1, end - colon - 1)));
}

std::vector<std::uint16_t> without(std::vector<std::uint16_t> ports, std::uint16_t port) {
  ports.erase(std::remove(ports.begin(), ports.end(), port), ports.end());
  return ports;
}

std::string ports_text(const std::vector<std::uint16_t>& ports) {
  std::string out;
  for (auto p : ports) out += (out.empty() ? "" : " ") + std::to_string(p);
  return out;
}

// What the owner's MCP client asks, on a fresh connection each time: every one answered with a
// result.
// "mcp.json" once the page has (re)started the server, as the client reads it.
Json mcp_file(const fs::path& app_dir) {
  const auto until = Clock::now() + std::chrono::seconds(60);
  do {
    if (const auto file = read_whole_file(app_dir / "mcp.json")) {
      Json mcp = Json::parse(*file, nullptr, false);
      if (mcp.is_object() && mcp.contains("port") && mcp.contains("token")) return mcp;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (Clock::now() < until);
  return Json();
}

int mcp_requests_answered(const fs::path& app_dir) {
  const Json mcp = mcp_file(app_dir);
  if (mcp.is_null()) {
    std::printf("no mcp.json\n");
    return 0;
  }
  const std::string bearer = "Authorization: Bearer " + mcp["token"].get<std::string>();
  const char* bodies[kMcpRequestsPerRound] = {
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-03-26","capabilities":{},"clientInfo":{"name":"owner"}}})",
      R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})",
      R"({"jsonrpc":"2.0","id":3,"method":"ping"})"};
  int answered = 0;
  for (const char* body : bodies) {
    mcp::test::RawClient client(mcp["port"].get<std::uint16_t>());
    client.send(mcp::test::post(
        "/mcp", body,
        {bearer, "Accept: application/json, text/event-stream", "Content-Type: application/json"}));
    const auto r = client.read();
    const bool ok = r.status == 200 && r.body.find("\"result\"") != std::string::npos;
    if (!ok) std::printf("MCP request unanswered: %d %s\n", r.status, r.body.c_str());
    answered += ok;
  }
  return answered;
}

// User and system clock ticks of a process, or of its threads whose name starts with `name`.
long cpu_ticks(pid_t pid, const std::string& name = {}) {
  long ticks = 0;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(tasks, ec)) {
    std::string comm;
    std::getline(std::ifstream(e.path() / "comm"), comm);
    if (!comm.starts_with(name)) continue;
    std::string stat;
    std::getline(std::ifstream(e.path() / "stat"), stat);
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::vector<std::string> f{std::istream_iterator<std::string>(fields), {}};
    if (f.size() > 12) ticks += std::stol(f[11]) + std::stol(f[12]);
  }
  return ticks;
}

struct RoundTimes {
  double lock_screen = 0, unlocked = 0, output = 0;  // seconds from the reload
};

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

class OwnersRound {
 public:
  OwnersRound(Page& page, std::string password) : page_(page), password_(std::move(password)) {}

  // Locked, loaded again, unlocked with typed keys, an SSH tab opened with a double click and a
  // command typed into it whose output shows. `trust_host` answers the host key prompt.
  Outcome<RoundTimes> run(int round, bool trust_host) {
    RoundTimes times;
    if (auto r = page_.invoke("vault_lock"); !r) return std::unexpected(r.error());
    const auto start = Clock::now();
    const auto since = [&start] {
      return std::chrono::duration<double>(Clock::now() - start).count();
    };
    if (auto r = page_.reload(); !r) return std::unexpected("reload: " + r.error());
    // The lock screen shows once the vault's state came back over the call connection.
    if (auto r = page_.wait_true(
            "window.__PALLWYN__ && document.querySelector('.lock-screen[data-mode=unlock] "
            "#lock-password')");
        !r)
      return std::unexpected(r.error());
    times.lock_screen = since();

    RealInput input(page_);
    if (auto r = input.attach(); !r) return std::unexpected("attach: " + r.error());
    if (auto r = input.click_element("#lock-password"); !r) return std::unexpected(r.error());
    if (auto r = page_.wait_true("document.activeElement?.id === 'lock-password'"); !r)
      return std::unexpected(r.error());
    input.type(password_, kPerKey);
    input.key("Return");
    if (auto r = page_.wait_true(
            "!document.querySelector('.lock-screen') && "
            "document.querySelector('#shell:not([aria-hidden]) #connections-sidebar')",
            120);
        !r)
      return std::unexpected(r.error());
    times.unlocked = since();

    const std::string row = "[data-kind='connection'][data-node-id='c-ssh']";
    auto at = input.centre_of(row);
    if (!at) return std::unexpected(at.error());
    input.move(at->first, at->second);
    input.click();
    input.click();
    if (trust_host) {
      if (auto r = page_.click("#hostkey-prompt .dialog-footer button.primary"); !r)
        return std::unexpected(r.error());
    }
    if (auto r = page_.wait_true(
            "/[$#] *$/.test((document.querySelector('.terminal-host')?.terminalText ?? '')"
            ".trimEnd() + ' ')");
        !r)
      return std::unexpected("no prompt: " + r.error());
    auto terminal = input.centre_of(".terminal-pane .xterm");
    if (!terminal) return std::unexpected(terminal.error());
    input.move(terminal->first, terminal->second);
    input.click();
    if (auto r = page_.wait_true(
            "document.activeElement?.classList.contains('xterm-helper-textarea') === true");
        !r)
      return std::unexpected(r.error());
    // Only the shell's output holds the product, the echoed line the expression.
    const int a = 7000 + round;
    input.type("echo round-$((" + std::to_string(a) + "*3))\n", kPerKey);
    const std::string shown = "round-" + std::to_string(a * 3);
    if (auto r = page_.wait_true("(document.querySelector('.terminal-host')?.terminalText ?? '')"
                                 ".includes(" +
                                 Json(shown).dump() + ")");
        !r)
      return std::unexpected("no output: " + r.error());
    times.output = since();
    return times;
  }

 private:
  Page& page_;
  std::string password_;
};

TEST(FloodEndToEnd, TheOwnersRoundHoldsWhileAnotherAccountFloodsEveryLoopbackPort) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another account";
  if (::getpwnam("nobody") == nullptr) GTEST_SKIP() << "no account \"nobody\"";
  const auto& account = ssh_test_account();
  ASSERT_FALSE(account.user.empty());
  Sshd sshd;
  ASSERT_TRUE(sshd.ok()) << sshd.log();

  // Below the ephemeral range, as the default 8765 is: the flood's own client sockets take
  // ports from that range, and one on the MCP port would stop a restart from listening there.
  const std::uint16_t mcp_port = free_loopback_port();

  TempDir data;
  const fs::path app_dir = data.path() / "com.pallwyn.app";
  fs::create_directories(app_dir);
  const Json connection = {{"kind", "connection"},
                           {"id", "c-ssh"},
                           {"name", "flood-e2e"},
                           {"protocol", "ssh"},
                           {"ssh",
                            {{"host", "127.0.0.1"},
                             {"port", sshd.port()},
                             {"username", account.user},
                             {"auth", {{"method", "password"}}},
                             {"connectTimeoutSecs", 15}}}};
  const Json workspace = {
      {"version", 1},
      {"projects",
       Json::array({{{"id", "p1"}, {"name", "Flood"}, {"nodes", Json::array({connection})}}})},
      {"settings",
       {{"sftp", {{"openOnConnect", false}}},
        {"ai", {{"mcpEnabled", true}, {"mcpPort", mcp_port}}}}},
      {"tabGroups", Json::array()}};
  write_file(app_dir / "workspace.json", workspace.dump());

  Page page(data.path());
  ASSERT_TRUE(page.ok()) << page.error();
  ASSERT_DONE(page.pass_lock_screen());
  // The SSH password kept in the vault: the tab reads it over the unlocked vault.
  const auto saved = page.invoke(
      "secret_patch",
      {{"id", "c-ssh"}, {"patch", {{"password", {{"op", "set"}, {"value", account.password}}}}}});
  ASSERT_TRUE(saved.has_value() && saved->contains("ok"))
      << (saved ? saved->dump() : saved.error());
  const pid_t program = find_program(data.path());
  ASSERT_GT(program, 0);

  OwnersRound round(page, kMasterPassword);
  // A calm round first: the host key trusted, the MCP server started, every listener up.
  auto first = round.run(0, true);
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_EQ(mcp_requests_answered(app_dir), kMcpRequestsPerRound);

  // Every loopback port of the program and its processes but the driver's own (which a
  // program run by a user does not open).
  const auto listening = loopback_listeners_of(process_tree(program));
  const std::uint16_t driver_port = automation_port(program);
  const auto ports = without(listening, driver_port);
  std::printf("listeners: %s (the driver's %u left out); MCP %u\n", ports_text(listening).c_str(),
              driver_port, mcp_port);
  ASSERT_NE(std::find(ports.begin(), ports.end(), mcp_port), ports.end())
      << "the MCP server is not listening";
  ASSERT_GE(ports.size(), 2u) << "the byte port is not listening";

  ForeignFlood flood(ports, {.keep = 256, .drippers = 64});
  ASSERT_TRUE(flood.started());
  ASSERT_TRUE(flood.reached(5000));
  flood.pause();

  const int baseline = open_descriptors_of(program);
  int most = baseline, rounds_done = 0, answered = 0, asked = 0;
  std::vector<double> flooded, calm;
  // Flooded and calm rounds in turn, so that the load of the machine falls on both alike.
  for (int i = 1; i <= 2 * kFloodedRounds; ++i) {
    const bool flooding = i % 2 == 1;
    if (flooding) {
      flood.resume();
      // The flood is going again before the round starts.
      ASSERT_TRUE(flood.reached(flood.connections_made() + 2000));
    }
    const long cpu_before = cpu_ticks(program), bytes_before = cpu_ticks(program, "pw-bytes");
    const auto round_start = Clock::now();
    auto times = round.run(i, false);
    const double round_seconds = std::chrono::duration<double>(Clock::now() - round_start).count();
    const double tick = double(::sysconf(_SC_CLK_TCK));
    const double cpu = double(cpu_ticks(program) - cpu_before) / tick / round_seconds;
    const double bytes_cpu =
        double(cpu_ticks(program, "pw-bytes") - bytes_before) / tick / round_seconds;
    // Between rounds, the owner's MCP client; the port may have moved with the settings.
    if (flooding) flood.aim(without(loopback_listeners_of(process_tree(program)), driver_port));
    const int round_answered = mcp_requests_answered(app_dir);
    if (round_answered == 0) {
      auto st = page.invoke("mcp_status");
      std::printf("mcp_status: %s\n", st ? st->dump().c_str() : st.error().c_str());
    }
    answered += round_answered;
    asked += kMcpRequestsPerRound;
    const int descriptors = open_descriptors_of(program);
    most = std::max(most, descriptors);
    if (flooding) flood.pause();
    if (!times) {
      ADD_FAILURE() << "round " << i << (flooding ? " (flooded)" : " (calm)") << ": "
                    << times.error();
      continue;
    }
    if (flooding) ++rounds_done;
    (flooding ? flooded : calm).push_back(times->output);
    std::printf(
        "round %2d %s: lock screen %.3f s, unlocked %.3f s, output %.3f s; MCP %d of %d; "
        "descriptors %d; program CPU %.2f cores (pw-bytes %.2f)\n",
        i, flooding ? "flooded" : "calm   ", times->lock_screen, times->unlocked, times->output,
        round_answered, kMcpRequestsPerRound, descriptors, cpu, bytes_cpu);
  }
  std::string load;
  std::getline(std::ifstream("/proc/loadavg"), load);
  std::printf(
      "round (reload to output) flooded: median %.3f s, max %.3f s; calm: median %.3f s, max "
      "%.3f s; flood made %llu connections, %llu drips; descriptors %d → at most %d; load %s\n",
      median(flooded), flooded.empty() ? 0 : *std::max_element(flooded.begin(), flooded.end()),
      median(calm), calm.empty() ? 0 : *std::max_element(calm.begin(), calm.end()),
      static_cast<unsigned long long>(flood.connections_made()),
      static_cast<unsigned long long>(flood.drips_sent()), baseline, most, load.c_str());

  EXPECT_EQ(rounds_done, kFloodedRounds);
  EXPECT_EQ(answered, asked);
  // The gate closes another account's connection as it is accepted, so the flood holds at most
  // one descriptor per listener at a time; the rest is the owner's own round (the call
  // connection, the channels, the SSH socket and the session's pipes, an MCP connection), which
  // a reload ends and starts again.
  EXPECT_LT(most, baseline + 40) << "descriptors held during the flood";
  page.request_exit();
}

}  // namespace
}  // namespace pallwyn::test
