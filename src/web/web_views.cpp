#include "web/web_views.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "i18n/translate.hpp"
#include "web/load_failure.hpp"

namespace pallwyn::web {
namespace {

int logical(double v) {
  if (!std::isfinite(v)) return 0;
  return static_cast<int>(std::lround(std::clamp(v, double(INT_MIN / 2), double(INT_MAX / 2))));
}

GdkRectangle rect(double x, double y, Size size) {
  return GdkRectangle{logical(x), logical(y), std::max(1, logical(size.width)),
                      std::max(1, logical(size.height))};
}

AppError not_open() { return AppError::msg(tr("página não está aberta")); }

const char* const kProfileSuffixes[] = {"", "-insecure", "-active", "-insecure-active"};

// Removes what is at `dir`: a folder with everything below it, or a link itself.
VoidResult remove_profile_folder(const std::filesystem::path& dir) {
  std::error_code ec;
  const auto status = std::filesystem::symlink_status(dir, ec);
  if (ec || status.type() == std::filesystem::file_type::not_found) return {};
  if (status.type() == std::filesystem::file_type::symlink) {
    std::filesystem::remove(dir, ec);
  } else {
    std::filesystem::remove_all(dir, ec);
  }
  if (ec)
    return fail(AppError::msg(tr("feche as abas desta conexão antes de apagar os dados salvos")));
  return {};
}

// Folder removal runs on GLib's worker threads; the answer comes back on the GUI thread.
struct RemoveJob {
  std::vector<std::filesystem::path> dirs;
  std::function<void(VoidResult)> done;
  VoidResult result;
};

void remove_folders_off_gui(std::unique_ptr<RemoveJob> job) {
  GTask* task = g_task_new(
      nullptr, nullptr,
      [](GObject*, GAsyncResult* res, gpointer) {
        auto* job = static_cast<RemoveJob*>(g_task_get_task_data(G_TASK(res)));
        job->done(std::move(job->result));
      },
      nullptr);
  g_task_set_task_data(task, job.release(), [](gpointer p) { delete static_cast<RemoveJob*>(p); });
  g_task_run_in_thread(task, [](GTask* t, gpointer, gpointer data, GCancellable*) {
    auto* job = static_cast<RemoveJob*>(data);
    for (const auto& dir : job->dirs) {
      job->result = remove_profile_folder(dir);
      if (!job->result) break;
    }
    g_task_return_boolean(t, TRUE);
  });
  g_object_unref(task);
}

struct GFree {
  void operator()(gpointer p) const { g_free(p); }
};
using GText = std::unique_ptr<char, GFree>;

}  // namespace

SaveChooser native_save_chooser() {
  return [](const SaveQuestion& question, SaveAnswer answer) {
    const std::string title = tr("Salvar arquivo de {}", question.site);
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        title.c_str(), question.parent, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) {
      gtk_file_chooser_set_current_folder(chooser, dir);
    }
    gtk_file_chooser_set_current_name(chooser, question.file_name.c_str());
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    g_object_set_data_full(G_OBJECT(dialog), "pallwyn-answer", new SaveAnswer(std::move(answer)),
                           [](gpointer p) { delete static_cast<SaveAnswer*>(p); });
    g_signal_connect(
        dialog, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer) {
          std::optional<std::filesystem::path> chosen;
          if (response == GTK_RESPONSE_ACCEPT) {
            GText file(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d)));
            if (file) chosen = std::filesystem::path(file.get());
          }
          auto* held = static_cast<SaveAnswer*>(g_object_get_data(G_OBJECT(d), "pallwyn-answer"));
          SaveAnswer done = std::move(*held);
          g_object_unref(d);
          if (done) done(std::move(chosen));
        }),
        nullptr);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  };
}

struct WebViews::Download {
  WebViews* host = nullptr;
  ObjectPtr<WebKitDownload> download;
  std::string view_id;
  std::string file_name;
  std::string outcome = "saved";
};

struct WebViews::View {
  WebViews* host = nullptr;
  std::string id;
  std::string label;
  ObjectPtr<WebKitWebView> view;
  // The address whose load failed, until the next load starts: the view itself then reports
  // "about:blank" (or the page before), and the address field must keep what was asked for.
  std::optional<std::string> failed_uri;
  // The address the current load started for.
  std::string started_uri;
};

WebViews::WebViews(ChildArea area, Emit emit, DataRoot data_root)
    : area_(std::move(area)), emit_(std::move(emit)), data_root_(std::move(data_root)) {}

WebViews::~WebViews() {
  self_.reset();
  for (auto& [dir, context] : contexts_) {
    g_signal_handlers_disconnect_by_data(context.context.get(), this);
  }
  // A download never outlives its views unasked: what is still running stops here.
  auto downloads = std::move(downloads_);
  for (auto& [download, job] : downloads) {
    g_signal_handlers_disconnect_by_data(download, job.get());
    webkit_download_cancel(download);
  }
  close_all();
}

WebKitWebView* WebViews::find(std::string_view id) const {
  auto it = views_.find(web_view_label(id));
  return it == views_.end() ? nullptr : it->second->view.get();
}

Result<WebKitWebView*> WebViews::find_page(std::string_view id) const {
  if (auto* view = find(id)) return view;
  return fail(not_open());
}

bool WebViews::capture_active(std::string_view id) const {
  auto it = captures_.find(std::string(id));
  if (it == captures_.end()) return false;
  const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::steady_clock::now() - it->second);
  return elapsed.count() < kCaptureSeconds;
}

WebKitWebContext* WebViews::context_for(const std::filesystem::path& dir, bool insecure) {
  const std::string key = dir.string();
  if (auto it = contexts_.find(key); it != contexts_.end()) {
    return it->second.insecure == insecure ? it->second.context.get() : nullptr;
  }
  const std::string cache = (dir / "cache").string();
  ObjectPtr<WebKitWebsiteDataManager> manager(webkit_website_data_manager_new(
      "base-data-directory", key.c_str(), "base-cache-directory", cache.c_str(), nullptr));
  // Only a view opened for invalid certificates ignores them, on its own context; every other
  // context keeps the engine's refusal.
  webkit_website_data_manager_set_tls_errors_policy(
      manager.get(), insecure ? WEBKIT_TLS_ERRORS_POLICY_IGNORE : WEBKIT_TLS_ERRORS_POLICY_FAIL);
  // Cookies stay in memory unless given a file.
  const std::string cookies = (dir / "cookies.sqlite").string();
  webkit_cookie_manager_set_persistent_storage(
      webkit_website_data_manager_get_cookie_manager(manager.get()), cookies.c_str(),
      WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  ObjectPtr<WebKitWebContext> context(
      webkit_web_context_new_with_website_data_manager(manager.get()));
  // Without a handler the engine writes every download into the downloads folder unasked.
  g_signal_connect(context.get(), "download-started", G_CALLBACK(on_download_started), this);
  auto* out = context.get();
  contexts_.emplace(key, Context{std::move(context), insecure});
  return out;
}

void WebViews::close_label(const std::string& label) {
  auto it = views_.find(label);
  if (it == views_.end()) return;
  std::unique_ptr<View> view = std::move(it->second);
  views_.erase(it);
  WebKitWebView* w = view->view.get();
  g_signal_handlers_disconnect_by_data(w, view.get());
  if (area_.remove) area_.remove(GTK_WIDGET(w));
  webkit_web_view_try_close(w);
}

VoidResult WebViews::open(const OpenRequest& request) {
  auto url = validate_web_url(request.url);
  if (!url) return fail(url.error());
  const std::string label = web_view_label(request.id);
  close_label(label);
  auto root = data_root_();
  if (!root) return fail(AppError::window_shell(error_text(root.error())));
  auto dir = web_data_dir(*root, request.profile ? &*request.profile : nullptr,
                          request.ignore_cert_errors, request.keep_active);
  if (!dir) return fail(dir.error());
  if (!area_.add) return fail(AppError::window_shell("the main window is gone"));

  auto view = std::make_unique<View>();
  view->host = this;
  view->id = request.id;
  view->label = label;
  // A fresh content manager: no page API, no message handler.
  ObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  // A profile whose name ends like a suffix could name the folder of the other policy; it
  // never shares that folder's context.
  WebKitWebContext* context = context_for(*dir, request.ignore_cert_errors);
  if (!context) return fail(AppError::msg(tr("perfil inválido")));
  auto* widget = g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                              content.get(), nullptr);
  view->view.reset(WEBKIT_WEB_VIEW(g_object_ref_sink(widget)));
  WebKitWebView* w = view->view.get();
  g_signal_connect(w, "load-changed", G_CALLBACK(on_load_changed), view.get());
  g_signal_connect(w, "load-failed", G_CALLBACK(on_load_failed), view.get());
  g_signal_connect(w, "notify::title", G_CALLBACK(on_title_changed), view.get());
  g_signal_connect(w, "decide-policy", G_CALLBACK(on_decide_policy), view.get());
  g_signal_connect(w, "create", G_CALLBACK(on_create), view.get());
  gtk_widget_add_events(GTK_WIDGET(w), GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK);
  g_signal_connect(w, "scroll-event", G_CALLBACK(on_scroll), view.get());
  area_.add(GTK_WIDGET(w), rect(request.bounds.x, request.bounds.y,
                                shown_size(request.bounds.width, request.bounds.height)));
  webkit_web_view_load_uri(w, url->c_str());
  views_.emplace(label, std::move(view));
  return {};
}

VoidResult WebViews::place(std::string_view id, Bounds bounds, bool visible, bool keep_active) {
  auto view = find_page(id);
  if (!view) return fail(view.error());
  GtkWidget* w = GTK_WIDGET(*view);
  if (visible) {
    const Size size = shown_size(bounds.width, bounds.height);
    sizes_[std::string(id)] = size;
    area_.move(w, rect(bounds.x, bounds.y, size));
    gtk_widget_show(w);
  } else if (keep_active) {
    auto it = sizes_.find(std::string(id));
    const Size size =
        parked_size(it == sizes_.end() ? nullptr : &it->second, bounds.width, bounds.height);
    area_.move(w, rect(kParkX, kParkY, size));
    gtk_widget_show(w);
  } else {
    gtk_widget_hide(w);
  }
  return {};
}

VoidResult WebViews::navigate(std::string_view id, std::string_view url) {
  auto view = find_page(id);
  if (!view) return fail(view.error());
  auto checked = validate_web_url(url);
  if (!checked) return fail(checked.error());
  webkit_web_view_load_uri(*view, checked->c_str());
  return {};
}

VoidResult WebViews::history(std::string_view id, std::string_view action) {
  auto view = find_page(id);
  if (!view) return fail(view.error());
  if (action == "back") {
    webkit_web_view_go_back(*view);
  } else if (action == "forward") {
    webkit_web_view_go_forward(*view);
  } else if (action == "reload") {
    webkit_web_view_reload(*view);
  } else {
    return fail(AppError::msg(tr("ação inválida")));
  }
  return {};
}

VoidResult WebViews::zoom(std::string_view id, double factor) {
  const double clamped = clamp_zoom(factor);
  auto view = find_page(id);
  if (!view) return fail(view.error());
  webkit_web_view_set_zoom_level(*view, clamped);
  emit_state(id, nullptr, nullptr, nullptr, clamped);
  return {};
}

VoidResult WebViews::cleanup(std::string_view id) {
  auto view = find_page(id);
  if (!view) return fail(view.error());
  return {};
}

VoidResult WebViews::run_script(std::string_view id, std::string_view snippet) {
  auto view = find_page(id);
  if (!view) return fail(view.error());
  captures_[std::string(id)] = std::chrono::steady_clock::now();
  const std::string script = action_script(snippet);
  webkit_web_view_evaluate_javascript(*view, script.data(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
  return {};
}

void WebViews::close(std::string_view id) {
  sizes_.erase(std::string(id));
  captures_.erase(std::string(id));
  close_label(web_view_label(id));
}

void WebViews::close_all() {
  while (!views_.empty()) close_label(views_.begin()->first);
}

void WebViews::clear_profile(std::string_view profile, std::function<void(VoidResult)> done) {
  auto root = data_root_();
  if (!root) {
    done(fail(AppError::window_shell(error_text(root.error()))));
    return;
  }
  auto job = std::make_unique<RemoveJob>();
  for (const char* suffix : kProfileSuffixes) {
    auto dir = web_profile_dir(*root, std::string(profile) + suffix);
    if (!dir) {
      done(fail(dir.error()));
      return;
    }
    job->dirs.push_back(std::move(*dir));
  }
  job->done = std::move(done);

  // The engine holds cookies and storage in memory too: each cached context of these folders
  // is cleared through its data manager and forgotten before the folders go, so a view opened
  // later starts from nothing.
  struct Clearing {
    int pending = 1;
    std::unique_ptr<RemoveJob> job;
    std::vector<ObjectPtr<WebKitWebContext>> contexts;
  };
  auto* clearing = new Clearing{1, std::move(job), {}};
  auto finish_one = [](Clearing* c) {
    if (--c->pending > 0) return;
    std::unique_ptr<Clearing> owned(c);
    owned->contexts.clear();
    remove_folders_off_gui(std::move(owned->job));
  };
  for (const auto& dir : clearing->job->dirs) {
    auto it = contexts_.find(dir.string());
    if (it == contexts_.end()) continue;
    WebKitWebsiteDataManager* manager =
        webkit_web_context_get_website_data_manager(it->second.context.get());
    g_signal_handlers_disconnect_by_data(it->second.context.get(), this);
    clearing->contexts.push_back(std::move(it->second.context));
    contexts_.erase(it);
    ++clearing->pending;
    struct Step {
      Clearing* clearing;
      void (*finish)(Clearing*);
    };
    webkit_website_data_manager_clear(
        manager, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr,
        [](GObject* source, GAsyncResult* res, gpointer data) {
          std::unique_ptr<Step> step(static_cast<Step*>(data));
          webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), res,
                                                   nullptr);
          step->finish(step->clearing);
        },
        new Step{clearing, +finish_one});
  }
  finish_one(clearing);
}

void WebViews::emit_state(std::string_view id, Json url, Json title, Json loading, Json zoom) {
  if (!emit_) return;
  Json payload = Json::object();
  payload["id"] = std::string(id);
  payload["url"] = std::move(url);
  payload["title"] = std::move(title);
  payload["loading"] = std::move(loading);
  payload["zoom"] = std::move(zoom);
  emit_("web://state", std::move(payload));
}

void WebViews::on_load(View& view, WebKitLoadEvent event) {
  const char* uri = webkit_web_view_get_uri(view.view.get());
  if (event == WEBKIT_LOAD_STARTED) {
    view.failed_uri.reset();
    view.started_uri = uri ? uri : "";
  }
  if (event == WEBKIT_LOAD_COMMITTED && !view.failed_uri &&
      load_was_refused(view.started_uri, uri ? uri : "")) {
    report_failure(view, view.started_uri, load_refused_text());
  }
  if (event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_FINISHED) return;
  Json url = uri ? Json(uri) : Json(nullptr);
  if (view.failed_uri) url = *view.failed_uri;
  emit_state(view.id, std::move(url), nullptr, event == WEBKIT_LOAD_STARTED, nullptr);
}

gboolean WebViews::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                  gpointer data) {
  auto* view = static_cast<View*>(data);
  // A load left for another, or turned into a download, is no failure to show.
  if (!error || load_failure_is_silent(error->domain, error->code)) return FALSE;
  view->host->report_failure(
      *view, uri ? std::string(uri) : std::string(),
      load_failure_text(error->domain, error->code, error->message ? error->message : ""));
  return TRUE;  // the pane shows the reason; no error page of the view's own
}

void WebViews::report_failure(View& view, std::string uri, std::string reason) {
  view.failed_uri = std::move(uri);
  if (emit_) {
    emit_("web://load-failed",
          Json{{"id", view.id}, {"url", *view.failed_uri}, {"reason", std::move(reason)}});
  }
}

void WebViews::on_title(View& view) {
  const char* raw = webkit_web_view_get_title(view.view.get());
  const std::string_view title = raw ? raw : "";
  if (is_marker_title(title)) {
    if (capture_active(view.id) && emit_) {
      emit_("web://popup",
            Json{{"id", view.id}, {"url", std::string(title.substr(kPopupMarker.size()))}});
    }
    return;
  }
  emit_state(view.id, nullptr, std::string(title), nullptr, nullptr);
}

void WebViews::on_new_window(View& view, const std::string& uri) {
  if (capture_active(view.id)) {
    if (emit_) emit_("web://popup", Json{{"id", view.id}, {"url", uri}});
    return;
  }
  // Outside a capture the address loads in the same view, checked like any other.
  auto checked = validate_web_url(uri);
  if (!checked) return;
  webkit_web_view_load_uri(view.view.get(), checked->c_str());
}

void WebViews::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* view = static_cast<View*>(data);
  view->host->on_load(*view, event);
}

void WebViews::on_title_changed(WebKitWebView*, GParamSpec*, gpointer data) {
  auto* view = static_cast<View*>(data);
  view->host->on_title(*view);
}

gboolean WebViews::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer data) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    // The page taking itself or a frame elsewhere: only where web_navigate would go.
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    if (child_navigation_allowed(uri ? uri : "")) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) return FALSE;
  auto* view = static_cast<View*>(data);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  webkit_policy_decision_ignore(decision);
  // The request may close this view; nothing of it is used after.
  view->host->on_new_window(*view, uri ? uri : "");
  return TRUE;
}

GtkWidget* WebViews::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  auto* view = static_cast<View*>(data);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  view->host->on_new_window(*view, uri ? uri : "");
  return nullptr;
}

void WebViews::on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer host) {
  static_cast<WebViews*>(host)->on_download(download);
}

void WebViews::on_download(WebKitDownload* download) {
  WebKitWebView* from = webkit_download_get_web_view(download);
  const View* owner = nullptr;
  for (const auto& [label, view] : views_) {
    if (view->view.get() == from) owner = view.get();
  }
  if (!owner) {
    webkit_download_cancel(download);
    return;
  }
  auto job = std::make_unique<Download>();
  job->host = this;
  job->download.reset(WEBKIT_DOWNLOAD(g_object_ref(download)));
  job->view_id = owner->id;
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), job.get());
  g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), job.get());
  g_signal_connect(download, "finished", G_CALLBACK(on_download_finished), job.get());
  downloads_[download] = std::move(job);
}

void WebViews::decide_destination(Download& job, const char* suggested) {
  WebKitDownload* download = job.download.get();
  if (!chooser_) {
    webkit_download_cancel(download);
    return;
  }
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  SaveQuestion question;
  question.view_id = job.view_id;
  question.site = download_site(uri ? uri : "");
  if (question.site.empty()) {
    WebKitWebView* from = webkit_download_get_web_view(download);
    const char* page = from ? webkit_web_view_get_uri(from) : nullptr;
    question.site = download_site(page ? page : "");
  }
  question.file_name = download_file_name(suggested ? suggested : "");
  job.file_name = question.file_name;
  if (WebKitWebView* from = webkit_download_get_web_view(download)) {
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(from));
    if (gtk_widget_is_toplevel(top)) question.parent = GTK_WINDOW(top);
  }
  std::shared_ptr<WebKitDownload> held(WEBKIT_DOWNLOAD(g_object_ref(download)), g_object_unref);
  std::weak_ptr<WebViews*> alive = self_;
  chooser_(question, [alive, held](std::optional<std::filesystem::path> chosen) {
    if (alive.expired()) return;  // stopped with the views
    if (!chosen || chosen->empty()) {
      webkit_download_cancel(held.get());
      return;
    }
    // The dialog asked before replacing a file; nothing else ever does.
    webkit_download_set_allow_overwrite(held.get(), TRUE);
    GText target(g_filename_to_uri(chosen->c_str(), nullptr, nullptr));
    if (!target) {
      webkit_download_cancel(held.get());
      return;
    }
    webkit_download_set_destination(held.get(), target.get());
  });
}

void WebViews::end_download(Download& job, std::string_view state) {
  WebKitDownload* download = job.download.get();
  if (emit_) {
    emit_("web://download",
          Json{{"id", job.view_id}, {"file", job.file_name}, {"state", std::string(state)}});
  }
  g_signal_handlers_disconnect_by_data(download, &job);
  downloads_.erase(download);  // the last use of `job`
}

gboolean WebViews::on_decide_destination(WebKitDownload*, gchar* suggested, gpointer data) {
  auto* job = static_cast<Download*>(data);
  job->host->decide_destination(*job, suggested);
  return TRUE;  // answered later, by the user
}

void WebViews::on_download_failed(WebKitDownload*, GError* error, gpointer data) {
  auto* job = static_cast<Download*>(data);
  job->outcome =
      g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)
          ? "cancelled"
          : "failed";
}

void WebViews::on_download_finished(WebKitDownload*, gpointer data) {
  auto* job = static_cast<Download*>(data);
  job->host->end_download(*job, std::string(job->outcome));
}

gboolean WebViews::on_scroll(GtkWidget*, GdkEventScroll* event, gpointer data) {
  // Ctrl and the wheel zoom the page for as long as it stays open; the pane hears the new
  // factor and keeps it without saving it.
  if ((event->state & GDK_CONTROL_MASK) == 0) return FALSE;
  double dy = 0;
  if (event->direction == GDK_SCROLL_UP) dy = -1;
  if (event->direction == GDK_SCROLL_DOWN) dy = 1;
  if (event->direction == GDK_SCROLL_SMOOTH) dy = event->delta_y;
  if (dy == 0) return TRUE;
  auto* view = static_cast<View*>(data);
  WebKitWebView* w = view->view.get();
  const double zoom = clamp_zoom(webkit_web_view_get_zoom_level(w) * std::pow(1.1, -dy));
  webkit_web_view_set_zoom_level(w, zoom);
  view->host->emit_state(view->id, nullptr, nullptr, nullptr, zoom);
  return TRUE;
}

}  // namespace pallwyn::web
