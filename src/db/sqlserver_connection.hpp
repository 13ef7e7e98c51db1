#pragma once
// The SQL Server driver connection, on FreeTDS's DB-Library.
#include "db/connection.hpp"

namespace pallwyn::db {

Result<ConnectionPtr> open_sqlserver(const DbConnectSettings& s);

// A login failure with the certificate hint when the text speaks of a certificate, TLS is on
// and the certificate is checked.
std::string sqlserver_login_error_text(std::string text, const DbConnectSettings& s);

}  // namespace pallwyn::db
