#include "db/freetds_profiles.hpp"

#include <unistd.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>

#include "db/system_roots.hpp"
#include "i18n/translate.hpp"
#include "lib/atomic_file.hpp"
#include "lib/private_dir.hpp"

namespace pallwyn::db {
namespace {

struct ConfigFile {
  std::mutex mutex;
  std::optional<PrivateTempDir> folder;
  std::string path;
  std::map<std::string, std::string> sections;
  std::uint64_t next = 0;
  bool prepared = false;
};

ConfigFile& config_file() {
  static ConfigFile file;
  return file;
}

VoidResult write_sections(ConfigFile& f) {
  std::string text = "; written by Pallwyn for its own SQL Server connections\n";
  for (const auto& [name, section] : f.sections) text += section;
  return write_file_atomic(std::filesystem::path(f.path), std::string_view(text), 0600);
}

VoidResult prepare_locked(ConfigFile& f) {
  if (f.prepared) return {};
  auto folder = PrivateTempDir::make("pallwyn-tds-");
  if (!folder) return fail(folder.error());
  f.path = (folder->path() / "freetds.conf").string();
  f.folder = std::move(*folder);
  if (auto written = write_sections(f); !written) return written;
  ::setenv("FREETDSCONF", f.path.c_str(), 1);
  f.prepared = true;
  return {};
}

}  // namespace

VoidResult prepare_freetds_config() {
  auto& f = config_file();
  std::lock_guard lock(f.mutex);
  return prepare_locked(f);
}

std::string freetds_section(std::string_view name, std::string_view host, std::uint16_t port,
                            const SqlServerTls& tls, std::chrono::seconds connect_timeout,
                            std::string_view ca_file) {
  std::string s = "[" + std::string(name) + "]\n";
  s += "\thost = " + std::string(host) + "\n";
  s += "\tport = " + std::to_string(port) + "\n";
  s += "\ttds version = 7.4\n";
  s += "\tencryption = " + std::string(tls.encryption) + "\n";
  s += "\tconnect timeout = " + std::to_string(connect_timeout.count()) + "\n";
  if (tls.verify_chain) s += "\tca file = " + std::string(ca_file) + "\n";
  s += std::string("\tcheck certificate hostname = ") + (tls.verify_host ? "yes" : "no") + "\n";
  return s;
}

Result<FreetdsProfile> FreetdsProfile::add(const DbConnectSettings& s) {
  return add(s, sqlserver_tls(s));
}

Result<FreetdsProfile> FreetdsProfile::add(const DbConnectSettings& s, const SqlServerTls& tls) {
  if (!is_plain_host(s.host)) return fail(AppError::msg(tr("nome de host inválido: {}", s.host)));
  const std::string roots = system_root_certificates();
  auto& f = config_file();
  std::lock_guard lock(f.mutex);
  if (auto ready = prepare_locked(f); !ready) return fail(ready.error());
  std::string name = "pallwyn-" + std::to_string(::getpid()) + "-" + std::to_string(++f.next);
  f.sections[name] = freetds_section(name, s.host, s.port, tls, s.connect_timeout, roots);
  if (auto written = write_sections(f); !written) {
    f.sections.erase(name);
    return fail(written.error());
  }
  return FreetdsProfile(std::move(name));
}

FreetdsProfile::~FreetdsProfile() {
  if (name_.empty()) return;
  auto& f = config_file();
  std::lock_guard lock(f.mutex);
  f.sections.erase(name_);
  (void)write_sections(f);
}

}  // namespace pallwyn::db
