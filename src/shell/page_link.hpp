#pragma once
// Traffic from the back end to the main view: JSON channel messages, byte channels and events.
// Everything sent during one GUI-loop turn reaches the page in one script evaluation, in send
// order. A page load starts a new generation; what was meant for an older page is dropped.
#include <webkit2/webkit2.h>

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/channel.hpp"
#include "json/json.hpp"
#include "shell/byte_socket.hpp"
#include "shell/gobject.hpp"

namespace pallwyn::shell {

// The id a command sees for a page channel: the page generation in the high 32 bits, the
// page's own channel number in the low 32 bits.
inline std::uint64_t channel_key(std::uint32_t generation, std::uint32_t page_id) {
  return (std::uint64_t{generation} << 32) | page_id;
}

// Rewrites every {"__channel": n} in a call's arguments to {"__channel": channel_key(gen, n)},
// so a command's channel stays bound to the page that made the call.
void tag_channel_refs(Json& value, std::uint32_t generation);

// A page channel lives while either side holds it: the back end's `Channel` objects for it
// (`channel`), and the page until it closes the channel's connection. When the back end lets go,
// the connection gets what is queued and is closed; when the page closes it, what the back end
// sends later is dropped. Once both have let go, nothing of the channel is left here.
class PageLink : public std::enable_shared_from_this<PageLink> {
 public:
  struct Counts {
    std::size_t channels = 0;     // of the current page that either side still holds
    std::size_t connections = 0;  // of those, with the page's connection open
    std::size_t held = 0;         // of those, still held by a back-end Channel
    std::size_t waiting = 0;      // of those, let go of with messages for a connection to come
  };

  // GUI thread: the view the traffic goes to, or none when it is gone.
  void attach(WebKitWebView* view);
  void detach();
  // GUI thread: a new document committed in the view.
  void new_page();
  std::uint32_t generation() const;

  // Any thread.
  ChannelPtr channel(std::uint64_t key);
  // A Channel object that `channel` made for `key` is gone.
  void release(std::uint64_t key);
  Counts counts() const;
  void emit(std::string_view event, Json payload);
  void send_message(std::uint64_t key, Json message);
  void send_bytes(std::uint64_t key, std::span<const std::uint8_t> bytes);
  void send_bytes_owned(std::uint64_t key, std::vector<std::uint8_t> bytes);

  // Any thread: the page's connection for one byte channel of page `generation`. It gets the
  // messages waiting, then every later one until it closes; a connection of an older page is
  // closed at once.
  void attach_socket(std::uint32_t generation, std::uint32_t page_id,
                     std::shared_ptr<ByteSocket> socket);

 private:
  struct Op {
    enum class Kind { Message, BytesWaiting, Event } kind;
    std::uint32_t page_id = 0;
    std::string event;
    Json value;
  };
  struct ByteQueue {
    std::vector<BytesPtr> messages;  // while no connection is open
    std::size_t bytes = 0;           // in `messages`, at most ByteSocket::kMaxQueuedBytes
    bool signalled = false;          // the page was told to open one
    std::shared_ptr<ByteSocket> socket;
    std::size_t holders = 0;  // the back end's Channel objects for it
    bool page_left = false;   // the page closed its connection: it no longer listens
  };

  bool current_locked(std::uint64_t key) const;
  // The connection `socket` of channel `page_id` of page `generation` ended.
  void socket_ended(std::uint32_t generation, std::uint32_t page_id, const ByteSocket* socket,
                    bool page_left);
  // Hands `socket` to the entry, watching for its end.
  void hold_socket_locked(std::uint32_t page_id, std::shared_ptr<ByteSocket> socket);
  // The entry's connection ended; the entry goes once nothing holds it.
  void connection_ended_locked(std::unordered_map<std::uint32_t, ByteQueue>::iterator it,
                               bool page_left);
  void finish_sockets_locked();
  void queue_bytes(std::uint64_t key, BytesPtr message);
  void push_locked(Op op);
  void flush();  // GUI thread
  static gboolean flush_source(gpointer data);

  mutable std::mutex mutex_;
  WebKitWebView* view_ = nullptr;  // borrowed; the shell detaches before the view goes
  std::uint32_t generation_ = 0;
  std::vector<Op> pending_;
  bool flush_scheduled_ = false;
  std::unordered_map<std::uint32_t, ByteQueue> bytes_;
};

}  // namespace pallwyn::shell
