#include "commands/workspace.hpp"

#include <array>

#include "app/state.hpp"
#include "runtime/runtime.hpp"
#include "workspace/workspace_file.hpp"

namespace pallwyn {
namespace {

namespace fs = std::filesystem;

// The store lock orders every workspace and notes file operation; the file work itself runs
// on the blocking pool while the lock is held.
asio::awaitable<Result<Json>> load_under_lock(AppHandle app,
                                              Result<Json> (*load)(const fs::path&)) {
  auto guard = co_await app->state->store_lock.lock();
  // Named, not a temporary inside the co_await: GCC 12 mishandles such temporaries.
  auto work = [load, dir = app->state->data_dir] { return load(dir); };
  co_return co_await app->runtime->run_blocking(std::move(work));
}

asio::awaitable<Result<Json>> save_under_lock(AppHandle app, Json doc,
                                              VoidResult (*save)(const fs::path&, const Json&)) {
  auto guard = co_await app->state->store_lock.lock();
  auto work = [save, dir = app->state->data_dir, doc = std::move(doc)] { return save(dir, doc); };
  auto saved = co_await app->runtime->run_blocking(std::move(work));
  if (!saved) co_return fail(std::move(saved.error()));
  co_return Json(nullptr);
}

asio::awaitable<Result<Json>> workspace_load(AppHandle app, Args) {
  co_return co_await load_under_lock(std::move(app), workspace::load_workspace_file);
}

asio::awaitable<Result<Json>> workspace_save(AppHandle app, Args args) {
  auto doc = args.value("workspace");
  if (!doc) co_return fail(std::move(doc.error()));
  co_return co_await save_under_lock(std::move(app), std::move(*doc),
                                     workspace::save_workspace_file);
}

asio::awaitable<Result<Json>> notes_load(AppHandle app, Args) {
  co_return co_await load_under_lock(std::move(app), workspace::load_notes_file);
}

asio::awaitable<Result<Json>> notes_save(AppHandle app, Args args) {
  auto doc = args.value("notes");
  if (!doc) co_return fail(std::move(doc.error()));
  co_return co_await save_under_lock(std::move(app), std::move(*doc), workspace::save_notes_file);
}

}  // namespace

std::span<const Command> workspace_commands() {
  static const std::array<Command, 4> commands = {{
      {"workspace_load", RunMode::Task, {}, workspace_load},
      {"workspace_save", RunMode::Task, {}, workspace_save},
      {"notes_load", RunMode::Task, {}, notes_load},
      {"notes_save", RunMode::Task, {}, notes_save},
  }};
  return commands;
}

}  // namespace pallwyn
