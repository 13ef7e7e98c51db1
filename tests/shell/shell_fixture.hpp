#pragma once
// Runs the real window shell on a test page served through its own asset source. The page's
// script drives the case and ends it with invoke("done", result).
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/app.hpp"
#include "app/command.hpp"
#include "harness/temp_dir.hpp"
#include "program/dispatch.hpp"
#include "shell/shell.hpp"
#include "shell/window_shell.hpp"

namespace pallwyn::shell::test {

// Answers calls from threads that are not the GUI thread, as runtime tasks do.
class Workers {
 public:
  explicit Workers(int count) {
    for (int i = 0; i < count; ++i) threads_.emplace_back([this] { loop(); });
  }
  ~Workers() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_) t.join();
  }
  void post(std::function<void()> fn) {
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(fn));
    }
    cv_.notify_one();
  }

 private:
  void loop() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
        if (jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

inline const char* kIndexHtml =
    "<!doctype html><meta charset=\"utf-8\"><title>t</title><script src=\"test.js\"></script>";

// The page's connections to the back end's port, the first `refused` of them answered 403
// before anything is sent on them (a wrong token in the address), as a port busy with another
// account's connections may end one before it opens. Used as the start of a page script.
inline constexpr const char* kRefuseFirstConnects = R"(
    const Real = WebSocket;
    let connects = 0;
    window.WebSocket = function (url) {
      connects += 1;
      return new Real(connects <= REFUSED ? url.replace(/\/[0-9a-f]{64}\//, '/refused/') : url);
    };
    Object.assign(window.WebSocket, { CONNECTING: 0, OPEN: 1, CLOSING: 2, CLOSED: 3 });
)";

// The page script: `body` runs inside an async function with P = window.__PALLWYN__ and
// settle(promise) → {ok: value} | {err: text, kind}.
inline std::string page_script(const std::string& body) {
  return "const P = window.__PALLWYN__;\n"
         "const settle = (p) => p.then((ok) => ({ ok }),\n"
         "  (err) => ({ err: String(err), kind: err && err.kind }));\n"
         "(async () => {\n" +
         body +
         "\n})().catch((e) => P.invoke('done', { crashed: String((e && e.stack) || e) }));\n";
}

class ShellRun {
 public:
  using Handler = std::function<void(CommandCall&)>;

  ShellRun() {
    files["index.html"] = kIndexHtml;
    on("done", [this](CommandCall& call) {
      done = call.args;
      call.reply->resolve(nullptr);
      app->shell->exit(0);
    });
  }

  std::map<std::string, std::string> files;
  std::function<void(WindowShell&)> setup;
  std::optional<AppError> setup_error;  // makes the setup step fail
  std::vector<std::string> opened;      // URIs handed to the opener
  Json done;                            // the page's result
  AppHandle app = std::make_shared<AppContext>();
  pallwyn::test::TempDir dir;
  std::filesystem::path data_dir;         // web connections' folders; empty: one in `dir`
  std::vector<std::string> socket_calls;  // sent over the call connection

  void on(const std::string& name, Handler fn) { handlers_[name] = std::move(fn); }
  void page(const std::string& body) { files["test.js"] = page_script(body); }
  WindowShell& shell() const { return static_cast<WindowShell&>(*app->shell); }

  int run() {
    ShellOptions options;
    options.single_instance = false;
    options.app_id = "com.pallwyn.test.shell";
    options.website_data_dir = dir / "web";
    options.data_dir = data_dir.empty() ? dir / "data" : data_dir;
    options.page_console_to_stdout = true;
    options.socket_calls = socket_calls;
    options.assets = [this](std::string_view path) -> BytesPtr {
      auto it = files.find(std::string(path));
      if (it == files.end()) return nullptr;
      return BytesPtr(g_bytes_new(it->second.data(), it->second.size()));
    };
    options.opener = [this](const std::string& uri, std::function<void(VoidResult)> done_fn) {
      opened.push_back(uri);
      done_fn({});
      if (on_open) on_open(uri);
    };
    ShellHooks hooks;
    hooks.setup = [this](const AppHandle&) -> VoidResult {
      // A page that never finishes fails the case instead of hanging it.
      guard_ = g_timeout_add_seconds(
          90,
          [](gpointer self) -> gboolean {
            ADD_FAILURE() << "the test page did not finish";
            static_cast<ShellRun*>(self)->guard_ = 0;
            static_cast<ShellRun*>(self)->app->shell->exit(3);
            return G_SOURCE_REMOVE;
          },
          this);
      if (setup) setup(shell());
      if (setup_error) return fail(*setup_error);
      return {};
    };
    hooks.on_main_window_destroyed = [this](const AppHandle&) { ++main_window_destroyed; };
    hooks.dispatch = [this](CommandCall call) {
      auto it = handlers_.find(call.name);
      // The shell's own commands go the program's way.
      if (it == handlers_.end()) return call.name.starts_with("shell:") && dispatch_command(call);
      ++calls[call.name];
      it->second(call);
      return true;
    };
    char arg0[] = "shell-test";
    char* argv[] = {arg0, nullptr};
    app->argv = {arg0};
    const int status = run_shell(1, argv, app, std::move(options), std::move(hooks));
    // A later run in the same process must not hear this run's guard.
    if (guard_) g_source_remove(guard_);
    guard_ = 0;
    return status;
  }

  std::function<void(const std::string&)> on_open;
  std::map<std::string, int> calls;
  int main_window_destroyed = 0;

 private:
  std::map<std::string, Handler> handlers_;
  guint guard_ = 0;
};

// Runs the default main loop until `done` is true; fails the case after a long guard time.
inline void spin_until(const std::function<bool()>& done) {
  const gint64 guard = g_get_monotonic_time() + 60 * G_USEC_PER_SEC;
  while (!done()) {
    if (g_get_monotonic_time() > guard) {
      ADD_FAILURE() << "gave up waiting";
      return;
    }
    g_main_context_iteration(nullptr, TRUE);
  }
}

// Runs `body` as an async function in `view`; `done` gets its result as JSON text.
inline void call_in_view_async(WebKitWebView* view, const std::string& body,
                               std::function<void(std::string)> done) {
  using Done = std::function<void(std::string)>;
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* res, gpointer data) {
        std::unique_ptr<Done> done(static_cast<Done*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), res, &error);
        std::string result;
        if (value) {
          char* json = jsc_value_to_json(value, 0);
          result = json ? json : "undefined";
          g_free(json);
          g_object_unref(value);
        } else {
          result = std::string("error: ") + (error ? error->message : "?");
          g_clear_error(&error);
        }
        (*done)(std::move(result));
      },
      new Done(std::move(done)));
}

inline std::string call_in_view(WebKitWebView* view, const std::string& body) {
  bool finished = false;
  std::string result;
  call_in_view_async(view, body, [&](std::string r) {
    result = std::move(r);
    finished = true;
  });
  spin_until([&] { return finished; });
  return result;
}

// Starts a load with `start` and waits until it has finished.
inline void load_and_wait(WebKitWebView* view, const std::function<void()>& start) {
  bool loaded = false;
  const gulong id = g_signal_connect(
      view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer flag) {
        if (e == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(flag) = true;
      }),
      &loaded);
  start();
  spin_until([&] { return loaded; });
  g_signal_handler_disconnect(view, id);
}

// Calls `finished(failed)` each time a load of `view` ends.
inline void on_load_end(WebKitWebView* view, std::function<void(bool failed)> finished) {
  struct Watch {
    std::function<void(bool)> finished;
    bool failed = false;
  };
  auto* watch = new Watch{std::move(finished)};
  g_signal_connect_data(
      view, "load-failed",
      G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, char*, GError*, gpointer w) -> gboolean {
        static_cast<Watch*>(w)->failed = true;
        return FALSE;
      }),
      watch, nullptr, G_CONNECT_DEFAULT);
  g_signal_connect_data(
      view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer w) {
        auto* watch = static_cast<Watch*>(w);
        if (e == WEBKIT_LOAD_STARTED) watch->failed = false;
        if (e == WEBKIT_LOAD_FINISHED) watch->finished(watch->failed);
      }),
      watch, [](gpointer w, GClosure*) { delete static_cast<Watch*>(w); }, G_CONNECT_DEFAULT);
}

// Calls `step` every few milliseconds until it returns true (waiting, never deciding).
inline void poll(std::function<bool()> step) {
  using Step = std::function<bool()>;
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, 20,
      [](gpointer s) -> gboolean {
        return (*static_cast<Step*>(s))() ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
      },
      new Step(std::move(step)), [](gpointer s) { delete static_cast<Step*>(s); });
}

}  // namespace pallwyn::shell::test
