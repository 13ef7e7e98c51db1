#include "updater/updater.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "i18n/translate.hpp"

namespace pallwyn::updater {
namespace {

namespace fs = std::filesystem;

Result<Release> fetch_release(const UpdateSource& source, const PublicKey& key) {
  auto text = http_get(source.manifest_url, source.http);
  if (!text) return fail(text.error());
  return read_manifest(*text, key);
}

VoidResult write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(AppError::io_errno(errno));
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Maps the whole file and checks the signature over exactly its bytes.
VoidResult check_package(int fd, const Release& release, const PublicKey& key) {
  const auto mismatch = [] {
    return fail(AppError::msg(tr("a assinatura do pacote de atualização não confere")));
  };
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(AppError::io_errno(errno));
  if (static_cast<std::uint64_t>(st.st_size) != release.package.size) {
    return fail(AppError::msg(tr("o pacote baixado tem {} bytes; o manifesto anuncia {}",
                                 static_cast<std::uint64_t>(st.st_size), release.package.size)));
  }
  void* map = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  if (map == MAP_FAILED) return fail(AppError::io_errno(errno));
  const bool good =
      key.verifies({static_cast<const std::uint8_t*>(map), static_cast<std::size_t>(st.st_size)},
                   release.package.signature);
  ::munmap(map, static_cast<std::size_t>(st.st_size));
  if (!good) return mismatch();
  return {};
}

}  // namespace

Result<std::optional<Release>> check(const UpdateSource& source, std::string_view current_version) {
  const auto current = parse_version(current_version);
  if (!current) {
    return fail(AppError::msg(tr("versão atual inválida: {}", current_version)));
  }
  auto key = PublicKey::parse(source.public_key);
  if (!key) return fail(key.error());
  auto release = fetch_release(source, *key);
  if (!release) return fail(release.error());
  if (release->parsed <= *current) return std::optional<Release>();
  return std::optional<Release>(std::move(*release));
}

Json offer_json(const Release& release, std::string_view current_version) {
  Json out = Json::object();
  out["version"] = release.version;
  out["currentVersion"] = current_version;
  out["date"] = release.date;
  out["notes"] = release.notes;
  return out;
}

VerifiedPackage::~VerifiedPackage() {
  if (!path_.empty()) {
    std::error_code ignored;
    fs::remove(path_, ignored);
  }
}

Result<VerifiedPackage> download_and_verify(const Release& release, const PublicKey& key,
                                            const fs::path& folder, const Progress& progress,
                                            std::stop_token stop, const HttpOptions& http) {
  std::string name = (folder / ".pallwyn-update-XXXXXX").string();
  const int raw = ::mkostemp(name.data(), O_CLOEXEC);  // mode 0600
  if (raw < 0) return fail(AppError::io_errno(errno));
  UniqueFd fd(raw);
  // From here on the partial file goes away on every failure.
  VerifiedPackage pending{fs::path(name), UniqueFd{}};

  HttpOptions options = http;
  options.max_bytes = release.package.size;
  options.timeout = kDownloadTimeout;
  std::optional<AppError> write_error;
  auto got = http_stream(
      release.package.url, options,
      [&](std::string_view chunk) {
        auto w = write_all(fd.get(), chunk);
        if (!w) write_error = std::move(w.error());
        return w.has_value();
      },
      progress, stop);
  if (write_error) return fail(std::move(*write_error));
  if (!got) return fail(got.error());
  if (::fsync(fd.get()) != 0) return fail(AppError::io_errno(errno));
  if (auto ok = check_package(fd.get(), release, key); !ok) return fail(ok.error());

  VerifiedPackage verified(std::exchange(pending.path_, {}), std::move(fd));
  return verified;
}

VoidResult install(VerifiedPackage package, const fs::path& target) {
  if (::fchmod(package.fd_.get(), 0755) != 0) return fail(AppError::io_errno(errno));
  std::error_code ec;
  fs::rename(package.path_, target, ec);
  if (ec) return fail(AppError::io(ec, target.string()));
  package.path_.clear();  // installed: nothing to remove
  const fs::path parent = target.has_parent_path() ? target.parent_path() : fs::path(".");
  if (const int dir = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

VoidResult update_to(const UpdateSource& source, std::string_view version, const fs::path& target,
                     const Progress& progress, std::stop_token stop,
                     const std::function<void()>& verified) {
  auto key = PublicKey::parse(source.public_key);
  if (!key) return fail(key.error());
  auto release = fetch_release(source, *key);
  if (!release) return fail(release.error());
  if (release->version != version) {
    return fail(AppError::msg(
        tr("o manifesto agora anuncia a versão {}, não a {}", release->version, version)));
  }
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  auto package = download_and_verify(*release, *key, folder, progress, stop, source.http);
  if (!package) return fail(package.error());
  if (stop.stop_requested()) return fail(AppError::cancelled());
  if (verified) verified();
  return install(std::move(*package), target);
}

}  // namespace pallwyn::updater
