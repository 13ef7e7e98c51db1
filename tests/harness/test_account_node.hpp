#pragma once
// A connection record for the test account of a test sshd on loopback, signing in by password.
#include <cstdint>
#include <string>

#include "harness/sshd_harness.hpp"
#include "records/connection.hpp"

namespace pallwyn::test {

inline records::ConnectionNode test_account_node(
    std::string id, std::uint16_t port, records::Protocol protocol = records::Protocol::Ssh) {
  records::ConnectionNode n;
  n.id = std::move(id);
  n.protocol = protocol;
  records::SshConfig config;
  config.host = "127.0.0.1";
  config.port = port;
  config.username = ssh_test_account().user;
  config.auth = {records::SshAuth::Password{}};
  config.connect_timeout_secs = 10;
  n.ssh = config;
  return n;
}

inline records::Secret test_account_secret() {
  records::Secret s;
  s.password = ssh_test_account().password;
  return s;
}

}  // namespace pallwyn::test
