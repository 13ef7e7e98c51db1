#include "commands/local.hpp"

#include <array>
#include <filesystem>

#include "files/edit.hpp"
#include "files/local.hpp"
#include "runtime/runtime.hpp"
#include "shell/clipboard.hpp"
#include "text/byte_names.hpp"

namespace pallwyn {
namespace {

namespace fs = std::filesystem;

Json null_or_fail(const VoidResult&) { return Json(nullptr); }

// Walks and folder creation touch the disk as long as they need: off the GUI thread.
asio::awaitable<Result<Json>> local_walk(AppHandle app, Args args) {
  auto paths = args.strings("paths");
  if (!paths) co_return fail(std::move(paths.error()));
  // Named first: GCC 12 destroys a lambda temporary inside co_await twice.
  for (auto& p : *paths) p = byte_name_bytes(p);
  auto work = [paths = std::move(*paths)] { return files::local_walk(paths); };
  auto items = co_await app->runtime->run_blocking(std::move(work));
  if (!items) co_return fail(std::move(items.error()));
  Json out = Json::array();
  for (const auto& item : *items) out.push_back(files::to_json(item));
  co_return out;
}

asio::awaitable<Result<Json>> clipboard_files(AppHandle, Args) {
  Json out = Json::array();
  auto paths = co_await shell::clipboard_files();
  for (auto& path : paths) out.push_back(std::move(path));
  co_return out;
}

asio::awaitable<Result<Json>> local_mkdir(AppHandle app, Args args) {
  auto path = args.string("path");
  if (!path) co_return fail(std::move(path.error()));
  // In the form of a walk's names (text/byte_names), as the page joins them.
  auto work = [p = fs::path(byte_name_bytes(*path))] { return files::local_mkdir(p); };
  auto r = co_await app->runtime->run_blocking(std::move(work));
  if (!r) co_return fail(std::move(r.error()));
  co_return null_or_fail(r);
}

asio::awaitable<Result<Json>> read_image_file(AppHandle app, Args args) {
  auto path = args.string("path");
  if (!path) co_return fail(std::move(path.error()));
  auto work = [p = fs::path(*path)] { return files::read_image_file(p); };
  auto url = co_await app->runtime->run_blocking(std::move(work));
  if (!url) co_return fail(std::move(url.error()));
  co_return Json(std::move(*url));
}

asio::awaitable<Result<Json>> save_binary_file(AppHandle app, Args args) {
  auto path = args.string("path");
  if (!path) co_return fail(std::move(path.error()));
  auto base64 = args.string("base64");
  if (!base64) co_return fail(std::move(base64.error()));
  auto work = [p = fs::path(*path), b = std::move(*base64)] {
    return files::save_binary_file(p, b);
  };
  auto r = co_await app->runtime->run_blocking(std::move(work));
  if (!r) co_return fail(std::move(r.error()));
  co_return null_or_fail(r);
}

asio::awaitable<Result<Json>> save_text_file_keep_mode(AppHandle app, Args args) {
  auto path = args.string("path");
  if (!path) co_return fail(std::move(path.error()));
  auto content = args.string("content");
  if (!content) co_return fail(std::move(content.error()));
  auto mode_of = args.string("modeOf");
  if (!mode_of) co_return fail(std::move(mode_of.error()));
  auto work = [p = fs::path(*path), c = std::move(*content), m = fs::path(*mode_of)] {
    return files::save_text_file_keep_mode(p, c, m);
  };
  auto r = co_await app->runtime->run_blocking(std::move(work));
  if (!r) co_return fail(std::move(r.error()));
  co_return null_or_fail(r);
}

asio::awaitable<Result<Json>> save_text_file(AppHandle app, Args args) {
  auto path = args.string("path");
  if (!path) co_return fail(std::move(path.error()));
  auto content = args.string("content");
  if (!content) co_return fail(std::move(content.error()));
  auto work = [p = fs::path(*path), c = std::move(*content)] {
    return files::save_text_file(p, c);
  };
  auto r = co_await app->runtime->run_blocking(std::move(work));
  if (!r) co_return fail(std::move(r.error()));
  co_return null_or_fail(r);
}

asio::awaitable<Result<Json>> append_text_file(AppHandle app, Args args) {
  auto path = args.string("path");
  if (!path) co_return fail(std::move(path.error()));
  auto content = args.string("content");
  if (!content) co_return fail(std::move(content.error()));
  auto work = [p = fs::path(*path), c = std::move(*content)] {
    return files::append_text_file(p, c);
  };
  auto r = co_await app->runtime->run_blocking(std::move(work));
  if (!r) co_return fail(std::move(r.error()));
  co_return null_or_fail(r);
}

// The editor copies: small calls, answered inline.
Result<Json> edit_prepare(const AppHandle&, Args& args) {
  auto name = args.string("name");
  if (!name) return fail(std::move(name.error()));
  auto path = files::edit_prepare(*name);
  if (!path) return fail(std::move(path.error()));
  return Json(std::move(*path));
}

Result<Json> edit_open(const AppHandle&, Args& args) {
  auto path = args.string("path");
  if (!path) return fail(std::move(path.error()));
  auto editor = args.opt_string("editor");
  if (!editor) return fail(std::move(editor.error()));
  if (auto r = files::edit_open(*path, std::move(*editor)); !r) return fail(std::move(r.error()));
  return Json(nullptr);
}

Result<Json> edit_mtime(const AppHandle&, Args& args) {
  auto path = args.string("path");
  if (!path) return fail(std::move(path.error()));
  const auto stamp = files::edit_mtime(*path);
  return stamp ? Json(*stamp) : Json(nullptr);
}

Result<Json> edit_cleanup(const AppHandle&, Args& args) {
  auto path = args.string("path");
  if (!path) return fail(std::move(path.error()));
  files::edit_cleanup(*path);
  return Json(nullptr);
}

}  // namespace

std::span<const Command> local_commands() {
  static const std::array<Command, 12> commands = {{
      {"local_walk", RunMode::Task, {}, local_walk},
      {"clipboard_files", RunMode::Task, {}, clipboard_files},
      {"local_mkdir", RunMode::Task, {}, local_mkdir},
      {"read_image_file", RunMode::Task, {}, read_image_file},
      {"save_binary_file", RunMode::Task, {}, save_binary_file},
      {"save_text_file", RunMode::Task, {}, save_text_file},
      {"save_text_file_keep_mode", RunMode::Task, {}, save_text_file_keep_mode},
      {"append_text_file", RunMode::Task, {}, append_text_file},
      {"edit_prepare", RunMode::Inline, edit_prepare, {}},
      {"edit_open", RunMode::Inline, edit_open, {}},
      {"edit_mtime", RunMode::Inline, edit_mtime, {}},
      {"edit_cleanup", RunMode::Inline, edit_cleanup, {}},
  }};
  return commands;
}

}  // namespace pallwyn
