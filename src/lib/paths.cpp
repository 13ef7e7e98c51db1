#include "lib/paths.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "i18n/translate.hpp"
#include "lib/unique_fd.hpp"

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

VoidResult create_data_dir(const std::filesystem::path& dir) {
  const auto failed = [&](std::error_code ec) {
    return fail(AppError::io(ec, ec.message() + ": " + dir.string()));
  };
  std::error_code ec;
  if (dir.has_parent_path()) std::filesystem::create_directories(dir.parent_path(), ec);
  if (ec) return failed(ec);
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return failed({errno, std::system_category()});
  }
  const UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return failed({errno, std::system_category()});
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return failed({errno, std::system_category()});
  // Another user's folder cannot be changed here; what it holds is that user's business.
  if (st.st_uid == ::geteuid() && (st.st_mode & 077) != 0 &&
      ::fchmod(fd.get(), st.st_mode & 07700) != 0) {
    return failed({errno, std::system_category()});
  }
  return {};
}

}  // namespace pallwyn
