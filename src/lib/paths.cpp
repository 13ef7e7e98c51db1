#include "lib/paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "i18n/translate.hpp"

namespace pallwyn {
namespace {

std::optional<std::string> env(const char* name) {
  if (const char* v = std::getenv(name)) return std::string(v);
  return std::nullopt;
}

std::optional<std::string> passwd_home() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd pw{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) != 0 || !found || !pw.pw_dir)
    return std::nullopt;
  return std::string(pw.pw_dir);
}

}  // namespace

Result<std::filesystem::path> resolve_data_dir(const DataDirInputs& in) {
  if (in.xdg_data_home && !in.xdg_data_home->empty() && in.xdg_data_home->front() == '/')
    return std::filesystem::path(*in.xdg_data_home) / kAppId;
  std::optional<std::string> home = in.home;
  if (!home || home->empty()) home = in.passwd_home;
  if (!home || home->empty())
    return fail(AppError::msg(tr("não foi possível encontrar a pasta pessoal do usuário")));
  return std::filesystem::path(*home) / ".local" / "share" / kAppId;
}

Result<std::filesystem::path> resolve_data_dir() {
  return resolve_data_dir({env("XDG_DATA_HOME"), env("HOME"), passwd_home()});
}

}  // namespace pallwyn
