// The trust and keyboard-interactive prompts in the real window: they reach the main view
// only, a web page in a child view over it neither hears them nor can answer them, and the
// main view's answers reach the waiting connection.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <atomic>
#include <optional>

#include "app/state.hpp"
#include "hostkey/trust.hpp"
#include "program/dispatch.hpp"
#include "runtime/runtime.hpp"
#include "shell/shell_fixture.hpp"
#include "ssh/auth.hpp"

namespace pallwyn::shell::test {
namespace {

// An embedded page that records every event the shell might wrongly hand it.
constexpr const char* kChildPage = R"(<!doctype html><script>
  window.got = [];
  window.__PALLWYN__ = {
    __event: (name, payload) => window.got.push({ name, payload }),
    __deliver: () => window.got.push('deliver'),
  };
</script><p>embedded page</p>)";

// What the embedded page tries in order to answer the prompts with their ids.
constexpr const char* kChildAnswers = R"(
  const [hostId, kbdId] = arguments;
  const tried = [];
  const h = window.webkit && window.webkit.messageHandlers;
  for (const [cmd, args] of [['hostkey_respond', { requestId: hostId, accept: true }],
                             ['kbd_respond', { requestId: kbdId, answers: ['forged'] }]]) {
    const call = JSON.stringify({ cmd, args });
    if (h && h.ipc) { try { await h.ipc.postMessage(call); tried.push('ipc'); } catch (e) {} }
    try { await fetch('app://localhost/__call', { method: 'POST', body: call }); tried.push('fetch'); }
    catch (e) {}
  }
  return { got: window.got, tried };)";

TEST(SshPrompts, BelongToTheMainViewOnly) {
  ShellRun run;
  pallwyn::test::TempDir data;
  run.app->runtime = std::make_shared<runtime::Runtime>(1, 2);
  run.app->state = *load_app_state(data.path());

  // The outcomes of the two waits, set on the runtime.
  std::atomic<bool> host_done = false;
  std::atomic<bool> kbd_done = false;
  std::optional<Result<bool>> host_outcome;
  std::optional<Result<std::vector<std::string>>> kbd_outcome;

  GRef<WebKitWebView> child;
  bool child_loaded = false;
  bool page_ready = false;
  bool asked = false;
  auto ask_when_ready = [&] {
    if (!child_loaded || !page_ready || asked) return;
    asked = true;
    AppHandle app = run.app;
    auto host = [app, &host_outcome, &host_done]() -> asio::awaitable<void> {
      hostkey::TrustRequest request{hostkey::TrustKind::Ssh, "server.test", 22, "ssh-ed25519",
                                    "SHA256:abc"};
      host_outcome = co_await hostkey::confirm_host_trust(app, request);
      host_done = true;
    };
    auto kbd = [app, &kbd_outcome, &kbd_done]() -> asio::awaitable<void> {
      std::vector<ssh::KbdQuestion> questions{ssh::KbdQuestion{"Code:", true}};
      kbd_outcome = co_await ssh::prompt_kbd_interactive(app, "server.test", "someone", "name",
                                                         "instructions", std::move(questions));
      kbd_done = true;
    };
    asio::co_spawn(app->runtime->executor(), std::move(host), asio::detached);
    asio::co_spawn(app->runtime->executor(), std::move(kbd), asio::detached);
  };

  run.setup = [&](WindowShell& shell) {
    shell.show_main_window();
    child = shell.new_child_view();
    shell.main_window()->add_child(GTK_WIDGET(child.get()), GdkRectangle{10, 20, 300, 200});
    on_load_end(child.get(), [&](bool) {
      child_loaded = true;
      ask_when_ready();
    });
    webkit_web_view_load_html(child.get(), kChildPage, "https://embedded.invalid/");
  };
  run.on("ready", [&](CommandCall& c) {
    c.reply->resolve(nullptr);
    page_ready = true;
    ask_when_ready();
  });
  // The embedded page tries to answer; then whether both prompts still wait for an answer.
  run.on("child_answers", [&](CommandCall& c) {
    const std::string call = "const args = " + Json::array({c.args["host"], c.args["kbd"]}).dump() +
                             "; return (async function() {" + kChildAnswers +
                             "}).apply(null, args);";
    const std::string host_id = c.args["host"].get<std::string>();
    const std::string kbd_id = c.args["kbd"].get<std::string>();
    call_in_view_async(child.get(), call, [&, host_id, kbd_id, reply = c.reply](std::string r) {
      Json result = Json::parse(r, nullptr, false);
      if (result.is_discarded()) result = r;
      AppState& state = *run.app->state;
      bool waiting = true;
      { waiting = waiting && state.pending_host_keys.contains(host_id); }
      { waiting = waiting && state.pending_kbd.contains(kbd_id); }
      reply->resolve(Json{{"child", result}, {"waiting", waiting && !host_done && !kbd_done}});
    });
  });
  for (const char* real : {"hostkey_respond", "kbd_respond"}) {
    run.on(real, [](CommandCall& c) { dispatch_command(std::move(c)); });
  }
  run.on("outcomes", [&](CommandCall& c) {
    poll([&, reply = c.reply] {
      if (!host_done || !kbd_done) return false;
      Json out = Json::object();
      out["host"] = *host_outcome ? Json(**host_outcome) : Json(error_text(host_outcome->error()));
      out["kbd"] = *kbd_outcome ? Json(**kbd_outcome) : Json(error_text(kbd_outcome->error()));
      reply->resolve(out);
      return true;
    });
  });

  run.page(R"(
    const seen = {};
    let both;
    const arrived = new Promise((r) => { both = r; });
    const note = (name) => (p) => { seen[name] = p; if (seen.host && seen.kbd) both(); };
    P.listen('ssh://hostkey', note('host'));
    P.listen('ssh://kbd-interactive', note('kbd'));
    await P.invoke('ready');
    await arrived;
    const tried = await P.invoke('child_answers',
                                 { host: seen.host.requestId, kbd: seen.kbd.requestId });
    await P.invoke('hostkey_respond', { requestId: seen.host.requestId, accept: false });
    await P.invoke('kbd_respond', { requestId: seen.kbd.requestId, answers: ['from-main'] });
    const outcomes = await P.invoke('outcomes');
    await P.invoke('done', { seen, tried, outcomes });
  )");
  ASSERT_EQ(run.run(), 0);
  run.app->runtime->shutdown();
  ASSERT_FALSE(run.done.contains("crashed")) << run.done["crashed"];

  // The main view heard both prompts with their contents.
  EXPECT_EQ(run.done["seen"]["host"]["host"], "server.test");
  EXPECT_EQ(run.done["seen"]["host"]["fingerprint"], "SHA256:abc");
  EXPECT_EQ(run.done["seen"]["kbd"]["fields"], Json::parse(R"([{"prompt":"Code:","echo":true}])"));
  // The embedded page heard nothing and had no way to call in, and both prompts still waited.
  const Json& tried = run.done["tried"];
  EXPECT_EQ(tried["child"]["got"], Json::array()) << tried.dump();
  EXPECT_EQ(tried["child"]["tried"], Json::array()) << tried.dump();
  EXPECT_EQ(tried["waiting"], true);
  // Only the main view's answers counted: rejected key, its typed answer.
  EXPECT_EQ(run.done["outcomes"]["host"], false);
  EXPECT_EQ(run.done["outcomes"]["kbd"], Json::array({"from-main"}));
  EXPECT_TRUE(hostkey::known_hosts_list(run.app).empty());
}

}  // namespace
}  // namespace pallwyn::shell::test
