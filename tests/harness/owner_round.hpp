#pragma once
// The owner's round in the real window, as the flood test and its benchmark run it: the page
// loaded again, the vault unlocked with typed keys on the lock screen, an SSH tab opened with a
// double click and a command's output shown; the owner's MCP requests; and the set-up they
// share (a local sshd, a workspace with its connection and the MCP server on, the program's
// loopback ports).
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "harness/find_program.hpp"
#include "harness/flood.hpp"
#include "harness/page.hpp"
#include "harness/sshd_harness.hpp"
#include "harness/temp_dir.hpp"
#include "harness/x_input.hpp"
#include "lib/read_file.hpp"
#include "mcp/mcp_env.hpp"

namespace pallwyn::test::owner_round {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

inline constexpr int kMcpRequestsPerRound = 3;
inline constexpr std::chrono::milliseconds kPerKey{10};

// The WebDriver automation's own port (the program listens on it only when driven so).
inline std::uint16_t automation_port(pid_t pid) {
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

inline std::vector<std::uint16_t> without(std::vector<std::uint16_t> ports, std::uint16_t port) {
  ports.erase(std::remove(ports.begin(), ports.end(), port), ports.end());
  return ports;
}

inline std::string ports_text(const std::vector<std::uint16_t>& ports) {
  std::string out;
  for (auto p : ports) out += (out.empty() ? "" : " ") + std::to_string(p);
  return out;
}

// What the owner's MCP client asks, on a fresh connection each time: every one answered with a
// result.
// "mcp.json" once the page has (re)started the server, as the client reads it.
inline Json mcp_file(const fs::path& app_dir) {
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

inline int mcp_requests_answered(const fs::path& app_dir) {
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
inline long cpu_ticks(pid_t pid, const std::string& name = {}) {
  long ticks = 0;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(tasks, ec)) {
    std::string comm;
    std::getline(std::ifstream(e.path() / "comm"), comm);
    if (!comm.starts_with(name)) continue;
    std::string stat;
    std::getline(std::ifstream(e.path() / "stat"), stat);
    // A thread that ended since the listing has no stat left to read.
    const auto name_end = stat.rfind(')');
    if (name_end == std::string::npos || name_end + 2 > stat.size()) continue;
    std::istringstream fields(stat.substr(name_end + 2));
    std::vector<std::string> f{std::istream_iterator<std::string>(fields), {}};
    if (f.size() > 12) ticks += std::stol(f[11]) + std::stol(f[12]);
  }
  return ticks;
}

struct RoundTimes {
  double lock_screen = 0, typed = 0, unlocked = 0, output = 0;  // seconds from the reload
};

inline double median(std::vector<double> v) {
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
    times.typed = since();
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

// What both need before the rounds: the server, the data folder, the window past its first
// lock screen with the SSH password in the vault, a calm first round (the host key trusted,
// the MCP server started) and the program's loopback ports.
class Rig {
 public:
  Rig() : mcp_port_(free_loopback_port()) {}

  Outcome<void> prepare() {
    const auto& account = ssh_test_account();
    if (account.user.empty()) return std::unexpected("no SSH test account");
    sshd_ = std::make_unique<Sshd>();
    if (!sshd_->ok()) return std::unexpected("sshd: " + sshd_->log());
    fs::create_directories(app_dir());
    const Json connection = {{"kind", "connection"},
                             {"id", "c-ssh"},
                             {"name", "flood-e2e"},
                             {"protocol", "ssh"},
                             {"ssh",
                              {{"host", "127.0.0.1"},
                               {"port", sshd_->port()},
                               {"username", account.user},
                               {"auth", {{"method", "password"}}},
                               // On two busy cores sshd's own start of a session may
                               // wait seconds for a core; the round waits for it as the
                               // prompt's wait does, rather than failing.
                               {"connectTimeoutSecs", 60}}}};
    const Json workspace = {
        {"version", 1},
        {"projects",
         Json::array({{{"id", "p1"}, {"name", "Flood"}, {"nodes", Json::array({connection})}}})},
        {"settings",
         {{"sftp", {{"openOnConnect", false}}},
          {"ai", {{"mcpEnabled", true}, {"mcpPort", mcp_port_}}}}},
        {"tabGroups", Json::array()}};
    write_file(app_dir() / "workspace.json", workspace.dump());

    page_ = std::make_unique<Page>(data_.path());
    if (!page_->ok()) return std::unexpected(page_->error());
    if (auto r = page_->pass_lock_screen(); !r) return r;
    // The SSH password kept in the vault: the tab reads it over the unlocked vault.
    const auto saved = page_->invoke(
        "secret_patch",
        {{"id", "c-ssh"}, {"patch", {{"password", {{"op", "set"}, {"value", account.password}}}}}});
    if (!saved || !saved->contains("ok"))
      return std::unexpected("secret_patch: " + (saved ? saved->dump() : saved.error()));
    program_ = find_program(data_.path());
    if (program_ <= 0) return std::unexpected("the program was not found");
    round_ = std::make_unique<OwnersRound>(*page_, kMasterPassword);
    if (auto first = round_->run(0, true); !first) return std::unexpected(first.error());
    if (mcp_requests_answered(app_dir()) != kMcpRequestsPerRound)
      return std::unexpected("the MCP server does not answer");
    driver_port_ = automation_port(program_);
    return {};
  }

  // Every loopback port of the program and its processes but the driver's own (which a
  // program run by a user does not open).
  std::vector<std::uint16_t> ports() const {
    return without(loopback_listeners_of(process_tree(program_)), driver_port_);
  }

  Page& page() { return *page_; }
  OwnersRound& round() { return *round_; }
  pid_t program() const { return program_; }
  fs::path app_dir() const { return data_.path() / "com.pallwyn.app"; }
  // Below the ephemeral range, as the default 8765 is: the flood's own client sockets take
  // ports from that range, and one on the MCP port would stop a restart from listening there.
  std::uint16_t mcp_port() const { return mcp_port_; }
  std::uint16_t driver_port() const { return driver_port_; }

 private:
  std::uint16_t mcp_port_;
  std::unique_ptr<Sshd> sshd_;
  TempDir data_;
  std::unique_ptr<Page> page_;
  std::unique_ptr<OwnersRound> round_;
  pid_t program_ = -1;
  std::uint16_t driver_port_ = 0;
};

// `pairs` flooded rounds, each followed by a calm one (the flood paused), so that the load of
// the machine falls on both alike; each round's line printed as it ends.
struct Rounds {
  std::vector<double> flooded, calm;  // seconds from the reload to the output, rounds that ran
  std::vector<std::string> failures;
  int flooded_done = 0;
  int mcp_answered = 0, mcp_asked = 0;
  int descriptors_before = 0, most_descriptors = 0;
};

inline Rounds run_rounds(Rig& rig, ForeignFlood& flood, int pairs) {
  Rounds out;
  const pid_t program = rig.program();
  out.descriptors_before = out.most_descriptors = open_descriptors_of(program);
  const double tick = double(::sysconf(_SC_CLK_TCK));
  for (int i = 1; i <= 2 * pairs; ++i) {
    const bool flooding = i % 2 == 1;
    if (flooding) {
      flood.resume();
      // The flood is going again before the round starts.
      if (!flood.reached(flood.connections_made() + 2000)) {
        out.failures.push_back("the flood did not go on");
        break;
      }
    }
    const long cpu_before = cpu_ticks(program), bytes_before = cpu_ticks(program, "pw-bytes");
    const auto round_start = Clock::now();
    auto times = rig.round().run(i, false);
    const double seconds = std::chrono::duration<double>(Clock::now() - round_start).count();
    const double cpu = double(cpu_ticks(program) - cpu_before) / tick / seconds;
    const double bytes_cpu = double(cpu_ticks(program, "pw-bytes") - bytes_before) / tick / seconds;
    // Between rounds, the owner's MCP client; the ports may have moved with the settings.
    if (flooding) flood.aim(rig.ports());
    const int answered = mcp_requests_answered(rig.app_dir());
    out.mcp_answered += answered;
    out.mcp_asked += kMcpRequestsPerRound;
    if (answered == 0) {
      auto st = rig.page().invoke("mcp_status");
      std::printf("mcp_status: %s\n", st ? st->dump().c_str() : st.error().c_str());
    }
    const int descriptors = open_descriptors_of(program);
    out.most_descriptors = std::max(out.most_descriptors, descriptors);
    if (flooding) flood.pause();
    if (!times) {
      out.failures.push_back("round " + std::to_string(i) + (flooding ? " (flooded)" : " (calm)") +
                             ": " + times.error());
      continue;
    }
    if (flooding) ++out.flooded_done;
    (flooding ? out.flooded : out.calm).push_back(times->output);
    std::printf(
        "round %2d %s: lock screen %.3f s, typed %.3f s, unlocked %.3f s, output %.3f s; MCP %d "
        "of %d; descriptors %d; program CPU %.2f cores (pw-bytes %.2f)\n",
        i, flooding ? "flooded" : "calm   ", times->lock_screen, times->typed, times->unlocked,
        times->output, answered, kMcpRequestsPerRound, descriptors, cpu, bytes_cpu);
    std::fflush(stdout);
  }
  return out;
}

inline double largest(const std::vector<double>& v) {
  return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}

}  // namespace pallwyn::test::owner_round
