#pragma once
// The jump host of a desktop session (RDP or VNC): its SSH connection, held for as long as the
// session runs, and the bridge the session's connect goes through. The session closes the
// connection at its end with `RdpJump::disconnect_in_background`.
#include <asio/awaitable.hpp>

#include "app/app.hpp"
#include "lib/error.hpp"
#include "rdpclient/session.hpp"
#include "records/connection.hpp"
#include "ssh/connection.hpp"

namespace pallwyn::rdpclient {

// A session's jump over an open connection: each `bridge.open` is one direct-tcpip channel
// handed over as a connected loopback socket.
RdpJump ssh_jump(const AppHandle& app, ssh::SshConnectionPtr connection);

// Connects the jump chain (`connect::open_jump_session`); its error unchanged. The opener the
// window's commands give `rdp_open` and `vnc_open`.
asio::awaitable<Result<RdpJump>> open_ssh_jump(AppHandle app, const records::Jump& jump);

}  // namespace pallwyn::rdpclient
