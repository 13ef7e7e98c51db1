#include "commands/files.hpp"

#include <array>

#include "commands/target.hpp"
#include "connect/sessions.hpp"
#include "files/listing.hpp"
#include "files/operations.hpp"
#include "files/remote_text.hpp"
#include "files/session.hpp"
#include "files/transfer.hpp"
#include "records/connection.hpp"
#include "text/byte_names.hpp"

namespace pallwyn {
namespace {

Json done(const VoidResult&) { return Json(nullptr); }

// Remote paths come as the listing gave them: the server's bytes in text (text/byte_names).
Result<std::string> remote_path(Args& args, std::string_view key) {
  auto text = args.string(key);
  if (!text) return fail(text.error());
  return byte_name_bytes(*text);
}

Result<std::vector<std::string>> remote_paths(Args& args, std::string_view key) {
  auto texts = args.strings(key);
  if (!texts) return fail(texts.error());
  for (auto& t : *texts) t = byte_name_bytes(t);
  return texts;
}

asio::awaitable<Result<Json>> files_connect(AppHandle app, Args args) {
  auto id = args.string("sessionId");
  if (!id) co_return fail(id.error());
  auto target = read_target(args);
  if (!target) co_return fail(target.error());
  auto r = co_await files::files_connect(app, std::move(*id), std::move(target->connection),
                                         std::move(target->secret));
  if (!r) co_return fail(r.error());
  co_return Json(nullptr);
}

asio::awaitable<Result<Json>> files_disconnect(AppHandle app, Args args) {
  auto id = args.string("sessionId");
  if (!id) co_return fail(id.error());
  co_await connect::close_file_session(app, std::move(*id));
  co_return Json(nullptr);
}

asio::awaitable<Result<Json>> sftp_home(AppHandle app, Args args) {
  auto id = args.string("sessionId");
  if (!id) co_return fail(id.error());
  auto home = co_await files::sftp_home(app, std::move(*id));
  if (!home) co_return fail(home.error());
  co_return Json(byte_name_text(*home));
}

// Written as text: a folder of 100,000 entries as a tree of values costs many times its text.
asio::awaitable<Result<JsonText>> sftp_list(AppHandle app, Args args) {
  auto id = args.string("sessionId");
  if (!id) co_return fail(id.error());
  auto path = remote_path(args, "path");
  if (!path) co_return fail(path.error());
  auto session = co_await files::find_file_session(app, std::move(*id));
  if (!session) co_return fail(session.error());
  auto listing = co_await files::read_remote_dir(std::move(*session), std::move(*path));
  if (!listing) co_return fail(listing.error());
  JsonText answer{files::listing_json_text(*listing)};
  *listing = {};
  co_return answer;
}

asio::awaitable<Result<Json>> sftp_mkdir(AppHandle app, Args args) {
  auto id = args.string("sessionId");
  if (!id) co_return fail(id.error());
  auto path = remote_path(args, "path");
  if (!path) co_return fail(path.error());
  auto r = co_await files::sftp_mkdir(app, std::move(*id), std::move(*path));
  if (!r) co_return fail(r.error());
  co_return done(r);
}

asio::awaitable<Result<Json>> sftp_rename(AppHandle app, Args args) {
  auto id = args.string("sessionId");
  if (!id) co_return fail(id.error());
  auto from = remote_path(args, "from");
  if (!from) co_return fail(from.error());
  auto to = remote_path(args, "to");
  if (!to) co_return fail(to.error());
  auto r = co_await files::sftp_rename(app, std::move(*id), std::move(*from), std::move(*to));
  if (!r) co_return fail(r.error());
  co_return done(r);
}

asio::awaitable<Result<Json>> sftp_delete(AppHandle app, Args args) {
  auto id = args.string("sessionId");
  if (!id) co_return fail(id.error());
  auto paths = remote_paths(args, "paths");
  if (!paths) co_return fail(paths.error());
  auto r = co_await files::sftp_delete(app, std::move(*id), std::move(*paths));
  if (!r) co_return fail(r.error());
  co_return done(r);
}

asio::awaitable<Result<Json>> sftp_chmod(AppHandle app, Args args) {
  auto id = args.string("sessionId");
  if (!id) co_return fail(id.error());
  auto paths = remote_paths(args, "paths");
  if (!paths) co_return fail(paths.error());
  auto mode = args.number<std::uint32_t>("mode");
  if (!mode) co_return fail(mode.error());
  auto r = co_await files::sftp_chmod(app, std::move(*id), std::move(*paths), *mode);
  if (!r) co_return fail(r.error());
  co_return done(r);
}

asio::awaitable<Result<Json>> sftp_walk(AppHandle app, Args args) {
  auto id = args.string("sessionId");
  if (!id) co_return fail(id.error());
  auto path = remote_path(args, "path");
  if (!path) co_return fail(path.error());
  auto name = args.string("name");
  if (!name) co_return fail(name.error());
  auto items = co_await files::sftp_walk(app, std::move(*id), std::move(*path), std::move(*name));
  if (!items) co_return fail(items.error());
  Json out = Json::array();
  for (const auto& item : *items) out.push_back(files::to_json(item));
  co_return out;
}

asio::awaitable<Result<Json>> sftp_upload(AppHandle app, Args args) {
  auto id = args.string("sessionId");
  if (!id) co_return fail(id.error());
  auto local = args.string("local");
  if (!local) co_return fail(local.error());
  auto remote_dir = remote_path(args, "remoteDir");
  if (!remote_dir) co_return fail(remote_dir.error());
  auto channel = args.channel("onProgress");
  if (!channel) co_return fail(channel.error());
  auto transfer = args.opt_string("transferId");
  if (!transfer) co_return fail(transfer.error());
  auto r = co_await files::upload_file(app, std::move(*id), byte_name_bytes(*local),
                                       std::move(*remote_dir), std::move(*channel),
                                       std::move(*transfer));
  if (!r) co_return fail(r.error());
  co_return Json(byte_name_text(*r));
}

asio::awaitable<Result<Json>> sftp_download(AppHandle app, Args args) {
  auto id = args.string("sessionId");
  if (!id) co_return fail(id.error());
  auto remote = remote_path(args, "remote");
  if (!remote) co_return fail(remote.error());
  auto local = args.string("local");
  if (!local) co_return fail(local.error());
  auto channel = args.channel("onProgress");
  if (!channel) co_return fail(channel.error());
  auto transfer = args.opt_string("transferId");
  if (!transfer) co_return fail(transfer.error());
  auto r = co_await files::download_file(app, std::move(*id), std::move(*remote),
                                         byte_name_bytes(*local), std::move(*channel),
                                         std::move(*transfer));
  if (!r) co_return fail(r.error());
  co_return Json(r->bytes);
}

Json stamp(const std::optional<std::uint32_t>& mtime) {
  return mtime ? Json(*mtime) : Json(nullptr);
}

asio::awaitable<Result<Json>> remote_text_read(AppHandle app, Args args) {
  auto id = args.string("sessionId");
  if (!id) co_return fail(id.error());
  auto path = remote_path(args, "path");
  if (!path) co_return fail(path.error());
  auto encoding = args.opt_string("encoding");
  if (!encoding) co_return fail(encoding.error());
  auto file =
      co_await files::remote_text_read(app, std::move(*id), std::move(*path), std::move(*encoding));
  if (!file) co_return fail(file.error());
  co_return textcodec::to_json(*file);
}

asio::awaitable<Result<Json>> remote_text_write(AppHandle app, Args args) {
  auto id = args.string("sessionId");
  if (!id) co_return fail(id.error());
  auto path = remote_path(args, "path");
  if (!path) co_return fail(path.error());
  auto text = args.string("text");
  if (!text) co_return fail(text.error());
  auto encoding = args.string("encoding");
  if (!encoding) co_return fail(encoding.error());
  auto eol = args.record("eol", textcodec::kEolTags);
  if (!eol) co_return fail(eol.error());
  auto r = co_await files::remote_text_write(app, std::move(*id), std::move(*path),
                                             std::move(*text), std::move(*encoding), *eol);
  if (!r) co_return fail(r.error());
  co_return stamp(*r);
}

asio::awaitable<Result<Json>> remote_mtime(AppHandle app, Args args) {
  auto id = args.string("sessionId");
  if (!id) co_return fail(id.error());
  auto path = remote_path(args, "path");
  if (!path) co_return fail(path.error());
  auto r = co_await files::remote_mtime(app, std::move(*id), std::move(*path));
  if (!r) co_return fail(r.error());
  co_return stamp(*r);
}

// Inline: never queued behind running transfers.
Result<Json> sftp_cancel(const AppHandle&, Args& args) {
  auto id = args.string("transferId");
  if (!id) return fail(id.error());
  return Json(files::cancel_transfer(*id));
}

}  // namespace

std::span<const Command> files_commands() {
  static const std::array<Command, 15> commands = {{
      {"files_connect", RunMode::Task, {}, files_connect, true},
      {"files_disconnect", RunMode::Task, {}, files_disconnect},
      {"sftp_home", RunMode::Task, {}, sftp_home},
      {.name = "sftp_list",
       .mode = RunMode::Task,
       .run_inline = {},
       .run_task = {},
       .run_text_task = sftp_list},
      {"sftp_mkdir", RunMode::Task, {}, sftp_mkdir},
      {"sftp_rename", RunMode::Task, {}, sftp_rename},
      {"sftp_delete", RunMode::Task, {}, sftp_delete},
      {"sftp_chmod", RunMode::Task, {}, sftp_chmod},
      {"sftp_walk", RunMode::Task, {}, sftp_walk},
      {"sftp_upload", RunMode::Task, {}, sftp_upload},
      {"sftp_download", RunMode::Task, {}, sftp_download},
      {"sftp_cancel", RunMode::Inline, sftp_cancel, {}},
      {"remote_text_read", RunMode::Task, {}, remote_text_read},
      {"remote_text_write", RunMode::Task, {}, remote_text_write},
      {"remote_mtime", RunMode::Task, {}, remote_mtime},
  }};
  return commands;
}

}  // namespace pallwyn
