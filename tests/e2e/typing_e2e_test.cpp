// Fast typing in the real window, as a quick typist does it on a loaded machine: real X keys,
// one every 10 ms, into a field and a real click on the next field the moment the last key is
// out, with every core kept busy by a spinning process. Every character must land in the field
// it was typed into, in the connection editor and in the AI settings, with a workspace large
// enough that work done per key over the whole page would show; and in the terminal of a local
// shell and of an SSH session, keys typed right before a click elsewhere and right after a
// click into it all reach the shell, in order; and keys into a remote file opened in the editor
// from the SFTP browser, and into the assistant's box under a conversation, all arrive in order.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "ai/provider_stub.hpp"
#include "ai/stub_conversation.hpp"
#include "harness/busy_load.hpp"
#include "harness/e2e_workspace.hpp"
#include "harness/page.hpp"
#include "harness/sshd_harness.hpp"
#include "harness/temp_dir.hpp"
#include "harness/test_app.hpp"
#include "harness/x_input.hpp"

namespace pallwyn::test {
namespace {

constexpr int kSeededConnections = 300;
constexpr std::chrono::milliseconds kPerKey{10};

const Json kLocalShell = {{"kind", "connection"},
                          {"id", "c-shell"},
                          {"name", "shell-e2e"},
                          {"protocol", "shell"},
                          {"shell", {{"program", "/bin/sh"}}}};

// A workspace with one project of many connections, the first `first`, and `settings` beside
// the SFTP browser's.
void seed_workspace(const std::filesystem::path& data, const Json& first = kLocalShell,
                    const Json& settings = Json::object()) {
  Json nodes = Json::array({first});
  for (int i = 0; i < kSeededConnections; ++i)
    nodes.push_back({{"kind", "connection"},
                     {"id", "c" + std::to_string(i)},
                     {"name", "server-" + std::to_string(i)},
                     {"protocol", "ssh"},
                     {"ssh",
                      {{"host", "10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250)},
                       {"port", 22},
                       {"username", "deploy"},
                       {"auth", {{"method", "password"}}}}}});
  // The side bar keeps the tree (and its filter) when an SSH terminal connects; a double click in
  // the SFTP browser opens a file in the editor.
  Json all = {{"sftp", {{"openOnConnect", false}, {"doubleClick", "editor"}}}};
  all.update(settings);
  const Json workspace = {
      {"version", 1},
      {"projects", Json::array({{{"id", "p1"}, {"name", "Fleet"}, {"nodes", nodes}}})},
      {"settings", all}};
  std::filesystem::create_directories(data / "com.pallwyn.app");
  write_file(data / "com.pallwyn.app" / "workspace.json", workspace.dump());
}

// What each field should hold; the page is waited on until it does, and the fields' values
// are reported when it never does.
struct Typed {
  std::string css;
  std::string text;
};

::testing::AssertionResult holds(Page& page, const std::vector<Typed>& fields) {
  Json list = Json::array();
  for (const auto& f : fields) list.push_back({f.css, f.text});
  const std::string check =
      "return arguments[0].every(([css, text]) => document.querySelector(css)?.value === text);";
  const Json script = Json::array({list});
  // However slow the loaded page is, within a minute.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  do {
    if (js_value(page, check, script) == true) return ::testing::AssertionSuccess();
    (void)page.settle();
  } while (std::chrono::steady_clock::now() < until);
  auto shown = ::testing::AssertionFailure() << "the fields hold";
  for (const auto& f : fields)
    shown << " " << f.css << "="
          << js_value(page, "return document.querySelector(arguments[0])?.value ?? null;",
                      Json::array({f.css}))
                 .dump()
          << " (typed " << Json(f.text).dump() << ")";
  return shown;
}

// The centres of the elements, found before any key is typed so that nothing but the X server
// stands between the last key and the click.
Outcome<std::map<std::string, std::pair<int, int>>> centres(Page& page, RealInput& input,
                                                            const std::vector<Typed>& fields) {
  std::map<std::string, std::pair<int, int>> out;
  // The first last, so that it is in view when typing starts.
  for (auto f = fields.rbegin(); f != fields.rend(); ++f) {
    auto at = input.centre_of(f->css);
    if (!at) return std::unexpected(at.error());
    out[f->css] = *at;
  }
  for (const auto& [css, at] : out) {
    const Json hit = js_value(page,
                              "return !!document.elementFromPoint(arguments[1], arguments[2])"
                              "?.closest(arguments[0]);",
                              Json::array({css, at.first, at.second}));
    if (hit != true) return std::unexpected(css + " is not in view with the others");
  }
  return out;
}

// Past the lock screen, with a new connection's editor open.
Outcome<void> open_connection_editor(Page& page) {
  if (auto done = page.pass_lock_screen(); !done) return done;
  if (auto done = page.click_main("[data-project-row] [data-action='new-connection']"); !done)
    return done;
  return page.wait_for("#connection-host");
}

// Types each text into its field and clicks the next field at once.
void type_through(Page& page, RealInput& input, const std::vector<Typed>& fields, bool replace) {
  auto at = centres(page, input, fields);
  ASSERT_DONE(at);
  const auto click = [&](const std::string& css) {
    const auto [x, y] = at->at(css);
    input.move(x, y);
    input.click();
  };
  click(fields.front().css);
  ASSERT_DONE(page.wait_true("document.activeElement === document.querySelector(" +
                             Json(fields.front().css).dump() + ")"));
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (replace) input.key("ctrl+a");
    input.type(fields[i].text, kPerKey);
    if (i + 1 < fields.size()) click(fields[i + 1].css);
  }
}

TEST(TypingEndToEnd, FastKeysAndAnImmediateClickLandInTheirFieldsInTheConnectionEditor) {
  TempDir data;
  seed_workspace(data.path());
  Page page(data.path());
  ASSERT_TRUE(page.ok()) << page.error();
  ASSERT_DONE(open_connection_editor(page));
  RealInput input(page);
  ASSERT_DONE(input.attach());
  const BusyLoad load;

  const std::vector<Typed> general = {{"#connection-host", "127.0.0.1"},
                                      {"#connection-user", "deploy-operator"},
                                      {"#connection-name", "db-primary-127.0.0.1"}};
  type_through(page, input, general, false);
  EXPECT_TRUE(holds(page, general));

  ASSERT_DONE(input.click_element("[data-tab='auth']"));
  ASSERT_DONE(page.wait_for("#connection-password"));
  const std::vector<Typed> auth = {{"#connection-password", "s3cret-Pa55-0123"}};
  type_through(page, input, auth, false);
  ASSERT_DONE(input.click_element("[data-tab='general']"));
  ASSERT_DONE(page.wait_for("#connection-name"));
  EXPECT_TRUE(holds(page, general)) << "after the password";

  ASSERT_DONE(page.click("#connection-save"));
  ASSERT_DONE(page.wait_true("!document.getElementById('connection-dialog')"));
  const Json saved = js_value(
      page, "return [...document.querySelectorAll('.tree-name')].map((e) => e.textContent);");
  EXPECT_NE(saved.dump().find("db-primary-127.0.0.1"), std::string::npos) << saved.dump();
}

// A page slow to answer a pointer move: WebKit keeps a click behind the move it has not heard
// back about, and would hand the page the keys typed right after the click first.
TEST(TypingEndToEnd, KeysRightAfterAClickLandInTheClickedFieldWhenThePageIsSlowOnMoves) {
  TempDir data;
  seed_workspace(data.path());
  Page page(data.path());
  ASSERT_TRUE(page.ok()) << page.error();
  ASSERT_DONE(open_connection_editor(page));
  RealInput input(page);
  ASSERT_DONE(input.attach());
  auto host = input.centre_of("#connection-host");
  ASSERT_DONE(host);
  const auto focused = [&](const char* css) {
    return page.wait_true(std::string("document.activeElement === document.querySelector('") + css +
                          "')");
  };
  ASSERT_DONE(input.click_element("#connection-user"));
  ASSERT_DONE(focused("#connection-user"));
  ASSERT_DONE(page.js(R"(
    window.addEventListener('pointermove', () => {
      const start = performance.now();
      while (performance.now() - start < 300);
    });
    return true;)"));

  input.move(host->first, host->second);
  input.click();
  input.type("deploy", kPerKey);
  EXPECT_TRUE(holds(page, {{"#connection-host", "deploy"}, {"#connection-user", ""}}));
}

// A page that takes longer over the keys already typed than the window waits for a page that
// shows no progress: the click after them still waits until the page has handled every one.
TEST(TypingEndToEnd, KeysAPageIsLongOverStayInTheirFieldThroughTheClickAfterThem) {
  TempDir data;
  seed_workspace(data.path());
  Page page(data.path());
  ASSERT_TRUE(page.ok()) << page.error();
  ASSERT_DONE(open_connection_editor(page));
  RealInput input(page);
  ASSERT_DONE(input.attach());
  ASSERT_DONE(page.js(R"(
    window.addEventListener('keydown', () => {
      const start = performance.now();
      while (performance.now() - start < 120);
    });
    return true;)"));
  // About nine seconds of the page's work per field.
  const std::vector<Typed> fields = {
      {"#connection-host", "db-primary.long-name.internal.example.com.br-0123456789-abcdefghij"},
      {"#connection-user", "deploy-operator-with-a-long-name-0123456789-abcdefghijklmnopqrst"}};
  type_through(page, input, fields, false);
  EXPECT_TRUE(holds(page, fields));
}

TEST(TypingEndToEnd, FastKeysAndAnImmediateClickLandInTheirFieldsInTheAiSettings) {
  TempDir data;
  seed_workspace(data.path());
  Page page(data.path());
  ASSERT_TRUE(page.ok()) << page.error();
  ASSERT_DONE(page.pass_lock_screen());
  ASSERT_DONE(page.js_click("#activity-settings"));
  ASSERT_DONE(page.click("#settings-dialog [data-tab='ai']"));
  ASSERT_DONE(page.wait_for("#settings-ai-base-url"));
  RealInput input(page);
  ASSERT_DONE(input.attach());
  const BusyLoad load;

  const std::vector<Typed> fields = {{"#settings-ai-base-url", "http://127.0.0.1:11434/v1"},
                                     {"#settings-ai-model", "qwen2.5-coder:7b-instruct"},
                                     {"#settings-ai-key", "sk-local-0123456789"}};
  // What the page hears of the pointer, and any key that is none of the user's.
  ASSERT_DONE(page.js(R"(
    const seen = window.__seen = { downs: [], doubles: 0, strays: [] };
    const stray = (e) => {
      if (e.keyCode === 0 || e.key === 'Unidentified')
        seen.strays.push([e.type, e.key, e.code, e.keyCode, e.isTrusted, e.ctrlKey, e.shiftKey].join(' '));
    };
    for (const type of ['keydown', 'keypress', 'keyup']) window.addEventListener(type, stray, true);
    window.addEventListener('mousedown', (e) => seen.downs.push(e.detail), true);
    window.addEventListener('dblclick', () => seen.doubles++, true);
    return true;)"));
  auto key_field = input.centre_of(fields[1].css);
  ASSERT_DONE(key_field);
  type_through(page, input, fields, true);
  // A double click right after the last key, on another field: one press of each count, as
  // without keys before.
  input.move(key_field->first, key_field->second);
  input.click();
  input.click();
  EXPECT_TRUE(holds(page, fields));
  ASSERT_DONE(page.wait_true("window.__seen.doubles > 0"));
  const Json seen = js_value(page, "return window.__seen;");
  EXPECT_EQ(seen["downs"], Json({1, 1, 1, 1, 2})) << seen.dump();
  EXPECT_EQ(seen["doubles"], 1) << seen.dump();
  EXPECT_EQ(seen["strays"], Json::array()) << seen.dump();

  // What the settings keep once the dialog is closed.
  ASSERT_DONE(page.click("#settings-close"));
  ASSERT_DONE(page.wait_true("!document.getElementById('settings-dialog')"));
  // The page saves after it closes the dialog: wait for the save.
  Json ai;
  eventually(
      [&] {
        const auto stored = page.invoke("workspace_load");
        if (!stored.has_value()) return false;
        ai = (*stored)["ok"]["settings"]["ai"];
        return ai.is_object() && ai.value("model", "") == "qwen2.5-coder:7b-instruct";
      },
      std::chrono::seconds(60), kProgramPoll);
  ASSERT_TRUE(ai.is_object()) << ai.dump();
  EXPECT_EQ(ai.value("baseUrl", ""), "http://127.0.0.1:11434/v1") << ai.dump();
  EXPECT_EQ(ai.value("model", ""), "qwen2.5-coder:7b-instruct") << ai.dump();
}

// The file once it ends with `end` (or after a minute), read whole.
std::string file_once_it_ends(const std::filesystem::path& path, const std::string& end) {
  std::string text;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  do {
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) text = read_file(path);
    if (text.ends_with(end)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  } while (std::chrono::steady_clock::now() < until);
  return text;
}

// The shell's prompt ("$ ", or "# " for root) in the open terminal tab.
Outcome<void> prompt_shown(Page& page) {
  if (auto shown = page.wait_for(".terminal-pane .xterm"); !shown) return shown;
  return page.wait_true(
      "/[$#] *$/.test((document.querySelector('.terminal-host')?.terminalText ?? '').trimEnd() + "
      "' ')");
}

// Opens the tree's connection `id`, named `name`, the way a double click does. The tree draws
// only the rows in sight: the filter brings the row there first, and is emptied again after.
Outcome<Json> open_from_tree(Page& page, const std::string& id, const std::string& name) {
  const std::string row = "[data-kind='connection'][data-node-id='" + id + "']";
  if (auto set = page.set_value("#tree-filter", name); !set) return std::unexpected(set.error());
  if (auto shown = page.wait_for(row); !shown) return std::unexpected(shown.error());
  auto opened = page.js(
      "document.querySelector(arguments[0])"
      ".dispatchEvent(new MouseEvent('dblclick', { bubbles: true, cancelable: true }));"
      "return true;",
      Json::array({row}));
  if (auto set = page.set_value("#tree-filter", ""); !set) return std::unexpected(set.error());
  return opened;
}

// In the open terminal, where the shell shows its prompt: `cat` into `out`, a line, keys right
// before a click away on the tree's filter, keys there, and keys right after a click back. The
// shell's side writes exactly what was typed into the terminal; the filter holds the rest.
void type_around_clicks(Page& page, const std::filesystem::path& out) {
  RealInput input(page);
  ASSERT_DONE(input.attach());
  auto terminal = input.centre_of(".terminal-pane .xterm");
  ASSERT_DONE(terminal);
  auto filter = input.centre_of("#tree-filter");
  ASSERT_DONE(filter);
  const auto click = [&](std::pair<int, int> at) {
    input.move(at.first, at.second);
    input.click();
  };
  const BusyLoad load;

  click(*terminal);
  ASSERT_DONE(page.wait_true(
      "document.activeElement?.classList.contains('xterm-helper-textarea') === true"));
  input.type("cat > " + out.string() + "\n", kPerKey);
  input.type("primeira linha: 0123456789 abcdefghij\n", kPerKey);
  // Right before a click away from the terminal.
  input.type("segunda-linha_ABCDEFGHIJ.klmnop", kPerKey);
  click(*filter);
  input.type("shell-e2e", kPerKey);
  // Right after a click back into it.
  click(*terminal);
  input.type(" fim!\n", kPerKey);
  input.key("ctrl+d");

  EXPECT_EQ(file_once_it_ends(out, "fim!\n"),
            "primeira linha: 0123456789 abcdefghij\nsegunda-linha_ABCDEFGHIJ.klmnop fim!\n");
  EXPECT_TRUE(holds(page, {{"#tree-filter", "shell-e2e"}}));
}

TEST(TypingEndToEnd, KeysBeforeAClickAwayAndAfterAClickBackReachTheShellInOrder) {
  TempDir data;
  seed_workspace(data.path());
  Page page(data.path());
  ASSERT_TRUE(page.ok()) << page.error();
  ASSERT_DONE(page.pass_lock_screen({.portuguese = true}));
  ASSERT_DONE(open_from_tree(page, "c-shell", "shell-e2e"));
  ASSERT_DONE(page.wait(
      "const b = [...document.querySelectorAll('[role=dialog] button')].find((e) => "
      "e.textContent.trim() === 'Executar'); if (!b) return false; b.click(); return true;"));
  ASSERT_DONE(prompt_shown(page));
  type_around_clicks(page, data.path() / "typed.txt");
}

TEST(TypingEndToEnd, KeysBeforeAClickAwayAndAfterAClickBackReachTheSshServerInOrder) {
  const auto& account = ssh_test_account();
  ASSERT_FALSE(account.user.empty());
  Sshd sshd;
  ASSERT_TRUE(sshd.ok()) << sshd.log();
  TempDir data, remote;
  // The server's shell writes here as the test account.
  std::filesystem::permissions(remote.path(), std::filesystem::perms::all);
  seed_workspace(data.path(), test_account_connection("c-ssh", "shell-e2e", sshd.port()));
  Page page(data.path());
  ASSERT_TRUE(page.ok()) << page.error();
  ASSERT_DONE(page.pass_lock_screen({.portuguese = true}));
  ASSERT_DONE(open_from_tree(page, "c-ssh", "shell-e2e"));
  ASSERT_DONE(page.type("#prompt-dialog input[type='password']", account.password));
  ASSERT_DONE(page.click("#prompt-dialog button[type='submit']"));
  ASSERT_DONE(page.click("#hostkey-prompt .dialog-footer button.primary"));
  ASSERT_DONE(prompt_shown(page));
  type_around_clicks(page, remote.path() / "typed.txt");
}

// A remote shell script opened in the editor from the SFTP browser: real keys typed fast at its
// end under load, then a real click on "Salvar". The file on the server ends with every key, in
// order.
TEST(TypingEndToEnd, FastKeysIntoARemoteFileFromTheSftpBrowserAllReachTheSavedFileInOrder) {
  const auto& account = ssh_test_account();
  ASSERT_FALSE(account.user.empty());
  Sshd sshd;
  ASSERT_TRUE(sshd.ok()) << sshd.log();
  TempDir data, remote;
  // The server writes the saved file here as the test account.
  std::filesystem::permissions(remote.path(), std::filesystem::perms::all);
  const auto file = remote.path() / "deploy.sh";
  std::string script = "#!/bin/sh\nset -eu\n";
  for (int i = 0; i < 300; ++i)
    script += "echo \"passo " + std::to_string(i) + "\" && rsync -a /srv/app/ web-" +
              std::to_string(i % 12) + ":/srv/app/\n";
  write_file(file, script);
  std::filesystem::permissions(file, std::filesystem::perms::all);
  Json connection = test_account_connection("c-files", "files-e2e", sshd.port());
  connection["protocol"] = "sftp";
  connection["files"] = {{"remoteDir", remote.path().string()}};
  seed_workspace(data.path(), connection);
  Page page(data.path());
  ASSERT_TRUE(page.ok()) << page.error();
  ASSERT_DONE(page.pass_lock_screen({.portuguese = true}));
  ASSERT_DONE(open_from_tree(page, "c-files", "files-e2e"));
  ASSERT_DONE(page.type("#prompt-dialog input[type='password']", account.password));
  ASSERT_DONE(page.click("#prompt-dialog button[type='submit']"));
  ASSERT_DONE(page.click("#hostkey-prompt .dialog-footer button.primary"));
  ASSERT_DONE(page.double_click(".fb-row[data-name='deploy.sh']"));
  ASSERT_DONE(page.wait_for(".editor-pane[data-phase='ready'] .cm-content"));

  RealInput input(page);
  ASSERT_DONE(input.attach());
  auto save = input.centre_of(".editor-pane [data-action='save']");
  ASSERT_DONE(save);
  ASSERT_DONE(input.click_element(".editor-pane .cm-line"));
  ASSERT_DONE(page.wait_true("document.activeElement?.classList.contains('cm-content') === true"));
  const BusyLoad load;
  const std::string typed =
      "echo 'implantação concluída em web-01..web-12' >> /var/log/deploy.log  # 0123456789";
  input.key("ctrl+End");
  input.type(typed, kPerKey);
  input.move(save->first, save->second);
  input.click();

  EXPECT_EQ(file_once_it_ends(file, typed), script + typed);
  ASSERT_DONE(page.wait_true("!document.querySelector('.editor-pane[data-dirty]')"));
  EXPECT_EQ(js_value(page,
                     "return [...document.querySelectorAll('.editor-pane .cm-line')].at(-1)"
                     "?.textContent ?? null;"),
            typed);
}

// The assistant's box under a conversation of formatted answers, taller than the panel: the box
// stays in sight, and a question typed fast with real keys under load and sent with Return
// reaches the provider whole, in order.
TEST(TypingEndToEnd, FastKeysIntoTheAssistantsBoxUnderAConversationReachTheProviderInOrder) {
  ProviderStub stub;
  TempDir data;
  seed_workspace(data.path(), kLocalShell,
                 {{"ai",
                   {{"enabled", true},
                    {"privacyAccepted", true},
                    {"provider", "openai"},
                    {"baseUrl", stub.base() + "/v1"},
                    {"model", "stub-model"}}}});
  Page page(data.path());
  ASSERT_TRUE(page.ok()) << page.error();
  ASSERT_DONE(page.pass_lock_screen({.portuguese = true}));
  ASSERT_DONE(page.js_click("[title='Assistente de IA']"));
  constexpr int kExchanges = 8;
  ASSERT_DONE(hold_conversation(page, stub, kExchanges));
  // Taller than the panel, the conversation scrolls in its list: the box stays in sight at the
  // panel's foot, and the list shows the newest answer.
  ASSERT_DONE(page.settle());
  const Json at = js_value(page, R"(
    const box = (q) => document.querySelector(q).getBoundingClientRect();
    const panel = box('.ai-panel'), list = box('.ai-items'), input = box('#ai-input');
    const last = [...document.querySelectorAll('.ai-assistant')].at(-1).getBoundingClientRect();
    return { panel: [panel.top, panel.bottom], list: [list.top, list.bottom],
             input: [input.top, input.bottom], last: [last.top, last.bottom] };)");
  const auto top = [&](const char* k) { return at[k][0].get<double>(); };
  const auto bottom = [&](const char* k) { return at[k][1].get<double>(); };
  EXPECT_TRUE(top("input") >= top("panel") && bottom("input") <= bottom("panel")) << at.dump();
  EXPECT_TRUE(bottom("list") <= top("input") && bottom("last") <= bottom("list") + 1 &&
              bottom("last") > top("list"))
      << at.dump();

  RealInput input(page);
  ASSERT_DONE(input.attach());
  ASSERT_DONE(input.click_element("#ai-input"));
  ASSERT_DONE(page.wait_true("document.activeElement === document.getElementById('ai-input')"));
  const BusyLoad load;
  const std::string question =
      "Há erros de disco no web-07? Veja /var/log/syslog e diga: quantos, desde quando e por quê.";
  input.type(question, kPerKey);
  input.key("Return");

  std::vector<StubRequest> seen;
  eventually(
      [&] {
        seen = stub.requests();
        return seen.size() > kExchanges;
      },
      std::chrono::seconds(60), kProgramPoll);
  ASSERT_EQ(seen.size(), static_cast<std::size_t>(kExchanges + 1));
  const Json asked = Json::parse(seen.back().body)["messages"].back();
  EXPECT_EQ(asked["role"], "user");
  EXPECT_EQ(asked["content"], question);
  ASSERT_DONE(page.wait_true("document.querySelectorAll('.ai-assistant').length > " +
                             std::to_string(kExchanges)));
  EXPECT_EQ(js_value(page, "return [...document.querySelectorAll('.ai-user')].at(-1).textContent;"),
            question);
  EXPECT_EQ(js_value(page, "return document.getElementById('ai-input').value;"), "");
}

}  // namespace
}  // namespace pallwyn::test
