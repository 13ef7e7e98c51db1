#include "files/local.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "i18n/translate.hpp"
#include "lib/atomic_file.hpp"
#include "lib/unique_fd.hpp"
#include "text/base64.hpp"
#include "text/byte_names.hpp"
#include "text/utf8.hpp"

namespace pallwyn::files {
namespace {

namespace fs = std::filesystem;

AppError io_failure(const std::error_code& ec, const fs::path& path) {
  return AppError::io(ec, ec.message() + ": " + utf8_lossy(path.native()));
}
AppError errno_failure(int err, const fs::path& path) {
  return io_failure(std::error_code(err, std::generic_category()), path);
}

VoidResult walk_local_path(const fs::path& path, const std::string& rel, std::size_t depth,
                           std::vector<LocalWalkItem>& items) {
  if (items.size() >= kLocalWalkMaxItems) {
    return fail(
        AppError::msg(tr("itens demais para enviar de uma vez (máximo {})", kLocalWalkMaxItems)));
  }
  struct stat own {};
  if (::lstat(path.c_str(), &own) != 0) return {};
  if (S_ISLNK(own.st_mode)) {
    struct stat target {};
    // Links are taken as the file they lead to; links to folders would let a walk loop.
    if (::stat(path.c_str(), &target) != 0 || S_ISDIR(target.st_mode)) return {};
  }
  const bool is_dir = S_ISDIR(own.st_mode);
  items.push_back({byte_name_text(path.native()), rel, is_dir});
  if (!is_dir || depth >= kLocalWalkMaxDepth) return {};

  std::error_code ec;
  fs::directory_iterator it(path, ec);
  if (ec) return fail(io_failure(ec, path));
  std::vector<std::string> names;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    names.push_back(it->path().filename().native());
  }
  std::sort(names.begin(), names.end());  // bytes: upper case before lower case
  for (const auto& name : names) {
    if (auto r = walk_local_path(path / name, rel + "/" + byte_name_text(name), depth + 1, items);
        !r) {
      return r;
    }
  }
  return {};
}

}  // namespace

Json to_json(const LocalWalkItem& item) {
  Json j = Json::object();
  j["path"] = item.path;
  j["rel"] = item.rel;
  j["isDir"] = item.is_dir;
  return j;
}

Result<std::vector<LocalWalkItem>> local_walk(const std::vector<std::string>& paths) {
  std::vector<LocalWalkItem> items;
  for (const auto& text : paths) {
    const fs::path path(text);
    const fs::path name = path.filename();
    // "/", "" and paths ending in "/" or ".." name nothing that could be sent.
    if (name.empty() || name == "." || name == "..") continue;
    if (auto r = walk_local_path(path, byte_name_text(name.native()), 0, items); !r) {
      return fail(r.error());
    }
  }
  return items;
}

VoidResult local_mkdir(const fs::path& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) return fail(io_failure(ec, path));
  return {};
}

std::optional<std::string_view> image_mime_type(const fs::path& path) {
  std::string ext = path.extension().native();
  if (ext.size() < 2) return std::nullopt;
  ext.erase(0, 1);
  for (auto& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {"png", "image/png"},   {"jpg", "image/jpeg"},    {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},   {"svg", "image/svg+xml"}, {"ico", "image/x-icon"},
      {"webp", "image/webp"}, {"bmp", "image/bmp"},
  };
  for (const auto& [e, type] : kTypes) {
    if (ext == e) return type;
  }
  return std::nullopt;
}

Result<std::string> read_image_file(const fs::path& path) {
  const auto type = image_mime_type(path);
  // Not translated: the same text in both languages.
  if (!type) {
    return fail(AppError::msg("formato não suportado (use PNG, JPG, SVG, ICO, GIF, WEBP ou BMP)"));
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return fail(errno_failure(errno, path));
  if (static_cast<std::uint64_t>(st.st_size) > kMaxImageBytes) {
    return fail(AppError::msg(tr("imagem muito grande (máximo 5 MB)")));
  }
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return fail(errno_failure(errno, path));
  std::string bytes;
  char buffer[64 * 1024];
  for (;;) {
    const auto n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(errno_failure(errno, path));
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
    // A file that grew after the size check is still held to the limit.
    if (bytes.size() > kMaxImageBytes) {
      return fail(AppError::msg(tr("imagem muito grande (máximo 5 MB)")));
    }
  }
  return "data:" + std::string(*type) + ";base64," + base64_encode(bytes);
}

VoidResult save_binary_file(const fs::path& path, std::string_view base64) {
  auto bytes = base64_decode(base64);
  if (!bytes) return fail(AppError::msg(tr("conteúdo inválido")));
  return write_file_atomic(
      path, std::span<const char>(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

VoidResult save_text_file(const fs::path& path, std::string_view content) {
  return write_file_atomic(path, content);
}

VoidResult save_text_file_keep_mode(const fs::path& path, std::string_view content,
                                    const fs::path& mode_of) {
  mode_t mode = 0600;
  struct stat st {};
  if (::stat(mode_of.c_str(), &st) == 0) {
    mode = st.st_mode & 0777;
  } else if (errno != ENOENT) {
    return fail(errno_failure(errno, mode_of));
  }
  return write_file_atomic(path, content, mode);
}

VoidResult append_text_file(const fs::path& path, std::string_view content) {
  const fs::path parent = path.parent_path();
  if (!parent.empty()) {
    if (auto r = local_mkdir(parent); !r) return r;
  }
  // Recordings and logs have names others can guess: a new file is made here and now; an
  // existing one must be a plain file of ours with no other name. Never write through a planted
  // link, into another user's file or a second name of one of ours, and never wait on a FIFO.
  const int flags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  UniqueFd fd(::open(path.c_str(), flags | O_CREAT | O_EXCL, 0600));
  if (!fd && errno == EEXIST) fd = UniqueFd(::open(path.c_str(), flags));
  if (!fd) return fail(errno_failure(errno, path));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(errno_failure(errno, path));
  if (!S_ISREG(st.st_mode)) {
    return fail(AppError::io(std::make_error_code(std::errc::invalid_argument),
                             tr("não é um arquivo comum: {}", path.string())));
  }
  if (st.st_uid != ::geteuid() || st.st_nlink != 1) {
    return fail(
        AppError::io(std::make_error_code(std::errc::permission_denied),
                     tr("arquivo de outro usuário ou com mais de um nome: {}", path.string())));
  }
  if (const int flags = ::fcntl(fd.get(), F_GETFL); flags >= 0) {
    (void)::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  }
  std::size_t off = 0;
  while (off < content.size()) {
    const auto n = ::write(fd.get(), content.data() + off, content.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(errno_failure(errno, path));
    off += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace pallwyn::files
