#include "shortcut/create.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "i18n/translate.hpp"
#include "lib/unique_fd.hpp"
#include "shortcut/desktop_entry.hpp"
#include "text/text.hpp"

namespace pallwyn::shortcut {
namespace {

namespace fs = std::filesystem;

constexpr mode_t kLauncherMode = 0755;
constexpr std::string_view kExtension = "desktop";

AppError io_error(int err, const fs::path& path) {
  return AppError::io(std::error_code(err, std::generic_category()),
                      std::string(std::strerror(err)) + ": " + path.string());
}

fs::path numbered(const fs::path& folder, std::string_view title, std::string_view extension,
                  unsigned n) {
  return folder / (std::string(title) + " (" + std::to_string(n) + ")." + std::string(extension));
}

Result<std::string> running_executable() {
  std::error_code ec;
  auto exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return fail(AppError::io(ec, ec.message() + ": /proc/self/exe"));
  return exe.string();
}

VoidResult write_all(int fd, std::string_view text, const fs::path& path) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(io_error(errno, path));
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

std::optional<std::string> appimage_path() {
  const char* v = std::getenv("APPIMAGE");
  if (!v || !*v || !is_valid_utf8(v)) return std::nullopt;
  return std::string(v);
}

fs::path unique_path(const fs::path& folder, std::string_view title, std::string_view extension,
                     unsigned first) {
  for (unsigned n = first;; ++n) {
    fs::path candidate = numbered(folder, title, extension, n);
    struct stat st {};
    if (::stat(candidate.c_str(), &st) != 0 && errno == ENOENT) return candidate;
  }
}

Result<fs::path> create_desktop_shortcut(const ShortcutRequest& request) {
  if (!request.desktop_dir) {
    return fail(AppError::msg(tr("não foi possível localizar a área de trabalho")));
  }
  const fs::path& folder = *request.desktop_dir;
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail(AppError::io(ec, ec.message() + ": " + folder.string()));

  const std::string title = "Pallwyn - " + shortcut_stem(request.name);
  std::string program;
  if (request.program) {
    program = *request.program;
  } else {
    auto exe = running_executable();
    if (!exe) return fail(std::move(exe.error()));
    program = std::move(*exe);
  }
  const std::string text = desktop_entry_text(title, program, request.connection_id);

  // Exclusive creation instead of a check and a write: two launchers made at once (or a name
  // taken in between by anything, a dangling link included) get the next number.
  fs::path target = folder / (title + "." + std::string(kExtension));
  UniqueFd fd;
  for (unsigned n = 2;; ++n) {
    const int raw = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kLauncherMode);
    if (raw >= 0) {
      fd.reset(raw);
      break;
    }
    const int err = errno;
    if (err != EEXIST) return fail(io_error(err, target));
    target = numbered(folder, title, kExtension, n);
  }
  if (auto written = write_all(fd.get(), text, target); !written) {
    return fail(std::move(written.error()));
  }
  if (::fchmod(fd.get(), kLauncherMode) != 0) return fail(io_error(errno, target));
  if (::close(fd.release()) != 0) return fail(io_error(errno, target));
  return target;
}

}  // namespace pallwyn::shortcut
