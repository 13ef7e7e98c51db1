#pragma once
// The model every terminal kind shares: the registry entry, its input queue, and the messages
// that go back to the page on the terminal's channel.
#include <asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "app/app.hpp"
#include "app/channel.hpp"
#include "json/json.hpp"
#include "runtime/unbounded_queue.hpp"
#include "terminal/output_credit.hpp"

namespace pallwyn {

struct TerminalInput {
  // Typed input, remote password prompts included: overwritten when dropped, after the
  // terminal has written it.
  struct Data {
    std::vector<std::uint8_t> bytes;

    Data() = default;
    Data(std::vector<std::uint8_t> b) : bytes(std::move(b)) {}  // NOLINT: braces build it
    Data(const Data&) = default;
    Data(Data&&) noexcept = default;
    Data& operator=(const Data&) = default;
    Data& operator=(Data&&) noexcept;
    ~Data();
  };
  struct Resize {
    std::uint32_t cols = 0;
    std::uint32_t rows = 0;
  };
  struct Close {};
  std::variant<Data, Resize, Close> value;
};

namespace terminal {

namespace detail {
struct InputQueue {
  runtime::UnboundedQueue<TerminalInput> queue;
  std::function<void()> on_push;  // wakes a runner that waits on something else as well
};
// Shared by every copy of one queue's sender; the last one gone ends the queue.
struct SenderShare {
  SenderShare() = default;
  SenderShare(const SenderShare&) = delete;
  SenderShare& operator=(const SenderShare&) = delete;
  ~SenderShare();
  std::shared_ptr<InputQueue> q;
};
}  // namespace detail

// Sending side of a session's input queue. Copies share one count: when the last copy is
// dropped the receiver sees the queue end.
class InputSender {
 public:
  InputSender() = default;
  // False, dropping the item, when the receiver is gone. Never blocks.
  bool send(TerminalInput item) const;
  explicit operator bool() const { return share_ != nullptr; }

 private:
  friend struct QueueMaker;
  explicit InputSender(std::shared_ptr<detail::SenderShare> s) : share_(std::move(s)) {}
  std::shared_ptr<detail::SenderShare> share_;
};

// Receiving side, owned by the session's runner. Dropping (or close()) refuses later sends.
class InputReceiver {
 public:
  InputReceiver() = default;
  InputReceiver(InputReceiver&&) noexcept = default;
  InputReceiver& operator=(InputReceiver&& o) noexcept;
  ~InputReceiver();

  // None once the queue has ended (no sender left, or closed here) and is drained.
  asio::awaitable<std::optional<TerminalInput>> recv();
  std::optional<TerminalInput> recv_blocking();
  std::optional<TerminalInput> try_recv();
  // True once no more items will come (after try_recv has drained what is left).
  bool ended() const;
  void close();

 private:
  friend struct QueueMaker;
  explicit InputReceiver(std::shared_ptr<detail::InputQueue> q) : q_(std::move(q)) {}
  std::shared_ptr<detail::InputQueue> q_;
};

// `on_push` runs after every accepted send and when the queue ends (any thread).
std::pair<InputSender, InputReceiver> make_input_queue(std::function<void()> on_push = {});

// The send of the queue; false when the receiving side is gone.
bool queue_terminal_input(const InputSender& sender, TerminalInput item);

}  // namespace terminal

// One open terminal in AppState::terminals.
struct TerminalSession {
  terminal::InputSender input;
  // The output window of a page that acknowledges what it has parsed; none for a JSON channel.
  std::shared_ptr<terminal::OutputCredit> credit;
};

namespace terminal {

// Inserts under the id. An entry already there is replaced and told to close: dropping its
// sender alone would leave a session whose runner holds another sender running unreachable.
void register_terminal(AppState& state, const std::string& session_id,
                       std::shared_ptr<TerminalSession> session);
// Removes the entry under the id and drops it outside the lock.
void unregister_terminal(AppState& state, const std::string& session_id);
// Removes the entry only while it is still `own`: a session that ends never takes out a later
// one registered under the same id.
void unregister_terminal(AppState& state, const std::string& session_id,
                         const std::weak_ptr<TerminalSession>& own);

// Tells every registered terminal to close (those of a page that is gone).
void close_all_terminals(AppState& state);

// Looks the id up and queues the item under the registry lock. False when there is no such
// session or its runner no longer reads input.
bool send_terminal_input(AppState& state, std::string_view session_id, TerminalInput item);
// Hands the page's running total of parsed output to the session's window; a session that has
// ended meanwhile is no error.
void acknowledge_terminal_output(AppState& state, std::string_view session_id, std::uint64_t total);

struct DataEvent {
  std::span<const std::uint8_t> bytes;
};
struct ClosedEvent {
  std::optional<std::string> reason;
  std::optional<std::uint32_t> code;
};
using TerminalEvent = std::variant<DataEvent, ClosedEvent>;

// {"type":"data","data":<base64>} or {"type":"closed","reason":…,"code":…}, keys in that order.
Json terminal_event_json(const TerminalEvent& event);
// Hands the message to the channel; a page that went away is not the runner's concern.
void send_terminal_event(const ChannelPtr& channel, const TerminalEvent& event);
void send_terminal_data(const ChannelPtr& channel, std::span<const std::uint8_t> bytes);
void send_terminal_closed(const ChannelPtr& channel, std::optional<std::string> reason,
                          std::optional<std::uint32_t> code);

// Terminal messages on a byte channel, for a page that reads the output as bytes: each
// message is one tag byte and its body. kByteData: the terminal's bytes as they came;
// kByteClosed: the text of terminal_event_json's "closed" message (UTF-8 JSON). One channel
// carries both, so "closed" still comes after the last output.
inline constexpr std::uint8_t kByteData = 0;
inline constexpr std::uint8_t kByteClosed = 1;
// Wraps the page's byte channel; the senders above then write tagged messages to it, and
// every output byte counts against the channel's OutputCredit.
ChannelPtr terminal_byte_channel(ChannelPtr page_channel);
// The output window of a terminal_byte_channel; none for any other channel.
std::shared_ptr<OutputCredit> output_credit(const ChannelPtr& channel);

}  // namespace terminal
}  // namespace pallwyn
