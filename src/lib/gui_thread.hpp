#pragma once
// The GUI thread runs every GTK and WebKit call; other threads reach it only through here.
#include <chrono>
#include <functional>
#include <optional>

namespace pallwyn::gui {

// Runs fn on the GUI thread (the default main context), fire and forget.
void post(std::function<void()> fn);

// Runs fn on the GUI thread and waits for it; false when it did not run within the time-out.
// Never call from the GUI thread itself.
bool call(std::function<void()> fn, std::chrono::milliseconds timeout);

bool on_gui_thread();
// Marks the calling thread as the GUI thread (done once by the shell).
void mark_gui_thread();

}  // namespace pallwyn::gui
