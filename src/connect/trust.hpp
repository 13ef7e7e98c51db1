#pragma once
// The application's answer to "is this the right server?" for SSH hops: a host certificate is
// judged by the registered host CAs, a plain key by the known hosts and, for a new or changed
// key, by the user through the "ssh://hostkey" prompt.
#include "app/app.hpp"
#include "ssh/trust.hpp"

namespace pallwyn::connect {

// Holds `app` for as long as a hop holds the trust.
ssh::HostTrustPtr make_host_trust(AppHandle app);

}  // namespace pallwyn::connect
