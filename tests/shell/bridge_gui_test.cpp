// Page calls through the real bridge: answers, error texts, the once-only rule, the sender check.
#include <gtest/gtest.h>

#include <cstring>

#include "i18n/translate.hpp"
#include "lib/gui_thread.hpp"
#include "shell/bridge.hpp"
#include "shell_fixture.hpp"

namespace pallwyn::shell::test {
namespace {

// Both routes a call can take: a script message, and the call connection the page uses for
// the commands named in `socket_calls`.
void calls_come_back_with_results_and_error_texts(std::vector<std::string> socket_calls) {
  ShellRun run;
  run.socket_calls = std::move(socket_calls);
  // The policy header must keep this inline script from running.
  run.files["index.html"] =
      std::string(kIndexHtml) + "<script>window.__PALLWYN__.invoke('inline_ran')</script>";
  run.on("inline_ran", [](CommandCall& c) { c.reply->resolve(nullptr); });
  run.on("echo", [](CommandCall& c) { c.reply->resolve(c.args); });
  run.on("nothing", [](CommandCall& c) { c.reply->resolve(nullptr); });
  run.on("fail", [](CommandCall& c) { c.reply->reject(c.args["text"].get<std::string>()); });
  run.on("refused", [](CommandCall& c) {
    c.reply->reject_error(AppError::msg("autenticação recusada").with_kind(ErrorKind::AuthRefused));
  });
  run.on("twice", [](CommandCall& c) {
    c.reply->resolve("first");
    c.reply->resolve("second");
    c.reply->reject("third");
  });
  run.on("drop", [](CommandCall&) {});
  run.on("throws", [](CommandCall&) { throw std::runtime_error("boom"); });
  run.page(R"(
    const r = {};
    r.echo = await settle(P.invoke('echo', { text: 'ação ✓', list: [1, 2.5, null, true, { deep: 'x' }] }));
    r.noArgs = await settle(P.invoke('echo'));
    r.nothing = await settle(P.invoke('nothing'));
    r.fail = await settle(P.invoke('fail', { text: 'falhou: não há rota' }));
    r.refused = await settle(P.invoke('refused'));
    r.twice = await settle(P.invoke('twice'));
    r.drop = await settle(P.invoke('drop'));
    r.throws = await settle(P.invoke('throws'));
    r.unknown = await Promise.all(['nope', 'Echo', 'echo ', '', 'shell:nope'].map((n) => settle(P.invoke(n))));
    r.unserialisable = await settle(P.invoke('echo', { big: 1n }));
    await P.invoke('done', r);
  )");
  ASSERT_EQ(run.run(), 0);
  const Json& r = run.done;
  ASSERT_FALSE(r.contains("crashed")) << r["crashed"];

  EXPECT_EQ(r["echo"]["ok"],
            Json::parse(R"({"text":"ação ✓","list":[1,2.5,null,true,{"deep":"x"}]})"));
  EXPECT_EQ(r["noArgs"]["ok"], Json::object());
  EXPECT_TRUE(r["nothing"].contains("ok") && r["nothing"]["ok"].is_null()) << r["nothing"];
  EXPECT_EQ(r["fail"]["err"], "falhou: não há rota");
  EXPECT_EQ(r["fail"]["kind"], "other");
  // The kind travels beside the text, which stays as it was.
  EXPECT_EQ(r["refused"]["err"], "autenticação recusada");
  EXPECT_EQ(r["refused"]["kind"], "auth_refused");
  EXPECT_EQ(r["twice"]["ok"], "first");
  EXPECT_EQ(r["drop"]["err"], tr("Chamada encerrada sem resposta"));
  EXPECT_EQ(r["throws"]["err"], "boom");
  const char* unknown[] = {"nope", "Echo", "echo ", "", "shell:nope"};
  for (std::size_t i = 0; i < std::size(unknown); ++i) {
    EXPECT_EQ(r["unknown"][i]["err"], command_not_found_text(unknown[i])) << unknown[i];
    EXPECT_EQ(r["unknown"][i]["kind"], "unknown_command") << unknown[i];
  }
  EXPECT_TRUE(r["unserialisable"]["err"].is_string());
  EXPECT_EQ(run.calls["echo"], 2);
  EXPECT_EQ(run.calls["inline_ran"], 0);
}

void thousand_task_calls_are_each_answered_once(std::vector<std::string> socket_calls) {
  ShellRun run;
  run.socket_calls = std::move(socket_calls);
  Workers workers(4);
  run.on("task", [&](CommandCall& c) {
    ReplyPtr reply = c.reply;
    const auto i = c.args["i"].get<int>();
    workers.post([reply = std::move(reply), i]() mutable {
      if (i % 10 == 0) {
        reply.reset();  // dropped unanswered, away from the GUI thread
        return;
      }
      reply->resolve(Json{{"i", i}});
      reply->reject("late");
    });
  });
  run.page(R"(
    const n = 1000;
    const rs = await Promise.all(Array.from({ length: n }, (_, i) => settle(P.invoke('task', { i }))));
    let wrong = 0, dropped = 0, dropText = null;
    rs.forEach((r, i) => {
      if (i % 10 === 0) {
        if ('err' in r) { dropped++; dropText = r.err; } else wrong++;
      } else if (!r.ok || r.ok.i !== i) wrong++;
    });
    await P.invoke('done', { n: rs.length, wrong, dropped, dropText });
  )");
  ASSERT_EQ(run.run(), 0);
  ASSERT_FALSE(run.done.contains("crashed")) << run.done["crashed"];
  EXPECT_EQ(run.calls["task"], 1000);
  EXPECT_EQ(run.done["n"], 1000);
  EXPECT_EQ(run.done["wrong"], 0);
  EXPECT_EQ(run.done["dropped"], 100);
  EXPECT_EQ(run.done["dropText"], tr("Chamada encerrada sem resposta"));
}

TEST(ShellBridge, CallsComeBackWithResultsAndErrorTexts) {
  calls_come_back_with_results_and_error_texts({});
}

TEST(ShellBridge, CallsOverTheCallConnectionComeBackAlike) {
  calls_come_back_with_results_and_error_texts({"echo", "nothing", "fail", "refused", "twice",
                                                "drop", "throws", "nope", "Echo", "echo ", "",
                                                "shell:nope", "inline_ran"});
}

TEST(ShellBridge, ThousandTaskCallsAreEachAnsweredOnce) {
  thousand_task_calls_are_each_answered_once({});
}

// Answers over the call connection find their own calls, however they interleave.
TEST(ShellBridge, ThousandTaskCallsOverTheCallConnectionAreEachAnsweredOnce) {
  thousand_task_calls_are_each_answered_once({"task"});
}

// A call connection that ends before it opens is made again, its calls kept; one that never
// opens ends them with the usual rejection rather than leaving them waiting.
TEST(ShellBridge, ACallConnectionThatEndsBeforeItOpensIsMadeAgain) {
  struct Case {
    int refused;
    bool answered;
  };
  for (const Case& c : {Case{1, true}, Case{3, true}, Case{1000, false}}) {
    ShellRun run;
    run.socket_calls = {"echo"};
    run.on("echo", [](CommandCall& call) { call.reply->resolve(call.args); });
    std::string script = std::string(kRefuseFirstConnects) + R"(
      const r = await settle(P.invoke('echo', { n: 7 }));
      await P.invoke('done', { r, connects });
    )";
    script.replace(script.find("REFUSED"), 7, std::to_string(c.refused));
    run.page(script);
    ASSERT_EQ(run.run(), 0) << c.refused;
    ASSERT_FALSE(run.done.contains("crashed")) << run.done["crashed"];
    if (c.answered) {
      EXPECT_EQ(run.done["r"]["ok"], Json({{"n", 7}})) << c.refused << ": " << run.done;
      EXPECT_EQ(run.done["connects"], c.refused + 1) << c.refused;
    } else {
      EXPECT_EQ(run.done["r"]["err"], "call connection closed") << run.done;
      EXPECT_EQ(run.calls["echo"], 0);
    }
  }
}

// A view of its own with the bridge installed, as the shell does for the main view.
struct BridgedView {
  GRef<WebKitWebContext> context;
  GRef<WebKitWebView> view;
  explicit BridgedView(bool app_scheme) {
    context = GRef<WebKitWebContext>::adopt(webkit_web_context_new_ephemeral());
    if (app_scheme) {
      webkit_web_context_register_uri_scheme(
          context.get(), "app",
          [](WebKitURISchemeRequest* request, gpointer) {
            const AssetLookup assets = [](std::string_view path) -> BytesPtr {
              if (path != "index.html") return nullptr;
              return BytesPtr(g_bytes_new_static(kIndexHtml, std::strlen(kIndexHtml)));
            };
            serve_app_request(request, assets, content_security_policy({}));
          },
          nullptr, nullptr);
    }
    auto content = GRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    auto* v = g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(),
                           "user-content-manager", content.get(), nullptr);
    view = GRef<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(g_object_ref_sink(v)));
  }
};

TEST(ShellBridge, CallsFromOtherSendersAreRefused) {
  gtk_init(nullptr, nullptr);
  gui::mark_gui_thread();
  const std::string refused = Json(tr("Chamada recusada: origem não permitida")).dump();
  int served = 0;
  const Bridge::Handler handler = [&](PageCall, ReplyPtr reply) {
    ++served;
    reply->resolve("served");
  };
  const std::string invoke =
      "return await window.__PALLWYN__.invoke('echo', {}).then((v) => v, (e) => 'refused: ' + e)";

  // An app:// page in a view that is not the main view.
  BridgedView other(true);
  BridgedView main(false);
  WebKitWebView* main_view = main.view.get();
  Bridge other_bridge(
      other.view.get(), [&] { return main_view; }, handler, "ws://127.0.0.1:9/unused/");
  load_and_wait(other.view.get(),
                [&] { webkit_web_view_load_uri(other.view.get(), "app://localhost/index.html"); });
  EXPECT_EQ(call_in_view(other.view.get(), invoke),
            Json("refused: " + Json::parse(refused).get<std::string>()).dump());
  EXPECT_EQ(served, 0);
  // The same page is served once its view is the main view: the refusal was the sender check.
  main_view = other.view.get();
  EXPECT_EQ(call_in_view(other.view.get(), invoke), "\"served\"");
  EXPECT_EQ(served, 1);

  // Pages off our origin in the main view itself get no page API, and a raw post is refused.
  struct Case {
    const char* what;
    std::function<void(WebKitWebView*)> load;
  };
  const Case cases[] = {
      {"data: page", [](WebKitWebView* v) { webkit_web_view_load_uri(v, "data:text/html,<p>x"); }},
      {"https page",
       [](WebKitWebView* v) { webkit_web_view_load_html(v, "<p>x", "https://example.invalid/"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BridgedView foreign(true);
    Bridge bridge(
        foreign.view.get(), [&] { return foreign.view.get(); }, handler,
        "ws://127.0.0.1:9/unused/");
    load_and_wait(foreign.view.get(), [&] { c.load(foreign.view.get()); });
    const auto got = Json::parse(call_in_view(foreign.view.get(), R"(
      const reply = await window.webkit.messageHandlers.ipc.postMessage(
          JSON.stringify({ cmd: 'echo', args: {} }));
      return { api: typeof window.__PALLWYN__, reply };)"));
    EXPECT_EQ(got["api"], "undefined");
    EXPECT_EQ(got["reply"], encode_reject(Json::parse(refused).get<std::string>()));
  }
  EXPECT_EQ(served, 1);
}

}  // namespace
}  // namespace pallwyn::shell::test
