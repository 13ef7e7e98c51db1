#pragma once
// FreeRDP's device redirection channel, loaded with one correction of the server's PDU order.
//
// Some servers (xrdp 0.9) send "user logged on" before their capability request. FreeRDP 2.11
// checks that PDU against the server's capabilities, which it does not know yet, drops it, and
// then never announces file-system devices: shared folders would not appear. `LogonOrder` holds
// such an early "user logged on" back until the capability request has been passed on. The
// loader wraps FreeRDP's own channel entry so that every incoming chunk goes through it.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

typedef struct rdp_channels rdpChannels;
typedef struct rdp_settings rdpSettings;

namespace pallwyn::rdp {

// One chunk of incoming channel data as the channel manager hands it over.
struct ChannelChunk {
  std::vector<std::uint8_t> data;
  std::uint32_t total_length = 0;
  std::uint32_t flags = 0;  // CHANNEL_FLAG_FIRST / CHANNEL_FLAG_LAST
};

class LogonOrder {
 public:
  // The chunks to pass on, in order, for one chunk received.
  std::vector<ChannelChunk> receive(ChannelChunk chunk);

 private:
  std::optional<std::uint16_t> packet_;  // of the message whose chunks are arriving
  bool capabilities_seen_ = false;
  std::optional<ChannelChunk> held_;
};

// Loads FreeRDP's "rdpdr" static channel through the corrected entry. False when FreeRDP has
// no such channel or refuses to load it.
bool load_device_channel(rdpChannels* channels, rdpSettings* settings);

}  // namespace pallwyn::rdp
