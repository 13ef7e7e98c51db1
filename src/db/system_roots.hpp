#pragma once
// The system's trusted root certificates as one file, for clients that validate a server
// certificate but have no store of their own (SSL_CERT_FILE overrides it, as in OpenSSL).
#include <string>

namespace pallwyn::db {

std::string system_root_certificates();

}  // namespace pallwyn::db
