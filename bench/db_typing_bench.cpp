// Typing in the real window at a fast typist's pace: xdotool presses a key every 30 ms into
// a text field, and the page records for each key
//   - page work: the keydown's dispatch until the input event has been handled (the page's
//     script, React's render included) plus the next frame's style, layout and paint (from the
//     animation frame to the task after it);
//   - key to painted: from the moment xdotool sent the key (its run spread evenly over the
//     keys, on the wall clock the page shares) to the end of the frame that drew the character, so
//     keys the window held back while the page was busy count.
// Fields: the SQL editor and the "Filtrar tabelas…" filter of a database tab against
// PostgreSQL 15 (the tests' harness, on loopback) showing 5,000 rows, the connection editor's
// host, the assistant's box under a conversation of formatted answers (the tests' provider stub
// on loopback), a shell script of 400 lines opened in the editor from the SFTP browser (the
// tests' sshd on loopback; with its shell colouring, then as plain text) and the AI settings' API
// address, with 300 connections in the tree.
// Reference in the same run: a bare text field added to the same page, with no handler of its own.
// Run under Xvfb and a session bus (scripts/run-bench does); needs xdotool.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "ai/provider_stub.hpp"
#include "ai/stub_conversation.hpp"
#include "harness/db_servers.hpp"
#include "harness/page.hpp"
#include "harness/sshd_harness.hpp"
#include "harness/temp_dir.hpp"
#include "program_options.hpp"
#include "timing_reporter.hpp"

namespace pallwyn {
namespace {

constexpr const char* kXdotool = "/usr/bin/xdotool";
constexpr int kConnections = 300;
constexpr const char* kText = "select name, host from servers where port = 22 order by 1";
// Questions asked and answered before the assistant's box is typed into.
constexpr int kExchanges = 12;

// The recorder of each key's figures.
constexpr const char* kRecorder = R"JS(
  if (!window.__typing) {
    const out = window.__typing = { keys: [] };
    let started = 0;
    window.addEventListener('keydown', () => { started = performance.now(); }, true);
    window.addEventListener('input', () => {
      if (!started) return;
      const script = performance.now() - started;
      started = 0;
      requestAnimationFrame(() => {
        const frameStart = performance.now();
        setTimeout(() => {
          const now = performance.now();
          out.keys.push({ script, frame: now - frameStart, at: Date.now() });
        }, 0);
      });
    });
  }
  window.__typing.keys = [];
  return true;)JS";

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

std::string window_id() {
  std::string out;
  test::run_program({kXdotool, "search", "--onlyvisible", "--name", "^Pallwyn$"}, &out);
  return out.substr(0, out.find('\n'));
}

// Focuses the field, types the text with xdotool and prints the figures of its keys.
bool type_into(test::Page& page, const std::string& window, const char* name,
               const std::string& css) {
  if (!page.js("const e = document.querySelector(arguments[0]); e.focus(); e.select?.();"
               "return true;",
               Json::array({css})))
    return false;
  (void)page.settle();
  if (!page.js(kRecorder)) return false;
  test::run_program({kXdotool, "windowfocus", "--sync", window});
  const double sent = static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::system_clock::now().time_since_epoch())
                                              .count());
  // One key every 30 ms: xdotool spends its delay half after the press, half after the release.
  test::run_program({kXdotool, "type", "--delay", "60", "--", kText});
  const double took = static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::system_clock::now().time_since_epoch())
                                              .count()) -
                      sent;
  const int n = static_cast<int>(std::string(kText).size());
  if (!page.wait_true("window.__typing.keys.length >= " + std::to_string(n), 60)) {
    const Json got = test::js_value(page, "return window.__typing.keys.length;");
    std::printf("%-26s only %s of %d keys reached the page\n", name, got.dump().c_str(), n);
    return true;
  }
  const Json keys = test::js_value(page, "return window.__typing.keys;");
  std::vector<double> work, script, frame, painted;
  for (const auto& k : keys) {
    script.push_back(k["script"].get<double>());
    frame.push_back(k["frame"].get<double>());
    work.push_back(script.back() + frame.back());
    // Key i left xdotool at about sent + i * took / n.
    painted.push_back(k["at"].get<double>() - sent -
                      took * static_cast<double>(painted.size()) / static_cast<double>(n));
  }
  std::printf(
      "%-26s page work per key p50 %.0f ms, p95 %.0f ms (script p50 %.0f, frame p50 %.0f); "
      "key to painted p50 %.0f ms, p95 %.0f ms, max %.0f ms (%d keys)\n",
      name, percentile(work, 0.5), percentile(work, 0.95), percentile(script, 0.5),
      percentile(frame, 0.5), percentile(painted, 0.5), percentile(painted, 0.95),
      percentile(painted, 1.0), n);
  return true;
}

int run() {
  if (!test::require_program(kXdotool, "xdotool")) return 1;
  const auto& account = test::ssh_test_account();
  if (account.user.empty()) {
    std::fprintf(stderr, "no SSH test account\n");
    return 1;
  }
  test::Sshd sshd;
  if (!sshd.ok()) {
    std::fprintf(stderr, "sshd did not start\n%s\n", sshd.log().c_str());
    return 1;
  }
  // A remote script of a few hundred lines, opened in the editor from the SFTP browser.
  test::TempDir remote;
  std::filesystem::permissions(remote.path(), std::filesystem::perms::all);
  std::string script = "#!/bin/sh\n# deploy the web servers\nset -eu\n";
  for (int i = 0; i < 400; ++i)
    script += "echo \"step " + std::to_string(i) + "\" && rsync -a /srv/app/ web-" +
              std::to_string(i % 12) + ":/srv/app/  # host " + std::to_string(i) + "\n";
  test::write_file(remote.path() / "deploy.sh", script);
  std::filesystem::permissions(remote.path() / "deploy.sh", std::filesystem::perms::all);
  test::PostgresServer server;
  if (!server.ok()) {
    std::fprintf(stderr, "PostgreSQL did not start\n%s\n", server.log().c_str());
    return 1;
  }
  test::TempDir data;
  Json nodes = Json::array({{{"kind", "connection"},
                             {"id", "c-db"},
                             {"name", "bench"},
                             {"protocol", "db"},
                             {"db",
                              {{"engine", "postgres"},
                               {"host", "127.0.0.1"},
                               {"port", server.port()},
                               {"database", server.database()},
                               {"username", server.user()},
                               {"tls", "prefer"},
                               {"connectTimeoutSecs", 15}}}}});
  nodes.push_back({{"kind", "connection"},
                   {"id", "c-files"},
                   {"name", "files"},
                   {"protocol", "sftp"},
                   {"ssh",
                    {{"host", "127.0.0.1"},
                     {"port", sshd.port()},
                     {"username", account.user},
                     {"auth", {{"method", "password"}}},
                     {"connectTimeoutSecs", 15}}},
                   {"files", {{"remoteDir", remote.path().string()}}}});
  for (int i = 0; i < kConnections; ++i)
    nodes.push_back({{"kind", "connection"},
                     {"id", "c" + std::to_string(i)},
                     {"name", "server-" + std::to_string(i)},
                     {"protocol", "ssh"},
                     {"ssh",
                      {{"host", "10.0.0." + std::to_string(i % 250)},
                       {"port", 22},
                       {"username", "deploy"},
                       {"auth", {{"method", "password"}}}}}});
  // The assistant set up and its notice accepted, so its box shows, answered by the stub.
  test::ProviderStub stub;
  const Json ai = {{"enabled", true},
                   {"privacyAccepted", true},
                   {"provider", "openai"},
                   {"baseUrl", stub.base() + "/v1"},
                   {"model", "bench-model"}};
  const Json workspace = {
      {"version", 1},
      {"projects", Json::array({{{"id", "p1"}, {"name", "B"}, {"nodes", nodes}}})},
      {"settings", {{"ai", ai}, {"sftp", {{"doubleClick", "editor"}}}}}};
  std::filesystem::create_directories(data.path() / "com.pallwyn.app");
  test::write_file(data.path() / "com.pallwyn.app" / "workspace.json", workspace.dump());

  test::Page page(data.path(), bench::program_options());
  auto fail = [&](const std::string& what) {
    std::fprintf(stderr, "typing bench: %s\n", what.c_str());
    page.save_screenshot("db_typing_bench_failed.png");
    return 1;
  };
  if (!page.error().empty()) return fail(page.error());
  if (auto p = page.pass_lock_screen({.portuguese = true}); !p) return fail(p.error());
  if (auto r = page.resize(1600, 1000); !r) return fail(r.error());
  const Json state = {
      {"tabs",
       Json::array({{{"id", "t1"},
                     {"title", "Consulta 1"},
                     {"sql",
                      "SELECT g, md5(g::text) AS digest, g * 2 AS twice FROM generate_series(1, "
                      "5000) AS g"}}})},
      {"active", "t1"},
      {"editorHeight", 150},
      {"limit", 5000}};
  if (!page.js("localStorage.setItem('pallwyn.dbstate.c-db', arguments[0]); return true;",
               Json::array({state.dump()})))
    return fail("could not seed the pane state");
  if (auto w = page.wait_for("[data-kind='connection'][data-node-id='c-db']"); !w)
    return fail(w.error());
  if (!page.js("document.querySelector(\"[data-node-id='c-db']\").dispatchEvent("
               "new MouseEvent('dblclick', { bubbles: true })); return true;"))
    return fail("could not open the tab");
  if (auto t = page.type("#prompt-dialog input[type='password']", server.password()); !t)
    return fail(t.error());
  if (auto c = page.click("#prompt-dialog button[type='submit']"); !c) return fail(c.error());
  if (auto w = page.wait_for("[data-testid='db-run'][data-running='no']:not([disabled])"); !w)
    return fail(w.error());
  if (auto c = page.click("[data-testid='db-run']"); !c) return fail(c.error());
  if (auto w = page.wait_true(
          "document.querySelector(\"[data-testid='db-grid']\")?.dataset.rows === '5000'", 120);
      !w)
    return fail(w.error());
  const std::string window = window_id();
  if (window.empty()) return fail("no window titled Pallwyn");

  std::printf("%s build, load %s, window 1600x1000, one key every 30 ms\n", PALLWYN_BUILD_TYPE,
              bench::load_average().c_str());
  // The reference: a field of the page's own with no handler, over the database tab.
  if (!page.js("const e = document.createElement('input'); e.id = 'bench-bare';"
               "Object.assign(e.style, {position: 'fixed', left: '700px', top: '8px', zIndex: 90});"
               "document.body.append(e); return true;"))
    return fail("no bare field");
  if (!type_into(page, window, "bare field (ref):", "#bench-bare")) return fail("bare field");
  (void)page.js("document.getElementById('bench-bare').remove(); return true;");
  if (!type_into(page, window, "SQL editor:", "[data-testid='db-editor']"))
    return fail("SQL editor");
  if (!type_into(page, window, "table filter:", "[data-testid='db-tree-filter']"))
    return fail("filter");

  if (auto c = page.click_main("[data-project-row] [data-action='new-connection']"); !c)
    return fail(c.error());
  if (auto w = page.wait_for("#connection-host"); !w) return fail(w.error());
  if (!type_into(page, window, "connection editor host:", "#connection-host"))
    return fail("connection host");
  (void)page.js(
      "document.querySelector('#connection-dialog .dialog-footer button').click();"
      "return true;");
  if (auto w = page.wait_true("!document.getElementById('connection-dialog')"); !w)
    return fail(w.error());

  if (auto c = page.js_click("[title='Assistente de IA']"); !c) return fail(c.error());
  if (auto h = test::hold_conversation(page, stub, kExchanges); !h) return fail(h.error());
  if (!type_into(page, window, "assistant box:", "#ai-input")) return fail("assistant box");

  // The script, opened from the SFTP browser into an editor tab, the assistant still open.
  if (!page.js("document.querySelector(\"[data-node-id='c-files']\").dispatchEvent("
               "new MouseEvent('dblclick', { bubbles: true })); return true;"))
    return fail("could not open the files tab");
  if (auto t = page.type("#prompt-dialog input[type='password']", account.password); !t)
    return fail(t.error());
  if (auto c = page.click("#prompt-dialog button[type='submit']"); !c) return fail(c.error());
  if (auto c = page.click("#hostkey-prompt .dialog-footer button.primary"); !c)
    return fail(c.error());
  if (auto w = page.wait_for(".fb-row[data-name='deploy.sh']"); !w) return fail(w.error());
  if (auto c = page.double_click(".fb-row[data-name='deploy.sh']"); !c) return fail(c.error());
  if (auto w = page.wait_for(".editor-pane[data-phase='ready'] .cm-content"); !w)
    return fail(w.error());
  if (!type_into(page, window, "remote file editor:", ".editor-pane .cm-content"))
    return fail("remote editor");
  // The same without its syntax colouring, what the shell mode's parse costs a key: on a new
  // line (the rest of the first), as long as the first round's line.
  if (!page.js("const s = document.querySelector('select.ed-syntax'); s.value = '';"
               "s.dispatchEvent(new Event('change', { bubbles: true })); return true;"))
    return fail("no syntax menu");
  test::run_program({kXdotool, "windowfocus", "--sync", window});
  test::run_program({kXdotool, "key", "Return"});
  if (auto w = page.wait_true(
          "document.querySelector('.editor-pane .ed-status')?.textContent.startsWith('Ln 2,')");
      !w)
    return fail(w.error());
  if (!type_into(page, window, "remote file editor, text:", ".editor-pane .cm-content"))
    return fail("remote editor as text");

  if (auto c = page.js_click("#activity-settings"); !c) return fail(c.error());
  if (auto c = page.click("#settings-dialog [data-tab='ai']"); !c) return fail(c.error());
  if (auto w = page.wait_for("#settings-ai-base-url"); !w) return fail(w.error());
  if (!type_into(page, window, "AI settings API address:", "#settings-ai-base-url"))
    return fail("AI address");
  return 0;
}

}  // namespace
}  // namespace pallwyn

int main() { return pallwyn::run(); }
