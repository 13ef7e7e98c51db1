// Commands of the application core that need nothing but the process itself.
#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "commands/registry.hpp"
#include "i18n/translate.hpp"
#include "lib/crash.hpp"
#include "pdf/note_pdf.hpp"
#include "runtime/runtime.hpp"

namespace pallwyn {
namespace {

Result<Json> app_info(const AppHandle& app, Args&) {
  return Json{{"version", kProgramVersion},
              {"buildDate", "2026-12-01"},
              {"os", "linux"},
              {"arch", "x86_64"},
              {"drawing", app && app->shell ? app->shell->drawing() : Json(nullptr)}};
}

Result<Json> set_language_command(const AppHandle&, Args& args) {
  auto lang = args.string("lang");
  if (!lang) return fail(lang.error());
  set_language(*lang);
  return Json(nullptr);
}

Result<Json> install_kind(const AppHandle&, Args&) {
  // Set at all, even empty, means the self-contained image.
  return Json(std::getenv("APPIMAGE") ? "appimage" : "package");
}

// Every command this build answers, sorted: the page enables a control only when the command
// behind it is here.
Result<Json> command_names(const AppHandle&, Args&) {
  std::vector<std::string_view> names;
  for (auto list : all_command_lists())
    for (const auto& cmd : list) names.push_back(cmd.name);
  std::ranges::sort(names);
  Json out = Json::array();
  for (auto name : names) out.push_back(std::string(name));
  return out;
}

asio::awaitable<Result<Json>> note_pdf_command(AppHandle, Args args) {
  auto html = args.string("html");
  if (!html) co_return fail(html.error());
  auto path = args.string("path");
  if (!path) co_return fail(path.error());
  auto r = pdf::note_pdf(*html, *path);
  if (!r) co_return fail(r.error());
  co_return Json(nullptr);
}

const Command kAppCommands[] = {
    {"app_info", RunMode::Inline, app_info, {}},
    {"set_language", RunMode::Inline, set_language_command, {}},
    {"install_kind", RunMode::Inline, install_kind, {}},
    {"command_names", RunMode::Inline, command_names, {}},
    {"note_pdf", RunMode::Task, {}, note_pdf_command},
};

}  // namespace

std::span<const Command> app_commands() { return kAppCommands; }

}  // namespace pallwyn
