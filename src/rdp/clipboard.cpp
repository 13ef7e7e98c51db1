#include "rdp/clipboard.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "i18n/translate.hpp"
#include "lib/private_dir.hpp"
#include "rdp/utf16.hpp"

namespace pallwyn::rdp {

namespace {

constexpr std::size_t kDescriptorSize = 592;
constexpr std::uint32_t kFdAttributes = 0x4;
constexpr std::uint32_t kFdFileSize = 0x40;
constexpr std::uint32_t kFileAttributeDirectory = 0x10;
constexpr std::int64_t kKeepMs = 86'400'000;

std::uint32_t le32(std::span<const std::uint8_t> d, std::size_t at) {
  return std::uint32_t(d[at]) | std::uint32_t(d[at + 1]) << 8 | std::uint32_t(d[at + 2]) << 16 |
         std::uint32_t(d[at + 3]) << 24;
}

std::string errno_text(int e) { return std::strerror(e); }

// A folder below `parent` made for this user only; refuses links and other owners' folders.
Result<UniqueFd> private_dir_at(int parent, const std::string& name, bool create) {
  auto fd = open_private_dir_at(parent, name, create);
  if (!fd) return fail(AppError::msg(errno_text(fd.error().err)));
  return std::move(*fd);
}

void remove_old_copies(int root, std::int64_t now_ms) {
  const int fd = ::dup(root);
  if (fd < 0) return;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return;
  }
  ::rewinddir(dir);
  std::vector<std::string> old;
  while (dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    struct stat st {};
    if (::fstatat(root, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    const std::int64_t mtime_ms =
        std::int64_t(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000;
    if (now_ms - mtime_ms > kKeepMs) old.emplace_back(e->d_name);
  }
  ::closedir(dir);
  for (const auto& n : old) remove_tree_at(root, n.c_str());
}

std::int64_t system_now_ms() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  return ms < 0 ? 0 : ms;
}

}  // namespace

clip::RemoteCopy scan_remote_formats(std::span<const ClipboardFormat> formats) {
  clip::RemoteCopy r;
  for (const auto& f : formats) {
    if (f.id == kCfUnicodeText || f.id == kCfText) r.has_text = true;
    if (!r.has_files && f.name == kFileGroupDescriptorW) {
      r.has_files = true;
      r.files_format = f.id;
    }
  }
  return r;
}

std::optional<std::vector<std::uint8_t>> encode_clipboard_text(std::uint32_t format,
                                                               std::string_view utf8) {
  std::vector<std::uint8_t> out;
  if (format == kCfText) {
    out.assign(utf8.begin(), utf8.end());
    out.push_back(0);
    return out;
  }
  if (format == kCfUnicodeText) {
    for (char16_t u : utf8_to_utf16(utf8)) {
      out.push_back(static_cast<std::uint8_t>(u & 0xFF));
      out.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    out.push_back(0);
    out.push_back(0);
    return out;
  }
  return std::nullopt;
}

std::optional<std::string> decode_clipboard_text(std::span<const std::uint8_t> data) {
  std::u16string units;
  for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
    const char16_t u = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    if (u == 0) break;
    units += u;
  }
  bool valid = false;
  std::string text = utf16_to_utf8(units, &valid);
  if (!valid) return std::nullopt;
  return text;
}

std::string DownloadEntry::display() const {
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += '/';
    out += p;
  }
  return out;
}

Result<DownloadEntry> server_file_entry(const ServerFileDescriptor& d) {
  bool valid = false;
  const std::string name = utf16_to_utf8(d.name, &valid);
  const auto refuse = [&] {
    return fail(AppError::msg(
        tr("nome de arquivo inválido vindo do servidor: {}", valid ? name : std::string("?"))));
  };
  if (!valid) return refuse();
  DownloadEntry e;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = name.find_first_of("\\/", start);
    const std::string part =
        name.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (part.empty() || part == "." || part == ".." || part.find(':') != std::string::npos ||
        part.back() == '.' || part.back() == ' ' || part.find('\0') != std::string::npos)
      return refuse();
    e.parts.push_back(part);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  e.is_dir = (d.flags & kFdAttributes) && (d.attributes & kFileAttributeDirectory);
  if (!e.is_dir && (d.flags & kFdFileSize)) e.size = d.size;
  return e;
}

Result<std::vector<ServerFileDescriptor>> parse_file_list(std::span<const std::uint8_t> data) {
  if (data.size() < 4)
    return fail(AppError::msg(fill_placeholders("{} bytes", {std::to_string(data.size())})));
  const std::uint32_t count = le32(data, 0);
  if ((data.size() - 4) / kDescriptorSize < count)
    return fail(AppError::msg(fill_placeholders(
        "{} descriptors in {} bytes", {std::to_string(count), std::to_string(data.size())})));
  std::vector<ServerFileDescriptor> out;
  out.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t at = 4 + std::size_t(i) * kDescriptorSize;
    ServerFileDescriptor d;
    d.flags = le32(data, at);
    d.attributes = le32(data, at + 36);
    d.size = std::uint64_t(le32(data, at + 64)) << 32 | le32(data, at + 68);
    for (std::size_t k = 0; k < 260; ++k) {
      const char16_t u = static_cast<char16_t>(data[at + 72 + 2 * k] | data[at + 73 + 2 * k] << 8);
      if (u == 0) break;
      d.name += u;
    }
    out.push_back(std::move(d));
  }
  return out;
}

std::filesystem::path default_clipboard_root() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/')
    return std::filesystem::path(runtime) / "pallwyn" / "rdp-clipboard";
  return temp_root() / ("pallwyn-" + std::to_string(::geteuid())) / "rdp-clipboard";
}

Result<ClipboardFolder> open_private_folder(const std::filesystem::path& root) {
  const auto owner = root.parent_path();
  const auto base = owner.parent_path();
  const auto failed = [&](const AppError& e) {
    return fail(AppError::msg(tr("não foi possível criar {}: {}", root.string(), error_text(e))));
  };
  UniqueFd base_fd(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!base_fd) return failed(AppError::msg(errno_text(errno)));
  auto owner_fd = private_dir_at(base_fd.get(), owner.filename().string(), true);
  if (!owner_fd) return failed(owner_fd.error());
  auto root_fd = private_dir_at(owner_fd->get(), root.filename().string(), true);
  if (!root_fd) return failed(root_fd.error());
  return ClipboardFolder{std::move(*root_fd), root};
}

// ---- the core -------------------------------------------------------------------------------

struct ClipboardCore::Download {
  ClipboardFolder folder;
  std::vector<DownloadEntry> entries;
  std::size_t index = 0;
  std::uint64_t received = 0;
  std::optional<std::uint64_t> size;
  UniqueFd file;
  std::uint32_t stream_id = 0;
  enum class Pending { None, Size, Range } pending = Pending::None;

  std::uint64_t file_count() const {
    std::uint64_t n = 0;
    for (const auto& e : entries) n += e.is_dir ? 0 : 1;
    return n;
  }
};

ClipboardCore::ClipboardCore(LocalClipboard* local, ClipboardChannel& channel,
                             ClipboardEvents& events, ClipboardOptions options)
    : local_(local), channel_(channel), events_(events), options_(std::move(options)) {
  if (!options_.now_ms) options_.now_ms = system_now_ms;
  if (options_.root.empty()) options_.root = default_clipboard_root();
  last_text_ = read_local();
}

ClipboardCore::~ClipboardCore() = default;

std::optional<std::filesystem::path> ClipboardCore::download_folder() const {
  if (!download_) return std::nullopt;
  return download_->folder.path;
}

std::optional<std::string> ClipboardCore::read_local() const {
  if (!local_) return std::nullopt;
  auto text = local_->read_text();
  if (!text || text->empty()) return std::nullopt;
  return text;
}

bool ClipboardCore::local_changed() {
  auto now = read_local();
  if (now == last_text_) return false;
  last_text_ = std::move(now);
  return true;
}

void ClipboardCore::log_error(const VoidResult& r) const {
  if (!r) log(fill_placeholders("clipboard: {}", {error_text(r.error())}));
}

void ClipboardCore::announce() {
  std::vector<ClipboardFormat> formats;
  if (read_local()) formats.push_back({kCfUnicodeText, {}});
  log_error(channel_.send_format_list(formats));
}

void ClipboardCore::tick() {
  if (!ready_ || !local_changed()) return;
  announce();
}

void ClipboardCore::handle(const ClipboardMessage& message) {
  if (std::holds_alternative<clip::FormatListRequested>(message)) {
    announce();
  } else if (std::holds_alternative<clip::Ready>(message)) {
    ready_ = true;
    local_changed();
    events_.on_clipboard_ready();
  } else if (auto* c = std::get_if<clip::CapabilitiesNegotiated>(&message)) {
    log(fill_placeholders("clipboard: capacidades negociadas {}", {"0x" + [&] {
                            char b[16];
                            std::snprintf(b, sizeof b, "%X", c->flags);
                            return std::string(b);
                          }()}));
  } else if (auto* r = std::get_if<clip::RemoteCopy>(&message)) {
    if (download_) {
      download_.reset();
      log("clipboard: download de arquivos cancelado por uma cópia nova no servidor");
    }
    if (r->has_files) {
      pending_ = Pending::Files;
      log_error(channel_.request_format(r->files_format));
    } else if (r->has_text) {
      pending_ = Pending::Text;
      log_error(channel_.request_format(kCfUnicodeText));
    } else {
      pending_ = Pending::None;
    }
  } else if (auto* q = std::get_if<clip::FormatDataRequest>(&message)) {
    std::optional<std::vector<std::uint8_t>> data;
    if (q->format == kLocalFileListFormat) {
      log(fill_placeholders("clipboard: {}",
                            {translate("nenhum dos arquivos copiados pôde ser lido")}));
    } else if (auto text = read_local()) {
      data = encode_clipboard_text(q->format, *text);
    }
    if (!channel_.ready()) return;
    if (data)
      log_error(channel_.send_format_data(std::span<const std::uint8_t>(*data)));
    else
      log_error(channel_.send_format_data(std::nullopt));
  } else if (auto* d = std::get_if<clip::FormatDataResponse>(&message)) {
    const Pending was = std::exchange(pending_, Pending::None);
    if (was == Pending::Files) {
      file_list_arrived(d->data);
    } else if (was == Pending::Text && d->data) {
      auto text = decode_clipboard_text(*d->data);
      if (!text) return;
      if (local_) local_->write_text(*text);
      last_text_ = read_local();
    }
  } else if (auto* fr = std::get_if<clip::FileContentsRequestMsg>(&message)) {
    if (channel_.ready())
      log_error(channel_.send_file_contents(fr->request.stream_id, std::nullopt));
  } else if (auto* fc = std::get_if<clip::FileContentsResponse>(&message)) {
    contents_arrived(*fc);
  }
}

void ClipboardCore::fail_download(const std::string& text) {
  log(fill_placeholders("clipboard: falha ao copiar arquivos do servidor: {}", {text}));
  const std::uint64_t count = download_ ? download_->file_count() : 0;
  download_.reset();
  events_.on_clipboard_files({"error", count, 0, text});
}

void ClipboardCore::file_list_arrived(const std::optional<std::vector<std::uint8_t>>& data) {
  if (!data) return fail_download(tr("o servidor não enviou a lista de arquivos"));
  auto list = parse_file_list(*data);
  if (!list) return fail_download(tr("lista de arquivos inválida: {}", error_text(list.error())));
  if (list->empty()) return fail_download(tr("o servidor enviou uma lista de arquivos vazia"));
  std::vector<DownloadEntry> entries;
  for (const auto& d : *list) {
    auto e = server_file_entry(d);
    if (!e) return fail_download(error_text(e.error()));
    entries.push_back(std::move(*e));
  }
  auto root = open_private_folder(options_.root);
  if (!root) return fail_download(error_text(root.error()));
  const std::int64_t now = options_.now_ms();
  remove_old_copies(root->fd.get(), now);
  const std::string name = std::to_string(now) + "-" + std::to_string(::getpid());
  auto copy = private_dir_at(root->fd.get(), name, true);
  const auto copy_path = options_.root / name;
  if (!copy)
    return fail_download(
        tr("não foi possível criar {}: {}", copy_path.string(), error_text(copy.error())));

  auto dl = std::make_unique<Download>();
  dl->folder = ClipboardFolder{std::move(*copy), copy_path};
  dl->entries = std::move(entries);
  std::uint64_t bytes = 0;
  for (const auto& e : dl->entries) bytes += e.size.value_or(0);
  events_.on_clipboard_files({"downloading", dl->file_count(), bytes, std::nullopt});
  download_ = std::move(dl);
  advance();
}

void ClipboardCore::advance() {
  for (;;) {
    Download& dl = *download_;
    if (dl.index >= dl.entries.size()) {
      log(fill_placeholders("clipboard: arquivos do servidor em {}", {dl.folder.path.string()}));
      download_.reset();
      return fail_download(tr("cópia de arquivos do servidor só funciona no Windows"));
    }
    const DownloadEntry& e = dl.entries[dl.index];
    if (e.is_dir || !dl.file) {
      // Walk (and make) the folders of the entry inside the copy's folder, never through a link.
      UniqueFd dir(::dup(dl.folder.fd.get()));
      std::filesystem::path local = dl.folder.path;
      const std::size_t levels = e.is_dir ? e.parts.size() : e.parts.size() - 1;
      for (std::size_t i = 0; i < levels; ++i) {
        local /= e.parts[i];
        auto next = private_dir_at(dir.get(), e.parts[i], true);
        if (!next)
          return fail_download(
              tr("não foi possível criar {}: {}", local.string(), error_text(next.error())));
        dir = std::move(*next);
      }
      if (e.is_dir) {
        ++dl.index;
        continue;
      }
      local /= e.parts.back();
      UniqueFd file(::openat(dir.get(), e.parts.back().c_str(),
                             O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
      if (!file)
        return fail_download(
            tr("não foi possível criar {}: {}", local.string(), errno_text(errno)));
      dl.file = std::move(file);
      dl.received = 0;
      dl.size = e.size;
    }
    FileContentsRequest req;
    req.lindex = static_cast<std::uint32_t>(dl.index);
    if (!dl.size) {
      req.flags = kFileContentsSize;
      req.requested = 8;
      req.position = 0;
      dl.pending = Download::Pending::Size;
    } else if (dl.received < *dl.size) {
      req.flags = kFileContentsRange;
      req.position = dl.received;
      req.requested =
          static_cast<std::uint32_t>(std::min<std::uint64_t>(*dl.size - dl.received, kFileChunk));
      dl.pending = Download::Pending::Range;
    } else {
      dl.file.reset();
      dl.size.reset();
      ++dl.index;
      continue;
    }
    req.stream_id = ++dl.stream_id;
    log_error(channel_.request_file_contents(req));
    return;
  }
}

void ClipboardCore::contents_arrived(const clip::FileContentsResponse& r) {
  if (!download_ || download_->pending == Download::Pending::None ||
      r.stream_id != download_->stream_id)
    return;
  Download& dl = *download_;
  const auto pending = std::exchange(dl.pending, Download::Pending::None);
  const std::string name = dl.index < dl.entries.size() ? dl.entries[dl.index].display() : "";
  if (pending == Download::Pending::Size) {
    if (r.data.size() != 8)
      return fail_download(tr("o servidor não informou o tamanho de {}", name));
    std::uint64_t size = 0;
    for (int i = 7; i >= 0; --i) size = size << 8 | r.data[i];
    dl.size = size;
  } else {
    if (r.data.empty())
      return fail_download(
          tr("o servidor parou de enviar {} (o conteúdo copiado lá mudou?)", name));
    if (!dl.file) return fail_download(tr("arquivo de destino não está aberto"));
    std::size_t done = 0;
    while (done < r.data.size()) {
      const ssize_t n = ::write(dl.file.get(), r.data.data() + done, r.data.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        return fail_download(tr("erro ao gravar {}: {}", name, errno_text(errno)));
      }
      done += static_cast<std::size_t>(n);
    }
    dl.received += r.data.size();
  }
  advance();
}

}  // namespace pallwyn::rdp
