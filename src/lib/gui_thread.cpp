#include "lib/gui_thread.hpp"

#include <glib.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace pallwyn::gui {
namespace {

std::atomic<std::thread::id> g_gui_thread{};

gboolean run_once(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void destroy(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void mark_gui_thread() { g_gui_thread.store(std::this_thread::get_id()); }

bool on_gui_thread() { return g_gui_thread.load() == std::this_thread::get_id(); }

void post(std::function<void()> fn) {
  // GLib owns the heap copy until the callback has run (destroy notify frees it).
  auto* boxed = new std::function<void()>(std::move(fn));
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_once, boxed, destroy);
}

bool call(std::function<void()> fn, std::chrono::milliseconds timeout) {
  struct Waiter {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
  };
  auto waiter = std::make_shared<Waiter>();
  post([waiter, fn = std::move(fn)] {
    fn();
    std::lock_guard lock(waiter->m);
    waiter->done = true;
    waiter->cv.notify_all();
  });
  std::unique_lock lock(waiter->m);
  return waiter->cv.wait_for(lock, timeout, [&] { return waiter->done; });
}

}  // namespace pallwyn::gui
