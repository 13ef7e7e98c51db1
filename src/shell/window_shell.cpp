#include "shell/window_shell.hpp"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "i18n/translate.hpp"
#include "json/wipe.hpp"
#include "lib/gui_thread.hpp"
#include "lib/paths.hpp"
#include "shell/socket_calls.hpp"

namespace pallwyn::shell {
namespace {

// A WebKit feature by its identifier; an unknown one (another WebKit version) is left alone.
void set_feature(WebKitSettings* settings, std::string_view id, bool enabled) {
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    if (id == webkit_feature_get_identifier(feature)) {
      webkit_settings_set_feature_enabled(settings, feature, enabled);
      break;
    }
  }
  webkit_feature_list_unref(features);
}

constexpr const char* kMainDataFolder = "webview-main";
constexpr int kMaxPageReloads = 3;

// Runs fn on the GUI thread after the current turn (also when called from it).
void run_later(std::function<void()> fn) {
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(fn)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  g_source_attach(source, nullptr);
  g_source_unref(source);
}

void parse_version(unsigned (&out)[3]) {
  out[0] = out[1] = out[2] = 0;
  std::sscanf(PALLWYN_VERSION, "%u.%u.%u", &out[0], &out[1], &out[2]);
}

// The probe's answer; the plain drawing when there is none, it failed or it hangs. Under load
// Mesa took up to 0.9 s here.
constexpr std::chrono::seconds kDrawingProbeLimit{3};

DrawingChoice chosen_drawing(const DrawingProbe* probe) {
  if (!probe) return {};
  try {
    if (auto choice = probe->get_within(kDrawingProbeLimit)) return *choice;
  } catch (const std::exception& e) {
    std::cerr << "pw-gl-probe: " << e.what() << '\n';
  }
  return {DrawingState::Unknown, {}};
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  webkit_download_cancel(download);
}

}  // namespace

WindowShell::WindowShell(ShellOptions options, ShellHooks hooks)
    : options_(std::move(options)), hooks_(std::move(hooks)) {
  opener_ = options_.opener ? options_.opener : desktop_opener();
  if (!options_.assets) options_.assets = resource_assets();
}

WindowShell::~WindowShell() {
  desktop_surfaces_.reset();
  web_views_.reset();
  window_.reset();
  bridge_.reset();
  link_->detach();
}

int run_shell(int argc, char** argv, AppHandle app, ShellOptions options, ShellHooks hooks) {
  auto shell = std::make_shared<WindowShell>(std::move(options), std::move(hooks));
  app->shell = shell;
  return shell->run(argc, argv, app);
}

int WindowShell::run(int argc, char** argv, const AppHandle& app) {
  gui::mark_gui_thread();
  app_ = app;
  argv_.assign(argv, argv + argc);

  auto flags = G_APPLICATION_HANDLES_COMMAND_LINE;
  if (!options_.single_instance) {
    flags = static_cast<GApplicationFlags>(flags | G_APPLICATION_NON_UNIQUE);
  }
  // The process chose its locale at start (numbers stay "C"); the toolkit's start-up would set
  // every category from the environment again.
  gtk_disable_setlocale();
  gapp_ = GRef<GtkApplication>::adopt(gtk_application_new(options_.app_id.c_str(), flags));
  g_signal_connect(gapp_.get(), "command-line", G_CALLBACK(on_command_line), this);
  const int status = g_application_run(G_APPLICATION(gapp_.get()), argc, argv);
  if (!started_) return status;  // handed over to the running instance

  window_.reset();
  if (restart_) return reexec();
  return exit_status_;
}

int WindowShell::on_command_line(GApplication*, GApplicationCommandLine* command_line,
                                 gpointer self) {
  try {
    return static_cast<WindowShell*>(self)->command_line(command_line);
  } catch (const std::exception& e) {
    std::cerr << e.what() << '\n';
  }
  return 1;
}

int WindowShell::command_line(GApplicationCommandLine* command_line) {
  auto app = app_.lock();
  if (g_application_command_line_get_is_remote(command_line)) {
    int argc = 0;
    StrvPtr argv(g_application_command_line_get_arguments(command_line, &argc));
    std::vector<std::string> args(argv.get(), argv.get() + argc);
    if (hooks_.on_second_instance && app) hooks_.on_second_instance(app, std::move(args));
    return 0;
  }
  if (started_) return 0;
  started_ = true;

  auto built = build();
  // The web process starts while the back end sets up; the page's first calls are served from
  // the main loop, after that.
  if (built) {
    const std::string start = std::string(kAppRoot) + options_.start_page;
    webkit_web_view_load_uri(view_.get(), start.c_str());
  }
  if (built && hooks_.setup && app) built = hooks_.setup(app);
  if (!built) {
    std::cerr << tr("falha ao iniciar o Pallwyn") << ": " << error_text(built.error()) << '\n';
    exit_status_ = 1;
    g_application_quit(G_APPLICATION(gapp_.get()));
    return 1;
  }
  return 0;
}

VoidResult WindowShell::build() {
  if (auto made = build_context(); !made) return made;
  build_view();
  if (auto started = start_byte_server(); !started) return started;
  build_bridge();
  build_window();
  link_->attach(view_.get());
  return {};
}

// The main view's context: its data and cache folders, no proxy, the app:// scheme, downloads
// and, when asked, automation.
VoidResult WindowShell::build_context() {
  std::filesystem::path data_dir = options_.website_data_dir;
  if (data_dir.empty()) {
    auto root = resolve_data_dir();
    if (!root) return fail(root.error());
    data_dir = *root / kMainDataFolder;
  }
  const std::string data = data_dir.string();
  const std::string cache = (data_dir / "cache").string();
  auto manager = GRef<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
  // The main view talks to nothing but app:// and our own loopback port; a system proxy
  // would be asked to reach 127.0.0.1 and the byte channels would never connect.
  webkit_website_data_manager_set_network_proxy_settings(
      manager.get(), WEBKIT_NETWORK_PROXY_MODE_NO_PROXY, nullptr);
  main_context_ = GRef<WebKitWebContext>::adopt(
      webkit_web_context_new_with_website_data_manager(manager.get()));
  WebKitWebContext* context = main_context_.get();
  webkit_web_context_register_uri_scheme(context, std::string(kAppScheme).c_str(), on_app_request,
                                         this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kAppScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security,
                                                              std::string(kAppScheme).c_str());
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
  if (options_.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), this);
  }
  return {};
}

// The main view with its settings.
void WindowShell::build_view() {
  WebKitWebContext* context = main_context_.get();
  auto content = GRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  auto settings = GRef<WebKitSettings>::adopt(webkit_settings_new());
  webkit_settings_set_enable_write_console_messages_to_stdout(settings.get(),
                                                              options_.page_console_to_stdout);
  webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
  webkit_settings_set_javascript_can_access_clipboard(settings.get(), FALSE);
  // Desktop tabs draw every remote update with putImageData. On the accelerated 2D canvas each
  // one is a texture upload, and a sustained stream of them takes the web process down
  // (WebKitGTK 2.50, seen under Mesa's software renderer); the plain canvas only copies.
  set_feature(settings.get(), "CanvasUsesAcceleratedDrawing", false);
  // Without a graphics card, no compositing: the view paints on the CPU only what changed.
  // Composited, every change (a typed character) became a GL frame of the whole view, and input
  // waited behind it: under Mesa's software renderer key-to-screen doubled. WebGL canvases do
  // not show without it, so the terminal then draws with its DOM renderer. The policy is fixed
  // here for the view's life: WebKit ends the web process when it changes.
  drawing_ = chosen_drawing(options_.drawing.get());
  webkit_settings_set_hardware_acceleration_policy(
      settings.get(), drawing_.composited() ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS
                                            : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  auto* view =
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                   content.get(), "settings", settings.get(), "is-controlled-by-automation",
                   options_.automation ? TRUE : FALSE, nullptr);
  view_ = GRef<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(g_object_ref_sink(view)));
}

// The loopback server of the byte channels and of the page's call connection; the page's
// content policy names its origin.
VoidResult WindowShell::start_byte_server() {
  auto bytes = ByteSocketServer::start(
      [link = std::weak_ptr<PageLink>(link_)](std::uint32_t generation, std::uint32_t channel,
                                              std::shared_ptr<ByteSocket> socket) {
        if (auto page = link.lock())
          page->attach_socket(generation, channel, std::move(socket));
        else
          socket->finish();
      },
      [weak = weak_from_this()](std::shared_ptr<ByteSocket> socket,
                                std::unique_ptr<WipedBuffer> text) {
        serve_socket_call(socket, std::move(text), [weak](PageCall call, ReplyPtr reply) {
          auto held = std::make_shared<PageCall>(std::move(call));
          gui::post([weak, held, reply = std::move(reply)]() mutable {
            auto self = weak.lock();
            if (!self) return;
            self->on_socket_call(std::move(*held), std::move(reply));
          });
        });
      });
  if (!bytes) return fail(bytes.error());
  byte_server_ = std::move(*bytes);
  policy_ = content_security_policy(byte_server_->origin());
  return {};
}

// The page bridge over the main view, and the view's own signals.
void WindowShell::build_bridge() {
  bridge_ = std::make_unique<Bridge>(
      view_.get(), [this] { return window_ ? view_.get() : nullptr; },
      [this](PageCall call, ReplyPtr reply) { on_call(std::move(call), std::move(reply)); },
      byte_server_->base_url(), options_.socket_calls);
  contain_main_view(view_.get(), &opener_);
  g_signal_connect(view_.get(), "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_.get(), "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                   this);
}

// The window, and what lays itself over its main view: the desktop tabs' pictures and the web
// connections' views.
void WindowShell::build_window() {
  WindowEvents events;
  events.close_requested = [this] { link_->emit("shell://close-requested", nullptr); };
  events.destroyed = [this] { on_window_destroyed(); };
  events.files_dropped = [this](std::vector<std::string> paths) {
    link_->emit("shell://file-drop", Json{{"paths", std::move(paths)}});
  };
  window_ = std::make_unique<MainWindow>(gapp_.get(), view_.get(), std::move(events));
  web::ChildArea area;
  area.add = [this](GtkWidget* w, GdkRectangle r) {
    if (window_) window_->add_child(w, r);
  };
  area.move = [this](GtkWidget* w, GdkRectangle r) {
    if (window_) window_->move_child(w, r);
  };
  area.remove = [this](GtkWidget* w) {
    if (window_) window_->remove_child(w);
  };
  desktop_surfaces_ = std::make_unique<DesktopSurfaces>(area);
  window_->set_key_taker([this](const GdkEventKey* e) {
    if (!desktop_surfaces_ || !desktop_surfaces_->key(e)) return false;
    // The page's idle lock counts these keys too, told at most every few seconds.
    const auto now = std::chrono::steady_clock::now();
    if (now - last_typed_notice_ >= kTypedNoticeInterval) {
      last_typed_notice_ = now;
      link_->emit("shell://desktop-typed", nullptr);
    }
    return true;
  });
  web_views_ = std::make_unique<web::WebViews>(
      std::move(area),
      [this](std::string_view event, Json payload) { emit(event, std::move(payload)); },
      [dir = options_.data_dir]() -> Result<std::filesystem::path> {
        if (!dir.empty()) return dir;
        return resolve_data_dir();
      });
}

void WindowShell::on_window_destroyed() {
  link_->detach();
  if (desktop_surfaces_) desktop_surfaces_->hide_all();
  if (web_views_) web_views_->close_all();
  // A download must not hold the program open once its window is gone.
  if (updates_) updates_->cancel();
  if (hooks_.on_main_window_destroyed) {
    if (auto app = app_.lock()) hooks_.on_main_window_destroyed(app);
  }
}

GRef<WebKitWebView> WindowShell::new_child_view() {
  if (!child_context_) {
    child_context_ = GRef<WebKitWebContext>::adopt(webkit_web_context_new_ephemeral());
  }
  auto content = GRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  auto* view = g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", child_context_.get(),
                            "user-content-manager", content.get(), nullptr);
  return GRef<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(g_object_ref_sink(view)));
}

void WindowShell::on_call(PageCall call, ReplyPtr reply) {
  tag_channel_refs(call.args, link_->generation());
  auto app = app_.lock();
  if (!app || !hooks_.dispatch) {
    reply->reject_error(command_not_found_error(call.cmd));
    return;
  }
  const std::string name = call.cmd;
  bool handled = false;
  try {
    handled = hooks_.dispatch(CommandCall{std::move(call.cmd), std::move(call.args), reply, app});
  } catch (const std::exception& e) {
    reply->reject(e.what());
    return;
  }
  if (!handled) reply->reject_error(command_not_found_error(name));
}

void WindowShell::on_socket_call(PageCall call, ReplyPtr reply) {
  // Served as the bridge serves a script message: only while the main view shows our page.
  if (!sender_allowed(view_.get(), window_ ? view_.get() : nullptr)) {
    json::wipe_strings(call.args);
    reply->reject(tr("Chamada recusada: origem não permitida"));
    return;
  }
  on_call(std::move(call), std::move(reply));
}

void WindowShell::emit(std::string_view event, Json payload) {
  link_->emit(event, std::move(payload));
}

ChannelPtr WindowShell::channel(std::uint64_t id) { return link_->channel(id); }

WindowShell::ChannelCounts WindowShell::channel_counts() const {
  ChannelCounts out;
  out.page = link_->counts();
  if (byte_server_) out.port_connections = byte_server_->open_connections();
  return out;
}

updater::UpdateService& WindowShell::updates(const AppHandle& app) {
  if (!updates_) {
    updater::ServiceOptions options;
    options.current_version = PALLWYN_VERSION;
    options.appimage = []() -> std::optional<std::string> {
      const char* value = std::getenv("APPIMAGE");
      return value ? std::optional<std::string>(value) : std::nullopt;
    };
    updates_ = std::make_unique<updater::UpdateService>(app->runtime, std::move(options));
  }
  return *updates_;
}

void WindowShell::show_main_window() {
  auto show = [weak = weak_from_this()] {
    if (auto self = weak.lock(); self && self->window_) self->window_->show();
  };
  if (gui::on_gui_thread()) {
    show();
  } else {
    gui::post(show);
  }
}

bool WindowShell::main_window_visible() {
  if (gui::on_gui_thread()) return window_ && window_->visible();
  auto visible = std::make_shared<std::atomic<bool>>(false);
  const bool answered = gui::call(
      [weak = weak_from_this(), visible] {
        if (auto self = weak.lock(); self && self->window_)
          visible->store(self->window_->visible());
      },
      std::chrono::seconds(2));
  return answered && visible->load();
}

void WindowShell::exit(int status) { quit_later(status, false); }

void WindowShell::restart() { quit_later(0, true); }

void WindowShell::quit_later(int status, bool restart) {
  // Never from inside a page call's handler: the view would go while WebKit is in it.
  run_later([weak = weak_from_this(), status, restart] {
    auto self = weak.lock();
    if (!self || !self->gapp_) return;
    self->exit_status_ = status;
    self->restart_ = self->restart_ || restart;
    if (self->window_) self->window_->destroy();
    g_application_quit(G_APPLICATION(self->gapp_.get()));
  });
}

int WindowShell::reexec() {
  // Give the bus name back first (if the application still holds it), so the new process
  // becomes the primary instance.
  GApplication* application = G_APPLICATION(gapp_.get());
  GDBusConnection* bus = g_application_get_is_registered(application)
                             ? g_application_get_dbus_connection(application)
                             : nullptr;
  if (bus) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
        g_variant_new("(s)", options_.app_id.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 2000,
        nullptr, nullptr);
    if (reply) g_variant_unref(reply);
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  }
  std::vector<char*> args;
  for (auto& a : argv_) args.push_back(a.data());
  args.push_back(nullptr);
  ::execv("/proc/self/exe", args.data());
  std::cerr << "restart: " << std::strerror(errno) << '\n';
  return 1;
}

void WindowShell::on_app_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<WindowShell*>(data);
  try {
    serve_app_request(request, self->options_.assets, self->policy_);
  } catch (const std::exception& e) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, e.what());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
  }
}

void WindowShell::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  if (event == WEBKIT_LOAD_COMMITTED) {
    // A page that ended while it held the caret cannot let it go.
    MainWindow::hold_caret(false);
    auto* shell = static_cast<WindowShell*>(self);
    // A new page has no canvas under the pictures of the last one.
    if (shell->desktop_surfaces_) shell->desktop_surfaces_->hide_all();
    shell->link_->new_page();
    if (shell->hooks_.on_new_page) {
      if (auto app = shell->app_.lock()) shell->hooks_.on_new_page(app);
    }
  }
}

void WindowShell::on_web_process_terminated(WebKitWebView* view,
                                            WebKitWebProcessTerminationReason reason,
                                            gpointer data) {
  auto* self = static_cast<WindowShell*>(data);
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  // A page that keeps taking its process down is not loaded for ever.
  if (++self->page_crashes_ > kMaxPageReloads) {
    g_warning("the page's web process ended (%d) again; not loading it any more",
              static_cast<int>(reason));
    return;
  }
  g_warning("the page's web process ended (%d); loading the page again", static_cast<int>(reason));
  webkit_web_view_reload(view);
}

void WindowShell::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                        gpointer self) {
  unsigned version[3];
  parse_version(version);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Pallwyn");
  webkit_application_info_set_version(info, version[0], version[1], version[2]);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), self);
}

WebKitWebView* WindowShell::on_automation_create_web_view(WebKitAutomationSession*, gpointer data) {
  // The session drives the one window there is; it needs it on screen.
  auto* self = static_cast<WindowShell*>(data);
  if (!self->window_) return nullptr;
  self->window_->show();
  return self->view_.get();
}

}  // namespace pallwyn::shell
