// Child web views in the real window: opening, events, placement, zoom, page scripts and
// their popup capture, profiles and their cookies, and what a child page cannot reach.
// Pages come from a local HTTP and HTTPS server (web_test_server.py).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "harness/temp_dir.hpp"
#include "harness/web_server.hpp"
#include "program/dispatch.hpp"
#include "shell/shell_fixture.hpp"

namespace pallwyn::shell::test {
namespace {

// What the page script of every case starts with: the events it heard and waits on them.
constexpr const char* kPrelude = R"js(
  const states = [], popups = [];
  P.listen('web://state', (e) => states.push(e));
  P.listen('web://popup', (e) => popups.push(e));
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const until = async (f) => { for (;;) { const v = f(); if (v) return v; await sleep(20); } };
  const stateAfter = (n, f) => until(() => states.slice(n).find(f));
  const box = { x: 10, y: 20, width: 300, height: 200 };
  const open = async (id, url, extra = {}) => {
    const n = states.length;
    await P.invoke('web_open', { id, url, bounds: box, ignoreCertErrors: false, ...extra });
    return stateAfter(n, (s) => s.id === id && s.loading === false);
  };
  const child = (id, body) => P.invoke('child', { id, body });
)js";

// Routes the web commands to the program's dispatch, and lets the page look into a child view.
void serve_web_calls(ShellRun& run) {
  for (const char* name : {"web_open", "web_bounds", "web_navigate", "web_history", "web_zoom",
                           "web_close", "web_cleanup", "web_clear_profile", "web_run_script"}) {
    run.on(name, [](CommandCall& c) { dispatch_command(c); });
  }
  run.on("child", [&run](CommandCall& c) {
    WebKitWebView* view = run.shell().web_views()->find(c.args["id"].get<std::string>());
    if (!view) {
      c.reply->resolve("no view");
      return;
    }
    call_in_view_async(view, c.args["body"].get<std::string>(), [reply = c.reply](std::string r) {
      reply->resolve(r.starts_with("error:") ? Json(r) : Json::parse(r));
    });
  });
  // Where the view of an id lies in the overlay, once GTK has laid it out.
  run.on("placement", [&run](CommandCall& c) {
    WebKitWebView* view = run.shell().web_views()->find(c.args["id"].get<std::string>());
    if (!view) {
      c.reply->resolve(nullptr);
      return;
    }
    GtkWidget* w = GTK_WIDGET(view);
    GtkAllocation a;
    gtk_widget_get_allocation(w, &a);
    int x = 0, y = 0;
    gtk_widget_translate_coordinates(w, gtk_widget_get_parent(w), 0, 0, &x, &y);
    c.reply->resolve(Json{{"visible", gtk_widget_get_visible(w) == TRUE},
                          {"x", x},
                          {"y", y},
                          {"width", a.width},
                          {"height", a.height}});
  });
  // Ctrl and one wheel step up over the view, as the pointer sends them.
  run.on("ctrl_wheel", [&run](CommandCall& c) {
    WebKitWebView* view = run.shell().web_views()->find(c.args["id"].get<std::string>());
    GtkWidget* w = GTK_WIDGET(view);
    GdkEvent* e = gdk_event_new(GDK_SCROLL);
    e->scroll.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(w)));
    e->scroll.direction = GDK_SCROLL_UP;
    e->scroll.state = GDK_CONTROL_MASK;
    gdk_event_set_device(
        e, gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(w))));
    gtk_widget_event(w, e);
    gdk_event_free(e);
    c.reply->resolve(nullptr);
  });
  run.on("zoom_level", [&run](CommandCall& c) {
    WebKitWebView* view = run.shell().web_views()->find(c.args["id"].get<std::string>());
    c.reply->resolve(view ? Json(webkit_web_view_get_zoom_level(view)) : Json(nullptr));
  });
}

std::string page_with(const pallwyn::test::WebTestServer& server, const std::string& body) {
  return "const HTTP = '" + server.http() + "', HTTPS = '" + server.https() + "';\n" + kPrelude +
         body;
}

TEST(WebViews, OpenReportPlaceZoomAndRefuse) {
  pallwyn::test::WebTestServer server;
  ASSERT_TRUE(server.ok());
  ShellRun run;
  run.setup = [](WindowShell& shell) { shell.show_main_window(); };
  serve_web_calls(run);
  run.page(page_with(server, R"js(
    const out = {};
    const first = await open('t.1', HTTP + '/page/Hello');
    out.loaded = first.url;
    out.started = states.some((s) => s.id === 't.1' && s.loading === true);
    out.title = (await until(() => states.find((s) => s.id === 't.1' && s.title === 'Hello'))).title;
    // The same label: 't1' replaces the view of 't.1'.
    await open('t1', HTTP + '/page/Second');
    out.replaced = await child('t.1', 'return document.title');

    const placed = async (want) => {
      let got;
      for (let i = 0; i < 500; i++) {
        got = await P.invoke('placement', { id: 't1' });
        if (Object.keys(want).every((k) => got[k] === want[k])) return got;
        await sleep(20);
      }
      return got;
    };
    // Parked before it was ever shown: at least 800 by 600.
    await P.invoke('web_bounds', { id: 't1', bounds: { x: 5, y: 5, width: 0, height: 0 }, visible: false, keepActive: true });
    out.parkedFirst = await placed({ x: -20000, y: -20000, width: 800, height: 600 });
    await P.invoke('web_bounds', { id: 't1', bounds: [10, 20, 300, 200], visible: true });
    out.shown = await placed({ visible: true, x: 10, y: 20, width: 300, height: 200 });
    await P.invoke('web_bounds', { id: 't1', bounds: { x: 0, y: 0, width: 1024, height: 700 }, visible: false, keepActive: true });
    out.parked = await placed({ visible: true, x: -20000, y: -20000, width: 300, height: 200 });
    await P.invoke('web_bounds', { id: 't1', bounds: box, visible: false, keepActive: null });
    out.hidden = await placed({ visible: false });
    await P.invoke('web_bounds', { id: 't1', bounds: { x: 10, y: 20, width: 0, height: 50, extra: 1 }, visible: true });
    out.thin = await placed({ visible: true, width: 1, height: 50 });
    out.badBounds = (await settle(P.invoke('web_bounds', { id: 't1', bounds: [1, 2, 3], visible: true }))).err;

    out.zooms = [];
    for (const z of [0.1, 7, 1.234]) {
      const n = states.length;
      await P.invoke('web_zoom', { id: 't1', zoom: z });
      const s = await stateAfter(n, (e) => e.id === 't1' && e.zoom !== null);
      out.zooms.push([s.zoom, await P.invoke('zoom_level', { id: 't1' }), s.url, s.title, s.loading]);
    }

    {
      const n = states.length;
      await P.invoke('ctrl_wheel', { id: 't1' });
      out.wheel = (await stateAfter(n, (e) => e.id === 't1' && e.zoom !== null)).zoom;
    }

    let n = states.length;
    await P.invoke('web_navigate', { id: 't1', url: ' 127.0.0.1:' + HTTP.split(':')[2] + '/page/Third ' });
    out.navigated = (await stateAfter(n, (s) => s.id === 't1' && s.title === 'Third')).title;
    n = states.length;
    await P.invoke('web_history', { id: 't1', action: 'back' });
    out.back = (await stateAfter(n, (s) => s.id === 't1' && s.loading === false)).url;
    n = states.length;
    await P.invoke('web_history', { id: 't1', action: 'forward' });
    out.forward = (await stateAfter(n, (s) => s.id === 't1' && s.loading === false)).url;
    n = states.length;
    await P.invoke('web_history', { id: 't1', action: 'reload' });
    out.reload = (await stateAfter(n, (s) => s.id === 't1' && s.loading === false)).url;
    out.cleanup = await P.invoke('web_cleanup', { id: 't1' });

    out.errors = {
      history: (await settle(P.invoke('web_history', { id: 't1', action: 'Back' }))).err,
      ftp: (await settle(P.invoke('web_navigate', { id: 't1', url: 'ftp://x/' }))).err,
      mailto: (await settle(P.invoke('web_navigate', { id: 't1', url: 'mailto:x' }))).err,
      openFtp: (await settle(P.invoke('web_open', { id: 't1', url: 'ftp://x', bounds: box, ignoreCertErrors: false }))).err,
      emptyProfile: (await settle(P.invoke('web_open', { id: 't2', url: HTTP, bounds: box, ignoreCertErrors: false, profile: '' }))).err,
    };
    // A refused address left the open view as it was.
    out.stillOpen = await child('t1', 'return document.title');
    out.closeTwice = [await P.invoke('web_close', { id: 't1' }), await P.invoke('web_close', { id: 't1' })];
    out.closed = {};
    for (const [cmd, args] of [['web_bounds', { bounds: box, visible: true }], ['web_navigate', { url: 'ftp://x' }],
        ['web_history', { action: 'Back' }], ['web_zoom', { zoom: 1 }], ['web_cleanup', {}], ['web_run_script', { code: '1' }]]) {
      out.closed[cmd] = (await settle(P.invoke(cmd, { id: 't1', ...args }))).err;
    }
    await P.invoke('done', out);
  )js"));
  ASSERT_EQ(run.run(), 0);
  const Json& d = run.done;
  ASSERT_FALSE(d.contains("crashed")) << d["crashed"];
  const std::string base = server.http();
  EXPECT_EQ(d["loaded"], base + "/page/Hello");
  EXPECT_EQ(d["started"], true);
  EXPECT_EQ(d["title"], "Hello");
  EXPECT_EQ(d["replaced"], "Second");
  const auto at = [](bool visible, int x, int y, int w, int h) {
    return Json{{"visible", visible}, {"x", x}, {"y", y}, {"width", w}, {"height", h}};
  };
  EXPECT_EQ(d["parkedFirst"], at(true, -20000, -20000, 800, 600));
  EXPECT_EQ(d["shown"], at(true, 10, 20, 300, 200));
  EXPECT_EQ(d["parked"], at(true, -20000, -20000, 300, 200));
  EXPECT_EQ(d["hidden"]["visible"], false);
  EXPECT_EQ(d["thin"]["width"], 1);
  EXPECT_NE(d["badBounds"].get<std::string>().find("struct Bounds"), std::string::npos);
  EXPECT_EQ(d["zooms"], Json::parse(R"js([[0.25,0.25,null,null,null],[5.0,5.0,null,null,null],
                                        [1.234,1.234,null,null,null]])js"));
  EXPECT_NEAR(d["wheel"].get<double>(), 1.234 * 1.1, 1e-9);
  EXPECT_EQ(d["navigated"], "Third");
  EXPECT_EQ(d["back"], base + "/page/Second");
  EXPECT_EQ(d["forward"], base + "/page/Third");
  EXPECT_EQ(d["reload"], base + "/page/Third");
  EXPECT_EQ(d["cleanup"], nullptr);
  EXPECT_EQ(d["errors"]["history"], "ação inválida");
  EXPECT_EQ(d["errors"]["ftp"], "protocolo não suportado: ftp");
  EXPECT_EQ(d["errors"]["mailto"], "endereço inválido: mailto:x");
  EXPECT_EQ(d["errors"]["openFtp"], "protocolo não suportado: ftp");
  EXPECT_EQ(d["errors"]["emptyProfile"], "perfil inválido");
  EXPECT_EQ(d["stillOpen"], "Third");
  EXPECT_EQ(d["closeTwice"], Json::parse("[null,null]"));
  for (const auto& [cmd, err] : d["closed"].items())
    EXPECT_EQ(err, "página não está aberta") << cmd;
}

TEST(WebViews, ScriptCapturesWindowsWithinItsWindowOnly) {
  pallwyn::test::WebTestServer server;
  ASSERT_TRUE(server.ok());
  ShellRun run;
  run.setup = [](WindowShell& shell) { shell.show_main_window(); };
  serve_web_calls(run);
  run.page(page_with(server, R"js(
    const out = {};
    await open('p', HTTP + '/page/Start');
    let n = states.length;
    await P.invoke('web_run_script', { id: 'p', code: "window.open('next/page?a=1')" });
    out.popup = await until(() => popups[0]);
    // The marker title is never reported; the page's own title comes back.
    out.restored = (await stateAfter(n, (s) => s.id === 'p' && s.title !== null)).title;
    out.thrown = await P.invoke('web_run_script', { id: 'p', code: "throw new Error('x')" });
    // A link to a new window within the capture window is captured too.
    await child('p', "document.getElementById('new').click(); return 1");
    out.linked = await until(() => popups[1]);
    // The page's title comes back a moment after the capture; on a loaded machine, later.
    for (let i = 0; i < 250; ++i) {
      out.stillStart = await child('p', 'return document.title');
      if (!String(out.stillStart).startsWith('@@pallwyn-open@@')) break;
      await sleep(20);
    }

    // Past the capture window: the page's requests load in the view itself, checked first.
    await sleep(16000);
    n = states.length;
    await child('p', `for (const href of ['app://localhost/index.html', 'ftp://x/']) {
        const a = document.createElement('a');
        a.href = href; a.target = '_blank'; document.body.append(a); a.click();
      }
      return 1`);
    await child('p', "document.getElementById('new').click(); return 1");
    out.later = (await stateAfter(n, (s) => s.id === 'p' && s.title === 'linked')).title;
    out.loadsAfter = states.slice(n).filter((s) => s.loading === false).map((s) => s.url);
    out.popupCount = popups.length;
    out.closedRun = (await settle(P.invoke('web_run_script', { id: 'gone', code: '1' }))).err;
    await P.invoke('done', out);
  )js"));
  ASSERT_EQ(run.run(), 0);
  const Json& d = run.done;
  ASSERT_FALSE(d.contains("crashed")) << d["crashed"];
  const std::string base = server.http();
  EXPECT_EQ(d["popup"], (Json{{"id", "p"}, {"url", base + "/page/next/page?a=1"}}));
  EXPECT_EQ(d["restored"], "Start");
  EXPECT_EQ(d["thrown"], nullptr);
  EXPECT_EQ(d["linked"], (Json{{"id", "p"}, {"url", base + "/page/linked"}}));
  EXPECT_EQ(d["stillStart"], "Start");
  EXPECT_EQ(d["later"], "linked");
  EXPECT_EQ(d["loadsAfter"], Json::array({base + "/page/linked"}));
  EXPECT_EQ(d["popupCount"], 2);
  EXPECT_EQ(d["closedRun"], "página não está aberta");
}

// Sets a lasting cookie in the view of `id`, or reads the view's cookies.
constexpr const char* kCookieHelpers = R"js(
  const setCookie = (id, v) => child(id, "document.cookie = 'k=" + v + "; max-age=86400; path=/'; return document.cookie");
  const cookies = (id) => child(id, 'return document.cookie');
)js";

TEST(WebViews, ProfilesKeepTheirOwnCookiesAcrossARestartUntilCleared) {
  pallwyn::test::WebTestServer server;
  ASSERT_TRUE(server.ok());
  pallwyn::test::TempDir data;
  {
    ShellRun run;
    run.data_dir = data.path();
    serve_web_calls(run);
    run.page(page_with(server, std::string(kCookieHelpers) + R"js(
      const out = {};
      await open('a1', HTTP + '/page/A', { profile: 'A' });
      out.set = await setCookie('a1', 'one');
      await open('b', HTTP + '/page/B', { profile: 'B' });
      out.b = await cookies('b');
      await open('a2', HTTP + '/page/A2', { profile: 'A' });
      out.a2 = await cookies('a2');
      // Without a profile, views share the common folder and see neither.
      await open('n', HTTP + '/page/N');
      out.none = await cookies('n');
      for (const id of ['a1', 'a2', 'b', 'n']) await P.invoke('web_close', { id });
      await P.invoke('done', out);
    )js"));
    ASSERT_EQ(run.run(), 0);
    ASSERT_FALSE(run.done.contains("crashed")) << run.done["crashed"];
    EXPECT_EQ(run.done["set"], "k=one");
    EXPECT_EQ(run.done["b"], "");
    EXPECT_EQ(run.done["a2"], "k=one");
    EXPECT_EQ(run.done["none"], "");
  }
  EXPECT_TRUE(std::filesystem::is_directory(data.path() / "webview-profiles" / "A"));
  {
    ShellRun run;
    run.data_dir = data.path();
    serve_web_calls(run);
    run.page(page_with(server, std::string(kCookieHelpers) + R"js(
      const out = {};
      await open('a', HTTP + '/page/A', { profile: 'A' });
      out.kept = await cookies('a');
      out.cleared = await P.invoke('web_clear_profile', { profile: 'A' });
      await open('a', HTTP + '/page/A', { profile: 'A' });
      out.after = await cookies('a');
      out.empty = (await settle(P.invoke('web_clear_profile', { profile: '***' }))).err;
      out.missing = await P.invoke('web_clear_profile', { profile: 'never' });
      await P.invoke('done', out);
    )js"));
    ASSERT_EQ(run.run(), 0);
    ASSERT_FALSE(run.done.contains("crashed")) << run.done["crashed"];
    EXPECT_EQ(run.done["kept"], "k=one");
    EXPECT_EQ(run.done["cleared"], nullptr);
    EXPECT_EQ(run.done["after"], "");
    EXPECT_EQ(run.done["empty"], "perfil inválido");
    EXPECT_EQ(run.done["missing"], nullptr);
  }
  EXPECT_TRUE(std::filesystem::is_directory(data.path() / "webview-profiles" / "B"));
}

TEST(WebViews, ChildPagesReachNoCommandAndCertificatesStayPerContext) {
  pallwyn::test::WebTestServer server;
  ASSERT_TRUE(server.ok());
  ShellRun run;
  serve_web_calls(run);
  run.on("probe", [](CommandCall& c) { c.reply->resolve("reached"); });
  run.page(page_with(server, R"js(
    const out = {};
    await open('c', HTTP + '/page/Child');
    out.api = await child('c', `
      const h = window.webkit && window.webkit.messageHandlers;
      let posted = 'no handler';
      try { await h.ipc.postMessage(JSON.stringify({ cmd: 'probe', args: {} })); posted = 'sent'; }
      catch (e) { posted = 'refused'; }
      let fetched;
      try { await fetch('app://localhost/index.html'); fetched = 'fetched'; } catch (e) { fetched = 'failed'; }
      return { pallwyn: typeof window.__PALLWYN__, handlers: typeof (h && h.ipc), posted, fetched };`);
    const n = states.length;
    await child('c', "location.href = 'app://localhost/index.html'; return 1");
    await sleep(500);
    out.afterAppLink = await child('c', 'return location.href');
    out.appStates = states.slice(n).filter((s) => String(s.url).startsWith('app:')).length;
    out.navigateApp = (await settle(P.invoke('web_navigate', { id: 'c', url: 'app://localhost/' }))).err;

    // A self-signed certificate: refused, accepted by an insecure view only, and still refused
    // by a secure view opened after it.
    await open('s1', HTTPS + '/page/Secure');
    out.strict = await child('s1', 'return document.title');
    await open('s2', HTTPS + '/page/Secure', { ignoreCertErrors: true });
    out.insecure = await child('s2', 'return document.title');
    await open('s3', HTTPS + '/page/Secure', { profile: 'p' });
    out.strictAgain = await child('s3', 'return document.title');
    await open('s4', HTTPS + '/page/Secure', { profile: 'p', ignoreCertErrors: true });
    out.insecureProfile = await child('s4', 'return document.title');
    // "p-insecure" without the flag names the folder of 's4': it never gets that context.
    out.lookAlike = (await settle(P.invoke('web_open', { id: 's5', url: HTTPS + '/page/Secure',
      bounds: box, ignoreCertErrors: false, profile: 'p-insecure' }))).err;
    await P.invoke('done', out);
  )js"));
  ASSERT_EQ(run.run(), 0);
  const Json& d = run.done;
  ASSERT_FALSE(d.contains("crashed")) << d["crashed"];
  EXPECT_EQ(d["api"]["pallwyn"], "undefined");
  EXPECT_EQ(d["api"]["handlers"], "undefined");
  EXPECT_EQ(d["api"]["posted"], "refused");
  EXPECT_EQ(d["api"]["fetched"], "failed");
  EXPECT_EQ(run.calls["probe"], 0);
  EXPECT_FALSE(d["afterAppLink"].get<std::string>().starts_with("app:")) << d["afterAppLink"];
  EXPECT_EQ(d["appStates"], 0) << "the refused address is never reported as the view's";
  EXPECT_EQ(d["navigateApp"], "protocolo não suportado: app");
  EXPECT_NE(d["strict"], "Secure");
  EXPECT_EQ(d["insecure"], "Secure");
  EXPECT_NE(d["strictAgain"], "Secure");
  EXPECT_EQ(d["insecureProfile"], "Secure");
  EXPECT_EQ(d["lookAlike"], "perfil inválido");
}

// A page's download, by an attachment response or a script-clicked link, asks where to save
// it; a refusal writes nothing anywhere, a choice writes there only.
TEST(WebViews, DownloadsAreWrittenOnlyWhereTheUserChose) {
  pallwyn::test::WebTestServer server;
  ASSERT_TRUE(server.ok());
  pallwyn::test::TempDir chosen_dir;
  const std::string name = "pallwyn-download-" + std::to_string(::getpid()) + ".txt";
  const std::filesystem::path chosen = chosen_dir.path() / "kept.txt";
  {
    std::ofstream existing(chosen);
    existing << "the user's own\n";
  }
  std::vector<web::SaveQuestion> asked;
  std::optional<std::filesystem::path> next_answer;
  ShellRun run;
  run.setup = [&](WindowShell& shell) {
    shell.web_views()->set_save_chooser([&](const web::SaveQuestion& q, web::SaveAnswer answer) {
      asked.push_back(q);
      // Answered later, as a dialog would.
      using Pending = std::pair<web::SaveAnswer, std::optional<std::filesystem::path>>;
      g_idle_add(
          [](gpointer p) -> gboolean {
            std::unique_ptr<Pending> pending(static_cast<Pending*>(p));
            pending->first(pending->second);
            return G_SOURCE_REMOVE;
          },
          new Pending(std::move(answer), next_answer));
    });
  };
  serve_web_calls(run);
  run.on("answer_with", [&](CommandCall& c) {
    next_answer.reset();
    if (c.args["path"].is_string()) next_answer = c.args["path"].get<std::string>();
    c.reply->resolve(nullptr);
  });
  run.page(
      page_with(server, "const NAME = '" + name + "', CHOSEN = '" + chosen.string() + "';\n" + R"js(
    const downloads = [];
    P.listen('web://download', (e) => downloads.push(e));
    const out = {};
    await open('d', HTTP + '/page/D');
    await P.invoke('answer_with', { path: null });
    await child('d', "location.href = '/attachment/' + encodeURIComponent('" + NAME + "'); return 1");
    out.refused = await until(() => downloads[0]);
    await P.invoke('answer_with', { path: CHOSEN });
    await child('d', `const a = document.createElement('a');
      a.href = '/page/file'; a.download = '.bashrc'; document.body.append(a); a.click(); return 1`);
    out.saved = await until(() => downloads[1]);
    out.stayed = await child('d', 'return document.title');
    await P.invoke('done', out);
  )js"));
  ASSERT_EQ(run.run(), 0);
  const Json& d = run.done;
  ASSERT_FALSE(d.contains("crashed")) << d["crashed"];
  EXPECT_EQ(d["refused"], (Json{{"id", "d"}, {"file", name}, {"state", "cancelled"}}));
  // The engine makes its own name of a hidden one: "bashrc.html" here.
  EXPECT_EQ(d["saved"]["state"], "saved");
  EXPECT_EQ(d["stayed"], "D");
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].site, server.http());
  EXPECT_EQ(asked[0].file_name, name);
  EXPECT_EQ(asked[0].view_id, "d");
  EXPECT_NE(asked[0].parent, nullptr);
  EXPECT_EQ(asked[1].file_name, d["saved"]["file"]);
  EXPECT_NE(asked[1].file_name.find("bashrc"), std::string::npos) << asked[1].file_name;
  EXPECT_FALSE(asked[1].file_name.starts_with(".")) << asked[1].file_name;
  // Where the engine would have put it unasked: nothing there.
  for (const char* dir : {g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD), g_get_home_dir()}) {
    if (!dir) continue;
    const auto unasked = std::filesystem::path(dir) / name;
    EXPECT_FALSE(std::filesystem::exists(unasked)) << unasked;
    std::filesystem::remove(unasked);
  }
  std::ifstream saved(chosen);
  std::stringstream text;
  text << saved.rdbuf();
  EXPECT_NE(text.str().find("<title>file</title>"), std::string::npos) << text.str();
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(chosen_dir.path()),
                          std::filesystem::directory_iterator()),
            1);
}

}  // namespace
}  // namespace pallwyn::shell::test
