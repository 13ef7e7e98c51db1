#include "db/system_roots.hpp"

#include <openssl/x509.h>

#include <cstdlib>

namespace pallwyn::db {

std::string system_root_certificates() {
  if (const char* file = std::getenv(X509_get_default_cert_file_env()); file && *file) return file;
  return X509_get_default_cert_file();
}

}  // namespace pallwyn::db
