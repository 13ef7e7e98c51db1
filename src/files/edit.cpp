#include "files/edit.hpp"

#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <system_error>

#include "i18n/translate.hpp"
#include "lib/ids.hpp"
#include "lib/private_dir.hpp"
#include "text/text.hpp"
#include "text/utf8.hpp"

namespace pallwyn::files {
namespace {

namespace fs = std::filesystem;

AppError outside() { return AppError::msg(tr("arquivo fora da pasta de edição")); }

AppError errno_failure(int err, const fs::path& path) {
  const std::error_code ec(err, std::generic_category());
  return AppError::io(ec, ec.message() + ": " + utf8_lossy(path.native()));
}

// A real folder (not a link), ours, closed to everyone else.
VoidResult check_private_folder(const fs::path& folder, bool create = false) {
  if (auto fd = open_private_dir(folder, create); !fd) {
    if (!fd.error().refused) return fail(errno_failure(fd.error().err, folder));
    return fail(AppError::msg(
        tr("a pasta de edição {} não é segura (pertence a outro usuário ou é um link)",
           utf8_lossy(folder.native()))));
  }
  return {};
}

// Component by component: `inner` lies below `outer` (and is not `outer` itself).
bool strictly_inside(const fs::path& inner, const fs::path& outer) {
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (i == inner.end() || *i != *o) return false;
  }
  return i != inner.end();
}

struct GErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};

}  // namespace

fs::path edit_folder_path() {
  return temp_root() / ("pallwyn-edit-" + std::to_string(::geteuid()));
}

Result<fs::path> ensure_edit_folder(const fs::path& folder) {
  std::error_code ec;
  if (const auto parent = folder.parent_path(); !parent.empty()) {
    fs::create_directories(parent, ec);
    if (ec) return fail(AppError::io(ec, ec.message() + ": " + utf8_lossy(parent.native())));
  }
  if (auto ok = check_private_folder(folder, true); !ok) return fail(ok.error());
  auto canonical = fs::canonical(folder, ec);
  if (ec) return fail(AppError::io(ec, ec.message() + ": " + utf8_lossy(folder.native())));
  return canonical;
}

std::string safe_edit_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    // U+0080 to U+009F, the C1 controls, are C2 80 to C2 9F in UTF-8.
    if (c == 0xC2 && i + 1 < name.size()) {
      const auto next = static_cast<unsigned char>(name[i + 1]);
      if (next >= 0x80 && next <= 0x9F) {
        out += '_';
        ++i;
        continue;
      }
    }
    if (c < 0x20 || c == 0x7F ||
        std::string_view("<>:\"/\\|?*").find(static_cast<char>(c)) != std::string_view::npos) {
      out += '_';
    } else {
      out += static_cast<char>(c);
    }
  }
  const auto first = out.find_first_not_of('.');
  if (first == std::string::npos) return "arquivo";
  out.erase(0, first);
  out.erase(out.find_last_not_of('.') + 1);
  return out;
}

Result<std::string> edit_prepare(std::string_view name) {
  auto folder = ensure_edit_folder(edit_folder_path());
  if (!folder) return fail(folder.error());
  const fs::path copy_folder = *folder / random_uuid_v4();
  if (::mkdir(copy_folder.c_str(), 0700) != 0) return fail(errno_failure(errno, copy_folder));
  return utf8_lossy((copy_folder / safe_edit_name(name)).native());
}

Result<fs::path> check_edit_path(std::string_view path) {
  const fs::path folder = edit_folder_path();
  if (!check_private_folder(folder)) return fail(outside());
  std::error_code ec;
  const fs::path canonical_folder = fs::canonical(folder, ec);
  if (ec) return fail(outside());
  const fs::path canonical = fs::canonical(fs::path(path), ec);
  if (ec || !strictly_inside(canonical, canonical_folder)) return fail(outside());
  return canonical;
}

VoidResult edit_open(std::string_view path, std::optional<std::string> editor) {
  auto canonical = check_edit_path(path);
  if (!canonical) return fail(canonical.error());
  struct stat st {};
  if (::stat(canonical->c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    (void)::chmod(canonical->c_str(), 0600);  // the download made it with the umask's mode
  }
  const std::string program = editor ? std::string(trim_ascii_space(*editor)) : std::string();
  GError* raw = nullptr;
  if (!program.empty()) {
    // The program alone, the copy as its one argument; no shell reads either.
    std::string file = canonical->string();
    char* argv[] = {const_cast<char*>(program.c_str()), file.data(), nullptr};
    // Without DO_NOT_REAP the child is detached through an intermediate process: no zombie.
    g_spawn_async(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, &raw);
  } else {
    std::unique_ptr<gchar, decltype(&g_free)> uri(
        g_filename_to_uri(canonical->c_str(), nullptr, &raw), g_free);
    if (uri) g_app_info_launch_default_for_uri(uri.get(), nullptr, &raw);
  }
  if (raw) {
    const std::unique_ptr<GError, GErrorFree> error(raw);
    return fail(AppError::msg(tr("não foi possível abrir o editor: {}", error->message)));
  }
  return {};
}

std::optional<std::uint64_t> edit_mtime(std::string_view path) {
  auto canonical = check_edit_path(path);
  if (!canonical) return std::nullopt;
  struct stat st {};
  if (::stat(canonical->c_str(), &st) != 0 || st.st_mtim.tv_sec < 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000 +
         static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 1000000;
}

void edit_cleanup(std::string_view path) {
  auto canonical = check_edit_path(path);
  if (!canonical) return;
  std::error_code ec;
  const fs::path folder = fs::canonical(edit_folder_path(), ec);
  const fs::path parent = canonical->parent_path();
  if (ec || parent.empty() || parent == folder) return;
  fs::remove_all(parent, ec);
}

}  // namespace pallwyn::files
