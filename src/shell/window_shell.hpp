#pragma once
// The AppShell the back end talks to: the GtkApplication, window `main`, its view and bridge.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "shell/assets.hpp"
#include "shell/bridge.hpp"
#include "shell/byte_socket.hpp"
#include "shell/desktop_surfaces.hpp"
#include "shell/gobject.hpp"
#include "shell/page_link.hpp"
#include "shell/shell.hpp"
#include "shell/window.hpp"
#include "updater/service.hpp"
#include "web/web_views.hpp"

namespace pallwyn::shell {

class WindowShell final : public AppShell, public std::enable_shared_from_this<WindowShell> {
 public:
  WindowShell(ShellOptions options, ShellHooks hooks);
  ~WindowShell() override;

  // AppShell; any thread.
  void emit(std::string_view event, Json payload) override;
  ChannelPtr channel(std::uint64_t id) override;
  void show_main_window() override;
  bool main_window_visible() override;
  void exit(int status) override;
  WindowShell* window_shell() override { return this; }
  Json drawing() override { return drawing_json(drawing_); }

  // Ends the loop, then starts the program again with the same arguments. Any thread.
  void restart();

  // GUI thread.
  int run(int argc, char** argv, const AppHandle& app);
  WebKitWebView* main_view() const { return view_.get(); }
  MainWindow* main_window() const { return window_.get(); }
  // A web view for remote content to lay over the main view: its own context, without the
  // bridge and without the app:// scheme.
  GRef<WebKitWebView> new_child_view();
  // The child web views of web connections; null until the window is built.
  web::WebViews* web_views() const { return web_views_.get(); }
  // The desktop tabs' pictures the window draws itself; null until the window is built.
  DesktopSurfaces* desktop_surfaces() const { return desktop_surfaces_.get(); }
  const Opener& opener() const { return opener_; }
  AppHandle app() const { return app_.lock(); }
  // The page's channels that either side holds and their open connections (PageLink), and
  // every open connection of the byte port, the call connection's among them. Any thread.
  struct ChannelCounts {
    PageLink::Counts page;
    std::size_t port_connections = 0;
  };
  ChannelCounts channel_counts() const;
  // The page's update calls; made on first use.
  updater::UpdateService& updates(const AppHandle& app);

 private:
  static int on_command_line(GApplication*, GApplicationCommandLine* command_line, gpointer self);
  int command_line(GApplicationCommandLine* command_line);
  VoidResult build();
  VoidResult build_context();
  void build_view();
  VoidResult start_byte_server();
  void build_bridge();
  void build_window();
  void on_call(PageCall call, ReplyPtr reply);
  // A call that came over the page's call connection. GUI thread.
  void on_socket_call(PageCall call, ReplyPtr reply);
  void on_window_destroyed();
  void quit_later(int status, bool restart);
  int reexec();

  static void on_app_request(WebKitURISchemeRequest* request, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                        gpointer self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                    gpointer self);
  static WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer self);

  ShellOptions options_;
  ShellHooks hooks_;
  Opener opener_;
  std::weak_ptr<AppContext> app_;
  std::vector<std::string> argv_;
  GRef<GtkApplication> gapp_;
  GRef<WebKitWebContext> main_context_;
  GRef<WebKitWebContext> child_context_;
  GRef<WebKitWebView> view_;
  std::unique_ptr<Bridge> bridge_;
  std::unique_ptr<MainWindow> window_;
  std::unique_ptr<web::WebViews> web_views_;           // before the window goes, its views go
  std::unique_ptr<DesktopSurfaces> desktop_surfaces_;  // the same
  // Keys a desktop session took from the window: when the page was last told.
  static constexpr auto kTypedNoticeInterval = std::chrono::seconds(5);
  std::chrono::steady_clock::time_point last_typed_notice_{};
  // Before the link: its connections must be gone before the server's thread and context.
  std::unique_ptr<ByteSocketServer> byte_server_;
  std::string policy_ = content_security_policy({});
  std::shared_ptr<PageLink> link_ = std::make_shared<PageLink>();
  std::unique_ptr<updater::UpdateService> updates_;
  bool started_ = false;
  bool restart_ = false;
  int exit_status_ = 0;
  int page_crashes_ = 0;
  DrawingChoice drawing_;
};

}  // namespace pallwyn::shell
