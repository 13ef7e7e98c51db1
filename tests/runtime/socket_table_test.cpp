// The kernel's socket tables: rows read as the kernel prints them, and whose listener takes a
// connection to a loopback port.
#include "runtime/socket_table.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <asio/io_context.hpp>
#include <string>

namespace pallwyn::runtime {
namespace {

using asio::ip::tcp;

std::string row(std::string_view local, std::string_view state, uid_t uid) {
  return "   3: " + std::string(local) + " 00000000:0000 " + std::string(state) +
         " 00000000:00000000 00:00000000 00000000 " + std::to_string(uid) + "        0 4242 1 0";
}

TEST(SocketTable, RowsAsTheKernelPrintsThem) {
  const auto v4 = parse_tcp_socket_row(row("0100007F:1F90", "0A", 1000));
  ASSERT_TRUE(v4);
  EXPECT_EQ(v4->local, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 8080));
  EXPECT_EQ(v4->state, kTcpListen);
  EXPECT_EQ(v4->uid, 1000u);
  EXPECT_EQ(v4->inode, 4242u);
  const auto mapped = parse_tcp_socket_row(row("0000000000000000FFFF00000100007F:0050", "0A", 0));
  ASSERT_TRUE(mapped);
  EXPECT_EQ(mapped->local, tcp::endpoint(asio::ip::make_address("::ffff:127.0.0.1"), 80));
  for (const std::string& bad :
       {std::string("  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt"
                    "   uid  timeout inode"),
        row("0100007F", "0A", 1), row("0100007G:0050", "0A", 1), row("0100007F:10000", "0A", 1),
        std::string("   3: 0100007F:0050 00000000:0000 0A")}) {
    EXPECT_FALSE(parse_tcp_socket_row(bad)) << bad;
  }
}

TEST(SocketTable, ALoopbackPortIsOursOnlyWhenEveryListenerThereIs) {
  const uid_t me = ::geteuid();
  const uid_t other = me + 1;
  const auto rows = [](std::initializer_list<std::string> lines) {
    std::vector<TcpSocketRow> out;
    for (const auto& l : lines) out.push_back(*parse_tcp_socket_row(l));
    return out;
  };
  struct Case {
    const char* what;
    std::vector<TcpSocketRow> table;
    bool ours;
  } cases[] = {
      {"ours on 127.0.0.1", rows({row("0100007F:1F90", "0A", me)}), true},
      {"nobody listens", rows({row("0100007F:1F91", "0A", me)}), false},
      {"a connection, not a listener", rows({row("0100007F:1F90", "01", me)}), false},
      {"another account's", rows({row("0100007F:1F90", "0A", other)}), false},
      {"another account on every address", rows({row("00000000:1F90", "0A", other)}), false},
      {"another account on ::",
       rows({row("0100007F:1F90", "0A", me), row(std::string(32, '0') + ":1F90", "0A", other)}),
       false},
      {"another account on another loopback address",
       rows({row("0100007F:1F90", "0A", me), row("0200007F:1F90", "0A", other)}), true},
  };
  for (const auto& c : cases) EXPECT_EQ(loopback_listener_is_ours(8080, c.table), c.ours) << c.what;
}

TEST(SocketTable, ThisProcesssListenerIsFoundInTheKernelsTable) {
  asio::io_context io;
  tcp::acceptor listener(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  const auto port = listener.local_endpoint().port();
  EXPECT_TRUE(loopback_listener_is_ours(port));
  listener.close();
  EXPECT_FALSE(loopback_listener_is_ours(port));
}

}  // namespace
}  // namespace pallwyn::runtime
