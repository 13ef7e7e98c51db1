#pragma once
// The application's answer to "is this the right server?" for SSH hops: a host certificate is
// judged by the registered host CAs, a plain key by the known hosts and, for a new or changed
// key, by the user through the "ssh://hostkey" prompt.
#include "app/app.hpp"
#include "ftp/connection.hpp"
#include "ssh/trust.hpp"

namespace pallwyn::connect {

// Holds `app` for as long as a hop holds the trust.
ssh::HostTrustPtr make_host_trust(AppHandle app);

// The same for the certificate of an FTPS control connection: trusted when "known_hosts.json"
// holds its fingerprint under "ftps:[host]:port", else when the user accepts it. Holds `app`
// weakly (the session holding the trust lives in the application's state); once the
// application is gone every certificate is refused.
ftp::FtpTrust make_ftp_trust(const AppHandle& app);

}  // namespace pallwyn::connect
