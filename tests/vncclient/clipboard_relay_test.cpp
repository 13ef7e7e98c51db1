// What the VNC clipboard relay sends for a sequence of local clipboard reads.
#include "vncclient/clipboard_relay.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace pallwyn::vncclient {
namespace {

TEST(VncClipboardWatch, SendsEachNewLocalTextButNotTheServersOwn) {
  using Text = std::optional<std::string>;
  struct Read {
    Text local;
    Text from_server;
    Text sent;
  };
  const std::vector<Read> reads = {
      {std::nullopt, std::nullopt, std::nullopt},  // nothing to read
      {"", std::nullopt, std::nullopt},            // empty text
      {"copied before", std::nullopt, "copied before"},
      {"copied before", std::nullopt, std::nullopt},         // unchanged
      {"from the server", "from the server", std::nullopt},  // the tab wrote the server's text
      {"from the server", "from the server", std::nullopt},
      {"copied here", "from the server", "copied here"},
      {"copied before", "from the server", "copied before"},  // a change back is a change
      {std::nullopt, "from the server", std::nullopt},        // unreadable: nothing, and no change
      {"copied before", "from the server", std::nullopt},
  };
  LocalClipboardWatch watch;
  for (std::size_t i = 0; i < reads.size(); ++i)
    EXPECT_EQ(watch.next(reads[i].local, reads[i].from_server), reads[i].sent) << "read " << i;
}

}  // namespace
}  // namespace pallwyn::vncclient
