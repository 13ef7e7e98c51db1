#pragma once
// The child web views of web connections, by label, laid over the main view. Each profile
// folder has one web context (and data manager) for as long as the process runs or until the
// profile is cleared. Child views get no page bridge, no app:// scheme and no byte-channel
// token: their contexts and content managers are their own. A download is written only where
// the user chose in a save dialog. GUI thread only.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "json/json.hpp"
#include "lib/error.hpp"
#include "web/web_rules.hpp"

namespace pallwyn::web {

struct Bounds {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// Where the views go: window `main`'s overlay.
struct ChildArea {
  std::function<void(GtkWidget*, GdkRectangle)> add;
  std::function<void(GtkWidget*, GdkRectangle)> move;
  std::function<void(GtkWidget*)> remove;
};

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using ObjectPtr = std::unique_ptr<T, ObjectUnref>;

struct OpenRequest {
  std::string id;
  std::string url;  // as the user wrote it
  Bounds bounds;
  bool ignore_cert_errors = false;
  std::optional<std::string> profile;
  bool keep_active = false;
};

// A page started a download: what the user is asked about it.
struct SaveQuestion {
  std::string view_id;
  std::string site;       // the origin the file comes from
  std::string file_name;  // the name the server or the page suggests, a bare name
  GtkWindow* parent = nullptr;
};
// Answers with the file the user chose, or none; nothing is written without a choice.
using SaveAnswer = std::function<void(std::optional<std::filesystem::path>)>;
using SaveChooser = std::function<void(const SaveQuestion&, SaveAnswer)>;

// The desktop's save dialog, with the site in its title and the name filled in.
SaveChooser native_save_chooser();

class WebViews {
 public:
  using Emit = std::function<void(std::string_view event, Json payload)>;
  using DataRoot = std::function<Result<std::filesystem::path>()>;

  WebViews(ChildArea area, Emit emit, DataRoot data_root);
  ~WebViews();
  WebViews(const WebViews&) = delete;
  WebViews& operator=(const WebViews&) = delete;

  // Replaces a view of the same label; "página não está aberta" and the other texts as the
  // commands answer them.
  VoidResult open(const OpenRequest& request);
  VoidResult place(std::string_view id, Bounds bounds, bool visible, bool keep_active);
  VoidResult navigate(std::string_view id, std::string_view url);
  VoidResult history(std::string_view id, std::string_view action);
  VoidResult zoom(std::string_view id, double factor);
  VoidResult cleanup(std::string_view id);
  VoidResult run_script(std::string_view id, std::string_view snippet);
  // Never fails; an id never opened is no error.
  void close(std::string_view id);
  // Clears the profile's data through its data managers, forgets their contexts, then removes
  // its folders off the GUI thread; `done` runs on the GUI thread.
  void clear_profile(std::string_view profile, std::function<void(VoidResult)> done);
  // The window is going: every view is dropped.
  void close_all();

  // Where downloads are asked about; the native dialog unless replaced (tests).
  void set_save_chooser(SaveChooser chooser) { chooser_ = std::move(chooser); }

  // For tests and the handlers.
  WebKitWebView* find(std::string_view id) const;
  bool capture_active(std::string_view id) const;
  std::size_t context_count() const { return contexts_.size(); }

 private:
  struct View;
  Result<WebKitWebView*> find_page(std::string_view id) const;
  // Null when the folder already serves views of the other certificate policy.
  WebKitWebContext* context_for(const std::filesystem::path& dir, bool insecure);
  void close_label(const std::string& label);
  void emit_state(std::string_view id, Json url, Json title, Json loading, Json zoom);
  void on_new_window(View& view, const std::string& uri);
  void on_title(View& view);
  void on_load(View& view, WebKitLoadEvent event);
  // The pane shows why `uri` did not load, and its address field keeps it.
  void report_failure(View& view, std::string uri, std::string reason);

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer view);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent event, gchar* uri, GError* error,
                                 gpointer view);
  static void on_title_changed(WebKitWebView*, GParamSpec*, gpointer view);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer view);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer view);
  static gboolean on_scroll(GtkWidget*, GdkEventScroll* event, gpointer view);

  struct Download;
  void on_download(WebKitDownload* download);
  void decide_destination(Download& job, const char* suggested);
  void end_download(Download& job, std::string_view state);
  static void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer host);
  static gboolean on_decide_destination(WebKitDownload*, gchar* suggested, gpointer job);
  static void on_download_failed(WebKitDownload*, GError* error, gpointer job);
  static void on_download_finished(WebKitDownload*, gpointer job);

  ChildArea area_;
  Emit emit_;
  DataRoot data_root_;
  std::map<std::string, std::unique_ptr<View>, std::less<>> views_;  // by label
  struct Context {
    ObjectPtr<WebKitWebContext> context;
    bool insecure = false;
  };
  std::map<std::string, Context> contexts_;      // by folder
  std::unordered_map<std::string, Size> sizes_;  // last shown size by id
  std::unordered_map<std::string, std::chrono::steady_clock::time_point> captures_;
  SaveChooser chooser_ = native_save_chooser();
  std::map<WebKitDownload*, std::unique_ptr<Download>> downloads_;
  // Answers that come after this object is gone find it expired.
  std::shared_ptr<WebViews*> self_ = std::make_shared<WebViews*>(this);
};

}  // namespace pallwyn::web
