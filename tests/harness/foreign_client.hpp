#pragma once
// A connection to a loopback port from another process, as another local account would make
// one: for the listeners that serve only the program's own sockets.
#include <cstdint>
#include <string>
#include <string_view>

namespace pallwyn::test {

// Connects to 127.0.0.1:`port` from a child process, sends `greeting` and gives what its first
// read brings back: none when the connection is refused or closed. "child could not connect"
// when the connect itself fails. The child only makes system calls.
std::string reply_to_another_process(std::uint16_t port, std::string_view greeting);

}  // namespace pallwyn::test
