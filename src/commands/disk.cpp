#include "commands/disk.hpp"

#include <array>

#include "app/state.hpp"
#include "disk/browse.hpp"
#include "disk/service.hpp"

namespace pallwyn {
namespace {

asio::awaitable<Result<Json>> disk_scan(AppHandle app, Args args) {
  auto id = args.string("scanId");
  if (!id) co_return fail(id.error());
  auto root = args.string("root");
  if (!root) co_return fail(root.error());
  auto progress = args.channel("onProgress");
  if (!progress) co_return fail(progress.error());
  auto summary = co_await disk::start_scan(app, *id, *root, *progress);
  if (!summary) co_return fail(summary.error());
  co_return disk::summary_json(*summary);
}

Result<Json> disk_cancel(const AppHandle& app, Args& args) {
  auto id = args.string("scanId");
  if (!id) return fail(id.error());
  disk::cancel_scan(*app->state, *id);
  return Json(nullptr);
}

Result<Json> disk_close(const AppHandle& app, Args& args) {
  auto id = args.string("scanId");
  if (!id) return fail(id.error());
  disk::close_scan(*app->state, *id);
  return Json(nullptr);
}

Result<Json> disk_drives(const AppHandle&, Args&) { return Json::array({"/"}); }

// Finds the scan, then reads it with `read(scan, args)`.
template <class Read>
Result<Json> with_scan(const AppHandle& app, Args& args, Read read) {
  auto id = args.string("scanId");
  if (!id) return fail(id.error());
  auto scan = disk::disk_scan_lookup(*app->state, *id);
  if (!scan) return fail(scan.error());
  return read(**scan, args);
}

Result<Json> disk_root(const AppHandle& app, Args& args) {
  return with_scan(app, args,
                   [](disk::DiskScan& s, Args&) -> Result<Json> { return disk::root_node(s); });
}

Result<Json> disk_children(const AppHandle& app, Args& args) {
  return with_scan(app, args, [](disk::DiskScan& s, Args& a) -> Result<Json> {
    auto path = a.strings("path");
    if (!path) return fail(path.error());
    return disk::children_nodes(s, *path);
  });
}

Result<Json> disk_files(const AppHandle& app, Args& args) {
  return with_scan(app, args, [](disk::DiskScan& s, Args& a) -> Result<Json> {
    auto path = a.strings("path");
    if (!path) return fail(path.error());
    return disk::file_nodes(s, *path);
  });
}

Result<Json> disk_top_files(const AppHandle& app, Args& args) {
  return with_scan(
      app, args, [](disk::DiskScan& s, Args&) -> Result<Json> { return disk::top_files_json(s); });
}

// The tree reads copy rows out on the runtime, never on the thread that received the call.
template <Result<Json> (*Read)(const AppHandle&, Args&)>
asio::awaitable<Result<Json>> on_runtime(AppHandle app, Args args) {
  co_return Read(app, args);
}

}  // namespace

std::span<const Command> disk_commands() {
  static const std::array<Command, 8> commands = {{
      {"disk_scan", RunMode::Task, {}, disk_scan},
      {"disk_cancel", RunMode::Inline, disk_cancel, {}},
      {"disk_drives", RunMode::Inline, disk_drives, {}},
      {"disk_root", RunMode::Task, {}, on_runtime<disk_root>},
      {"disk_children", RunMode::Task, {}, on_runtime<disk_children>},
      {"disk_files", RunMode::Task, {}, on_runtime<disk_files>},
      {"disk_top_files", RunMode::Task, {}, on_runtime<disk_top_files>},
      {"disk_close", RunMode::Inline, disk_close, {}},
  }};
  return commands;
}

}  // namespace pallwyn
