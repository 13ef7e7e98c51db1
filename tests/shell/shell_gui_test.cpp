// Window `main`: events, child views over the main view, containment, the "shell:" calls.
#include <gtest/gtest.h>

#include <filesystem>

#include "i18n/translate.hpp"
#include "shell_fixture.hpp"

namespace pallwyn::shell::test {
namespace {

// A child page that would record anything the shell wrongly sent it.
constexpr const char* kChildPage = R"(<!doctype html><script>
  window.got = [];
  window.__PALLWYN__ = {
    __event: (name) => window.got.push('event ' + name),
    __deliver: () => window.got.push('deliver'),
  };
</script><p>child</p>)";

// Where the child sits inside the window's content (the overlay).
bool same_rect(GtkWidget* w, GdkRectangle r) {
  GtkAllocation a;
  gtk_widget_get_allocation(w, &a);
  int x = -1, y = -1;
  GtkWidget* overlay = gtk_widget_get_parent(w);
  if (!overlay || !gtk_widget_translate_coordinates(w, overlay, 0, 0, &x, &y)) return false;
  return x == r.x && y == r.y && a.width == r.width && a.height == r.height;
}

TEST(ShellStart, FailedSetupEndsWithStatusOneAndItsText) {
  ShellRun run;
  run.setup_error = AppError::json("linha 1 coluna 1");
  run.on("loaded", [](CommandCall& c) { c.reply->resolve(nullptr); });
  run.page("await P.invoke('loaded');");
  testing::internal::CaptureStderr();
  const int status = run.run();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 1);
  const std::string line = tr("falha ao iniciar o Pallwyn") + ": " +
                           error_text(AppError::json("linha 1 coluna 1")) + "\n";
  EXPECT_NE(err.find(line), std::string::npos) << err;
  EXPECT_EQ(run.calls["loaded"], 0);  // the page never loads
}

TEST(ShellEvents, ReachTheMainViewAndNoChildView) {
  ShellRun run;
  GRef<WebKitWebView> child;
  GRef<WebKitWebView> stray;
  int loads = 0;
  bool ready = false;
  bool stray_failed = false;
  bool stray_done = false;
  bool emitted = false;
  const GdkRectangle first{10, 20, 300, 200};
  const GdkRectangle second{40, 60, 120, 80};
  auto emit_when_ready = [&] {
    if (ready && loads == 2 && !emitted) {
      emitted = true;
      run.app->shell->emit("ping", Json{{"n", 1}});
    }
  };
  run.setup = [&](WindowShell& shell) {
    shell.show_main_window();
    child = shell.new_child_view();
    shell.main_window()->add_child(GTK_WIDGET(child.get()), first);
    on_load_end(child.get(), [&](bool) {
      ++loads;
      emit_when_ready();
    });
    webkit_web_view_load_html(child.get(), kChildPage, "https://child.invalid/");
    // Child views have no app:// scheme.
    stray = shell.new_child_view();
    on_load_end(stray.get(), [&](bool failed) {
      if (stray_done) return;  // the error page that follows is a load of its own
      stray_done = true;
      stray_failed = failed;
      ++loads;
      emit_when_ready();
    });
    webkit_web_view_load_uri(stray.get(), "app://localhost/index.html");
  };
  run.on("ready", [&](CommandCall& c) {
    c.reply->resolve(nullptr);
    ready = true;
    emit_when_ready();
  });
  run.on("child_state", [&](CommandCall& c) {
    call_in_view_async(child.get(), R"(
      const h = window.webkit && window.webkit.messageHandlers;
      return { got: window.got, ipc: typeof (h && h.ipc), api: typeof window.__PALLWYN__.invoke };)",
                       [reply = c.reply](std::string r) { reply->resolve(Json::parse(r)); });
  });
  // The overlay puts a child where it was asked to, and moves it.
  run.on("layout", [&](CommandCall& c) {
    WindowShell& shell = run.shell();
    auto* widget = GTK_WIDGET(child.get());
    poll([&shell, widget, reply = c.reply, first, second, moved = false]() mutable {
      if (!moved && same_rect(widget, first)) {
        shell.main_window()->move_child(widget, second);
        moved = true;
      } else if (moved && same_rect(widget, second)) {
        reply->resolve(true);
        return true;
      }
      return false;
    });
  });
  run.page(R"(
    const got = [];
    let finish;
    const finished = new Promise((r) => { finish = r; });
    const off = P.listen('ping', (p) => { got.push(p); finish(); });
    P.listen('ping', () => got.push('removed'))();
    await P.invoke('ready');
    await finished;
    off();
    const child = await P.invoke('child_state');
    const layout = await P.invoke('layout');
    await P.invoke('done', { got, child, layout });
  )");
  ASSERT_EQ(run.run(), 0);
  ASSERT_FALSE(run.done.contains("crashed")) << run.done["crashed"];
  EXPECT_EQ(run.done["got"], Json::parse(R"([{"n":1}])"));
  EXPECT_EQ(run.done["child"]["got"], Json::array());
  EXPECT_EQ(run.done["child"]["ipc"], "undefined");
  EXPECT_EQ(run.done["child"]["api"], "undefined");
  EXPECT_EQ(run.done["layout"], true);
  EXPECT_TRUE(stray_failed);
}

// Presses and releases the first button at (x, y) of the widget's window, as a user would.
void click(GtkWidget* widget, double x, double y) {
  GdkWindow* window = gtk_widget_get_window(widget);
  GdkDevice* pointer =
      gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(window)));
  for (auto type : {GDK_MOTION_NOTIFY, GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
    GdkEvent* e = gdk_event_new(type);
    if (type == GDK_MOTION_NOTIFY) {
      e->motion.window = GDK_WINDOW(g_object_ref(window));
      e->motion.x = x;
      e->motion.y = y;
      e->motion.time = GDK_CURRENT_TIME;
    } else {
      e->button.window = GDK_WINDOW(g_object_ref(window));
      e->button.x = x;
      e->button.y = y;
      e->button.button = 1;
      e->button.time = GDK_CURRENT_TIME;
    }
    gdk_event_set_device(e, pointer);
    gtk_main_do_event(e);
    gdk_event_free(e);
  }
}

TEST(ShellNavigation, MainViewStaysOnItsOriginAndLinksGoToTheOpener) {
  ShellRun run;
  run.files["index.html"] = std::string(kIndexHtml) +
                            "<style>body{margin:0}a{display:block;height:50vh}</style>"
                            "<a href=\"ftp://example.invalid/file\">ftp</a>"
                            "<a href=\"https://example.invalid/docs\">web</a>";
  std::string uri_after;
  run.setup = [](WindowShell& shell) { shell.show_main_window(); };
  run.on("ready", [&](CommandCall& c) {
    const double h = c.args["h"].get<double>();
    c.reply->resolve(nullptr);
    WebKitWebView* view = run.shell().main_view();
    // The ftp link is refused and not opened; the web link is refused and opened.
    click(GTK_WIDGET(view), 40, h * 0.25);
    click(GTK_WIDGET(view), 40, h * 0.75);
  });
  run.on_open = [&](const std::string&) {
    uri_after = webkit_web_view_get_uri(run.shell().main_view());
    run.app->shell->exit(0);
  };
  run.page(R"(
    await new Promise((r) => (document.readyState === 'loading' ? addEventListener('DOMContentLoaded', r) : r()));
    while (innerHeight < 100) await new Promise((r) => addEventListener('resize', r, { once: true }));
    const popup = window.open('https://example.invalid/popup');
    location.href = 'data:text/html,<p>away';
    await P.invoke('ready', { h: innerHeight, popup: popup === null });
  )");
  ASSERT_EQ(run.run(), 0);
  EXPECT_EQ(run.opened, std::vector<std::string>{"https://example.invalid/docs"});
  EXPECT_EQ(uri_after, "app://localhost/index.html");
}

TEST(ShellOperations, CheckTheirArgumentsAndServeOpenerClipboardAndWindow) {
  ShellRun run;
  Workers workers(1);
  run.on("visible_elsewhere", [&](CommandCall& c) {
    workers.post([reply = c.reply, shell = run.app->shell] {
      reply->resolve(shell->main_window_visible());
    });
  });
  // Read on the GUI thread, where the command handler set it.
  run.on("prefers_dark", [&](CommandCall& c) {
    gboolean dark = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    c.reply->resolve(dark == TRUE);
  });
  run.on("blink_time", [&](CommandCall& c) {
    gint ms = 0;
    g_object_get(gtk_settings_get_default(), "gtk-cursor-blink-time", &ms, nullptr);
    c.reply->resolve(ms);
  });
  run.page(R"(
    const r = {};
    r.themeWrong = await settle(P.invoke('shell:window_theme', { dark: 1 }));
    await P.invoke('shell:window_theme', { dark: true });
    r.darkOn = await P.invoke('prefers_dark');
    await P.invoke('shell:window_theme', { dark: false });
    r.darkOff = await P.invoke('prefers_dark');
    r.holdWrong = await settle(P.invoke('shell:caret_hold', { hold: 'yes' }));
    r.blinkFree = await P.invoke('blink_time');
    await P.invoke('shell:caret_hold', { hold: true });
    r.blinkHeld = await P.invoke('blink_time');
    await P.invoke('shell:caret_hold', { hold: false });
    r.blinkBack = await P.invoke('blink_time');
    r.fullscreenMissing = await settle(P.invoke('shell:window_fullscreen'));
    r.fullscreenWrong = await settle(P.invoke('shell:window_fullscreen', { on: 'yes' }));
    r.openScript = await settle(P.invoke('shell:open', { target: 'javascript:alert(1)' }));
    r.openRelative = await settle(P.invoke('shell:open', { target: 'notes.txt' }));
    r.openPath = await settle(P.invoke('shell:open', { target: '/tmp/a file.txt' }));
    r.openWeb = await settle(P.invoke('shell:open', { target: 'https://example.invalid/a?b=c' }));
    r.kind = await settle(P.invoke('shell:message', { message: 'x', kind: 'fatal' }));
    r.noMessage = await settle(P.invoke('shell:message', {}));
    r.hiddenAtStart = await P.invoke('visible_elsewhere');
    r.show = await settle(P.shell('window_show'));
    r.shownNow = await P.invoke('visible_elsewhere');
    r.write = await settle(P.invoke('shell:clipboard_write_text', { text: 'copiado ✓' }));
    r.read = await settle(P.invoke('shell:clipboard_read_text'));
    await P.invoke('done', r);
  )");
  ASSERT_EQ(run.run(), 0);
  const Json& r = run.done;
  ASSERT_FALSE(r.contains("crashed")) << r["crashed"];
  EXPECT_EQ(r["themeWrong"]["err"],
            "invalid args `dark` for command `shell:window_theme`: expected a boolean");
  EXPECT_EQ(r["darkOn"], true);
  EXPECT_EQ(r["darkOff"], false);
  EXPECT_EQ(r["holdWrong"]["err"],
            "invalid args `hold` for command `shell:caret_hold`: expected a boolean");
  // Held, the caret stays as it is for a day; released, the desktop's blink is back.
  EXPECT_EQ(r["blinkHeld"], 24 * 60 * 60 * 1000);
  EXPECT_EQ(r["blinkBack"], r["blinkFree"]);
  EXPECT_EQ(r["fullscreenMissing"]["err"],
            "invalid args `on` for command `shell:window_fullscreen`: command "
            "shell:window_fullscreen missing required key on");
  EXPECT_EQ(r["fullscreenWrong"]["err"],
            "invalid args `on` for command `shell:window_fullscreen`: expected a boolean");
  EXPECT_EQ(r["openScript"]["err"], tr("Endereço não permitido: {}", "javascript:alert(1)"));
  EXPECT_EQ(r["openRelative"]["err"], tr("Endereço não permitido: {}", "notes.txt"));
  EXPECT_TRUE(r["openPath"].contains("ok"));
  EXPECT_EQ(run.opened, (std::vector<std::string>{"file:///tmp/a%20file.txt",
                                                  "https://example.invalid/a?b=c"}));
  EXPECT_EQ(r["kind"]["err"],
            "invalid args `kind` for command `shell:message`: expected \"info\", \"warning\" or "
            "\"error\"");
  EXPECT_EQ(r["noMessage"]["err"],
            "invalid args `message` for command `shell:message`: command shell:message missing "
            "required key message");
  EXPECT_EQ(r["hiddenAtStart"], false);
  EXPECT_EQ(r["shownNow"], true);
  EXPECT_EQ(r["read"]["ok"], "copiado ✓");
}

TEST(ShellOperations, MessageBoxAnswersWithTheButtonPressed) {
  struct Case {
    const char* buttons;
    const char* kind;
    GtkMessageType type;
    GtkResponseType response;
    bool answer;
  };
  const Case cases[] = {
      {"ok", "info", GTK_MESSAGE_INFO, GTK_RESPONSE_OK, true},
      {"okCancel", "warning", GTK_MESSAGE_WARNING, GTK_RESPONSE_CANCEL, false},
      {"okCancel", "error", GTK_MESSAGE_ERROR, GTK_RESPONSE_OK, true},
      {"yesNo", "info", GTK_MESSAGE_INFO, GTK_RESPONSE_YES, true},
      {"yesNo", "info", GTK_MESSAGE_INFO, GTK_RESPONSE_DELETE_EVENT, false},
  };
  ShellRun run;
  Json calls = Json::array();
  for (const auto& c : cases) {
    calls.push_back({{"title", "Pergunta"},
                     {"message", std::string("m ") + c.buttons + " " + c.kind},
                     {"kind", c.kind},
                     {"buttons", c.buttons}});
  }
  std::size_t answered = 0;
  std::vector<std::string> seen;
  run.setup = [&](WindowShell&) {
    // Plays the user: answers each box as it appears.
    poll([&] {
      GList* windows = gtk_window_list_toplevels();
      for (GList* w = windows; w; w = w->next) {
        if (!GTK_IS_MESSAGE_DIALOG(w->data) || !gtk_widget_get_visible(GTK_WIDGET(w->data)))
          continue;
        auto* dialog = GTK_MESSAGE_DIALOG(w->data);
        if (g_object_get_data(G_OBJECT(dialog), "answered")) continue;
        g_object_set_data(G_OBJECT(dialog), "answered", GINT_TO_POINTER(1));
        const Case& c = cases[answered++];
        char* text = nullptr;
        GtkMessageType type;
        g_object_get(dialog, "text", &text, "message-type", &type, nullptr);
        seen.push_back(std::string(text ? text : "") + "|" +
                       gtk_window_get_title(GTK_WINDOW(dialog)) + "|" +
                       (type == c.type ? "type ok" : "wrong type"));
        g_free(text);
        gtk_dialog_response(GTK_DIALOG(dialog), c.response);
      }
      g_list_free(windows);
      return answered == std::size(cases);
    });
  };
  run.files["calls.json"] = calls.dump();
  run.page(R"(
    const calls = await (await fetch('calls.json')).json();
    const answers = [];
    for (const c of calls) answers.push(await P.invoke('shell:message', c));
    await P.invoke('done', { answers });
  )");
  ASSERT_EQ(run.run(), 0);
  ASSERT_FALSE(run.done.contains("crashed")) << run.done["crashed"];
  ASSERT_EQ(run.done["answers"].size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(run.done["answers"][i], cases[i].answer) << i;
    EXPECT_EQ(seen.at(i),
              std::string("m ") + cases[i].buttons + " " + cases[i].kind + "|Pergunta|type ok");
  }
}

TEST(ShellOperations, FileDialogsAnswerWithWhatWasChosen) {
  ShellRun run;
  const auto folder = run.dir.path() / "files";
  std::filesystem::create_directories(folder / "sub");
  pallwyn::test::write_file(folder / "a.pallwyn", "x");
  struct Case {
    Json args;
    const char* op;
    GtkResponseType response;
    Json expected;
  };
  const std::string file = (folder / "a.pallwyn").string();
  const std::string fresh = (folder / "new.pallwyn").string();
  const std::string sub = (folder / "sub").string();
  const Json filters =
      Json::parse(R"([{"name": "Projetos", "extensions": ["pallwyn", "vardane"]}])");
  const std::vector<Case> cases = {
      {{{"title", "Abrir"}, {"defaultPath", file}, {"filters", filters}},
       "dialog_open",
       GTK_RESPONSE_ACCEPT,
       Json::array({file})},
      {{{"title", "Abrir"}, {"defaultPath", file}}, "dialog_open", GTK_RESPONSE_CANCEL, nullptr},
      {{{"title", "Salvar"}, {"defaultPath", fresh}, {"filters", filters}},
       "dialog_save",
       GTK_RESPONSE_ACCEPT,
       fresh},
      {{{"title", "Pasta"}, {"directory", true}, {"defaultPath", sub}},
       "dialog_open",
       GTK_RESPONSE_ACCEPT,
       Json::array({sub})},
  };
  Json calls = Json::array();
  for (const auto& c : cases) calls.push_back({{"op", c.op}, {"args", c.args}});
  run.files["calls.json"] = calls.dump();
  std::size_t answered = 0;
  std::vector<std::string> titles;
  run.setup = [&](WindowShell&) {
    poll([&] {
      GList* windows = gtk_window_list_toplevels();
      for (GList* w = windows; w; w = w->next) {
        if (!GTK_IS_FILE_CHOOSER_DIALOG(w->data) || !gtk_widget_get_visible(GTK_WIDGET(w->data))) {
          continue;
        }
        auto* dialog = GTK_WIDGET(w->data);
        auto* chooser = GTK_FILE_CHOOSER(dialog);
        if (g_object_get_data(G_OBJECT(dialog), "answered")) continue;
        const Case& c = cases[answered];
        if (!g_object_get_data(G_OBJECT(dialog), "seen")) {
          g_object_set_data(G_OBJECT(dialog), "seen", GINT_TO_POINTER(1));
          titles.push_back(gtk_window_get_title(GTK_WINDOW(dialog)));
          if (c.expected.is_array()) {
            gtk_file_chooser_select_filename(chooser, c.expected[0].get<std::string>().c_str());
          }
        }
        // The chooser loads its folder in the background; answer once the choice is in place.
        if (c.response == GTK_RESPONSE_ACCEPT) {
          const std::string want = c.expected.is_array() ? c.expected[0].get<std::string>()
                                                         : c.expected.get<std::string>();
          char* have = gtk_file_chooser_get_filename(chooser);
          const bool ready = have && want == have;
          g_free(have);
          if (!ready) continue;
        }
        g_object_set_data(G_OBJECT(dialog), "answered", GINT_TO_POINTER(1));
        ++answered;
        gtk_dialog_response(GTK_DIALOG(dialog), c.response);
      }
      g_list_free(windows);
      return answered == cases.size();
    });
  };
  run.page(R"(
    const calls = await (await fetch('calls.json')).json();
    const answers = [];
    for (const c of calls) answers.push(await settle(P.invoke('shell:' + c.op, c.args)));
    await P.invoke('done', { answers });
  )");
  ASSERT_EQ(run.run(), 0);
  ASSERT_FALSE(run.done.contains("crashed")) << run.done["crashed"];
  ASSERT_EQ(run.done["answers"].size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(run.done["answers"][i]["ok"], cases[i].expected) << i << run.done["answers"][i];
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"Abrir", "Abrir", "Salvar", "Pasta"}));
}

TEST(ShellOperations, InterceptedCloseBecomesAnEventUntilClosedForReal) {
  ShellRun run;
  bool window_left = false;
  run.setup = [](WindowShell& shell) {
    shell.show_main_window();
  };  // closing needs a mapped window
  run.on("user_closes", [&](CommandCall& c) {
    c.reply->resolve(nullptr);
    gtk_window_close(run.shell().main_window()->window());
  });
  run.on("check", [&](CommandCall& c) {
    window_left = run.shell().main_window() && run.shell().main_window()->window();
    c.reply->resolve(nullptr);
  });
  run.page(R"(
    let requested;
    const closeRequested = new Promise((r) => { requested = r; });
    P.listen('shell://close-requested', (payload) => requested(payload));
    await P.invoke('shell:close_intercept', { on: true });
    await P.invoke('user_closes');
    await closeRequested;
    await P.invoke('check');
    await P.invoke('shell:window_close');
  )");
  ASSERT_EQ(run.run(), 0);
  EXPECT_TRUE(window_left);
  EXPECT_EQ(run.main_window_destroyed, 1);
}

}  // namespace
}  // namespace pallwyn::shell::test
