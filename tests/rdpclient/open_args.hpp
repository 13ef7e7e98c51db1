#pragma once
// The open arguments of the RDP peer tests: the harness's xrdp on loopback at `port`, as the
// test user, at 1024×768 with no sound and a password that the server does not check.
#include <cstdint>
#include <string>

#include "rdpclient/session.hpp"

namespace pallwyn::test {

inline rdpclient::RdpOpenArgs loopback_rdp_args(std::string session_id, std::uint16_t port) {
  rdpclient::RdpOpenArgs args;
  args.session_id = std::move(session_id);
  args.connection_id = "conn-rdp";
  args.rdp.host = "127.0.0.1";
  args.rdp.port = port;
  args.rdp.username = "tester";
  args.rdp.sound = false;
  args.width = 1024;
  args.height = 768;
  args.secret = records::Secret{};
  args.secret->password = "unused";
  return args;
}

}  // namespace pallwyn::test
