#include "commands/text.hpp"

#include <array>
#include <filesystem>

#include "files/local_text.hpp"
#include "runtime/runtime.hpp"
#include "textcodec/codec.hpp"

namespace pallwyn {
namespace {

namespace fs = std::filesystem;

Json stamp_json(std::optional<std::uint64_t> stamp) { return stamp ? Json(*stamp) : Json(nullptr); }

asio::awaitable<Result<Json>> text_read(AppHandle app, Args args) {
  auto path = args.string("path");
  if (!path) co_return fail(std::move(path.error()));
  auto encoding = args.opt_string("encoding");
  if (!encoding) co_return fail(std::move(encoding.error()));
  auto work = [path = fs::path(*path), encoding = std::move(*encoding)] {
    return files::text_read(path,
                            encoding ? std::optional<std::string_view>(*encoding) : std::nullopt);
  };
  auto file = co_await app->runtime->run_blocking(std::move(work));
  if (!file) co_return fail(std::move(file.error()));
  co_return textcodec::to_json(*file);
}

asio::awaitable<Result<Json>> text_write(AppHandle app, Args args) {
  auto path = args.string("path");
  if (!path) co_return fail(std::move(path.error()));
  auto text = args.string("text");
  if (!text) co_return fail(std::move(text.error()));
  auto encoding = args.string("encoding");
  if (!encoding) co_return fail(std::move(encoding.error()));
  auto eol = args.record("eol", textcodec::kEolTags);
  if (!eol) co_return fail(std::move(eol.error()));
  auto work = [path = fs::path(*path), text = std::move(*text), encoding = std::move(*encoding),
               eol = *eol] { return files::text_write(path, text, encoding, eol); };
  auto stamp = co_await app->runtime->run_blocking(std::move(work));
  if (!stamp) co_return fail(std::move(stamp.error()));
  co_return stamp_json(*stamp);
}

asio::awaitable<Result<Json>> text_mtime(AppHandle app, Args args) {
  auto path = args.string("path");
  if (!path) co_return fail(std::move(path.error()));
  auto work = [path = fs::path(*path)] { return files::text_mtime(path); };
  auto stamp = co_await app->runtime->run_blocking(std::move(work));
  co_return stamp_json(stamp);
}

}  // namespace

std::span<const Command> text_commands() {
  static const std::array<Command, 3> commands = {{
      {"text_read", RunMode::Task, {}, text_read},
      {"text_write", RunMode::Task, {}, text_write},
      {"text_mtime", RunMode::Task, {}, text_mtime},
  }};
  return commands;
}

}  // namespace pallwyn
