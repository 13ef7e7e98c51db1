#pragma once
// FreeTDS reads encryption, certificate checks and time limits only from its configuration
// file. This process keeps its own private file (FREETDSCONF) with one generated section per
// SQL Server connect in flight; DB-Library is then opened with that section's name.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "db/settings.hpp"
#include "lib/error.hpp"

namespace pallwyn::db {

// Points FreeTDS at this process's private configuration file. Call before other threads
// start (it sets an environment variable); later calls do nothing.
VoidResult prepare_freetds_config();

// The section text of one connect, as written to the file.
std::string freetds_section(std::string_view name, std::string_view host, std::uint16_t port,
                            const SqlServerTls& tls, std::chrono::seconds connect_timeout,
                            std::string_view ca_file);

// One section of the file, removed again when dropped.
class FreetdsProfile {
 public:
  static Result<FreetdsProfile> add(const DbConnectSettings& s);
  // With the encryption asked for given, not the one the settings give.
  static Result<FreetdsProfile> add(const DbConnectSettings& s, const SqlServerTls& tls);
  FreetdsProfile(FreetdsProfile&& o) noexcept : name_(std::move(o.name_)) { o.name_.clear(); }
  FreetdsProfile& operator=(FreetdsProfile&&) = delete;
  FreetdsProfile(const FreetdsProfile&) = delete;
  ~FreetdsProfile();
  const std::string& name() const { return name_; }

 private:
  explicit FreetdsProfile(std::string name) : name_(std::move(name)) {}
  std::string name_;
};

}  // namespace pallwyn::db
