#pragma once
// What the SSH peer tests run on a connection they opened: one command, its output read to the
// end of the channel.
#include <cstdint>
#include <string>
#include <vector>

#include "lib/error.hpp"
#include "ssh/channel.hpp"
#include "ssh/connection.hpp"

namespace pallwyn::test {

// Runs a command on the connection and gives its output.
inline asio::awaitable<Result<std::string>> run_remote(ssh::SshConnectionPtr conn,
                                                       std::string command) {
  auto channel = co_await ssh::SshChannel::open_session(conn);
  if (!channel) co_return fail(channel.error());
  if (auto ok = co_await (*channel)->request_exec(command); !ok) co_return fail(ok.error());
  std::string out;
  std::vector<std::uint8_t> buf(4096);
  for (;;) {
    auto n = co_await (*channel)->read_some(buf);
    if (!n) co_return fail(n.error());
    if (*n == 0) break;
    out.append(reinterpret_cast<char*>(buf.data()), *n);
  }
  co_await (*channel)->close();
  co_return out;
}

}  // namespace pallwyn::test
