#include "rdp/device_channel.hpp"

#include <freerdp/addin.h>
#include <freerdp/channels/channels.h>
#include <freerdp/channels/rdpdr.h>
#include <freerdp/client/channels.h>
#include <freerdp/svc.h>

#include <map>
#include <memory>
#include <mutex>

namespace pallwyn::rdp {

std::vector<ChannelChunk> LogonOrder::receive(ChannelChunk chunk) {
  if ((chunk.flags & CHANNEL_FLAG_FIRST) && chunk.data.size() >= 4 &&
      (chunk.data[0] | chunk.data[1] << 8) == RDPDR_CTYP_CORE)
    packet_ = static_cast<std::uint16_t>(chunk.data[2] | chunk.data[3] << 8);
  else if (chunk.flags & CHANNEL_FLAG_FIRST)
    packet_.reset();
  const bool last = chunk.flags & CHANNEL_FLAG_LAST;
  std::vector<ChannelChunk> out;
  if (last && packet_ == PAKID_CORE_USER_LOGGEDON && !capabilities_seen_ &&
      (chunk.flags & CHANNEL_FLAG_FIRST)) {
    held_ = std::move(chunk);
    return out;
  }
  out.push_back(std::move(chunk));
  if (last && packet_ == PAKID_CORE_SERVER_CAPABILITY) {
    capabilities_seen_ = true;
    if (held_) {
      out.push_back(std::move(*held_));
      held_.reset();
    }
  }
  return out;
}

namespace {

// The channel manager calls plain C functions; what they need per channel instance is found
// here, under the plugin's own user parameter (and its init handle before it opens).
struct Filtered {
  PCHANNEL_INIT_EVENT_EX_FN plugin_init_proc = nullptr;
  PCHANNEL_OPEN_EVENT_EX_FN plugin_proc = nullptr;
  LogonOrder order;
};

struct Registry {
  std::mutex mutex;
  PVIRTUALCHANNELENTRYEX real_entry = nullptr;
  PVIRTUALCHANNELINITEX real_init = nullptr;
  PVIRTUALCHANNELOPENEX real_open = nullptr;
  PVIRTUALCHANNELCLOSEEX real_close = nullptr;
  std::map<void*, void*> user_of_init;  // init handle → plugin's user parameter
  std::map<void*, std::shared_ptr<Filtered>> by_user;
};

Registry& registry() {
  static Registry r;
  return r;
}

VOID VCAPITYPE filtered_open_event(LPVOID user, DWORD open_handle, UINT event, LPVOID data,
                                   UINT32 length, UINT32 total, UINT32 flags) {
  // Open events come on the session thread, one at a time, so the order itself needs no lock.
  std::shared_ptr<Filtered> f;
  PCHANNEL_OPEN_EVENT_EX_FN proc = nullptr;
  {
    std::lock_guard lock(registry().mutex);
    auto it = registry().by_user.find(user);
    if (it != registry().by_user.end()) {
      f = it->second;
      proc = f->plugin_proc;
    }
  }
  if (!proc) return;
  if (event != CHANNEL_EVENT_DATA_RECEIVED || !data) {
    proc(user, open_handle, event, data, length, total, flags);
    return;
  }
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  for (auto& c : f->order.receive({std::vector<std::uint8_t>(bytes, bytes + length), total, flags}))
    proc(user, open_handle, event, c.data.data(), static_cast<UINT32>(c.data.size()),
         c.total_length, c.flags);
}

// The plugin's end (terminated) also ends what is kept for it.
VOID VCAPITYPE filtered_init_event(LPVOID user, LPVOID init_handle, UINT event, LPVOID data,
                                   UINT length) {
  PCHANNEL_INIT_EVENT_EX_FN proc = nullptr;
  {
    std::lock_guard lock(registry().mutex);
    auto it = registry().by_user.find(user);
    if (it != registry().by_user.end()) proc = it->second->plugin_init_proc;
  }
  if (proc) proc(user, init_handle, event, data, length);
  if (event != CHANNEL_EVENT_TERMINATED) return;
  std::lock_guard lock(registry().mutex);
  registry().by_user.erase(user);
  registry().user_of_init.erase(init_handle);
}

UINT VCAPITYPE filtered_init(LPVOID user, LPVOID client_context, LPVOID init_handle,
                             PCHANNEL_DEF channel, INT count, ULONG version,
                             PCHANNEL_INIT_EVENT_EX_FN init_proc) {
  PVIRTUALCHANNELINITEX real = nullptr;
  {
    std::lock_guard lock(registry().mutex);
    auto& r = registry();
    r.user_of_init[init_handle] = user;
    auto f = std::make_shared<Filtered>();
    f->plugin_init_proc = init_proc;
    r.by_user[user] = std::move(f);
    real = r.real_init;
  }
  return real(user, client_context, init_handle, channel, count, version, filtered_init_event);
}

UINT VCAPITYPE filtered_open(LPVOID init_handle, LPDWORD open_handle, PCHAR name,
                             PCHANNEL_OPEN_EVENT_EX_FN plugin_proc) {
  PVIRTUALCHANNELOPENEX real = nullptr;
  {
    std::lock_guard lock(registry().mutex);
    auto& r = registry();
    real = r.real_open;
    auto it = r.user_of_init.find(init_handle);
    auto f = it == r.user_of_init.end() ? r.by_user.end() : r.by_user.find(it->second);
    if (f == r.by_user.end()) return real(init_handle, open_handle, name, plugin_proc);
    f->second->plugin_proc = plugin_proc;
    f->second->order = LogonOrder{};
  }
  return real(init_handle, open_handle, name, filtered_open_event);
}

UINT VCAPITYPE filtered_close(LPVOID init_handle, DWORD open_handle) {
  PVIRTUALCHANNELCLOSEEX real = nullptr;
  {
    std::lock_guard lock(registry().mutex);
    auto& r = registry();
    real = r.real_close;
    auto it = r.user_of_init.find(init_handle);
    if (it != r.user_of_init.end()) {
      auto f = r.by_user.find(it->second);
      if (f != r.by_user.end()) f->second->plugin_proc = nullptr;
    }
  }
  return real(init_handle, open_handle);
}

BOOL VCAPITYPE filtered_entry(PCHANNEL_ENTRY_POINTS_EX points, PVOID init_handle) {
  auto* freerdp_points = reinterpret_cast<PCHANNEL_ENTRY_POINTS_FREERDP_EX>(points);
  if (!freerdp_points || freerdp_points->cbSize < sizeof(CHANNEL_ENTRY_POINTS_FREERDP_EX))
    return FALSE;
  // The plugin copies the entry points during this call, so a copy on the stack does.
  CHANNEL_ENTRY_POINTS_FREERDP_EX ours = *freerdp_points;
  PVIRTUALCHANNELENTRYEX real = nullptr;
  {
    std::lock_guard lock(registry().mutex);
    auto& r = registry();
    r.real_init = freerdp_points->pVirtualChannelInitEx;
    r.real_open = freerdp_points->pVirtualChannelOpenEx;
    r.real_close = freerdp_points->pVirtualChannelCloseEx;
    real = r.real_entry;
  }
  ours.pVirtualChannelInitEx = filtered_init;
  ours.pVirtualChannelOpenEx = filtered_open;
  ours.pVirtualChannelCloseEx = filtered_close;
  return real(reinterpret_cast<PCHANNEL_ENTRY_POINTS_EX>(&ours), init_handle);
}

}  // namespace

bool load_device_channel(rdpChannels* channels, rdpSettings* settings) {
  auto entry = reinterpret_cast<PVIRTUALCHANNELENTRYEX>(
      reinterpret_cast<void*>(freerdp_channels_load_static_addin_entry(
          "rdpdr", nullptr, nullptr,
          FREERDP_ADDIN_CHANNEL_STATIC | FREERDP_ADDIN_CHANNEL_ENTRYEX)));
  if (!entry) return false;
  {
    std::lock_guard lock(registry().mutex);
    registry().real_entry = entry;
  }
  return freerdp_channels_client_load_ex(channels, settings, filtered_entry, settings) == 0;
}

}  // namespace pallwyn::rdp
