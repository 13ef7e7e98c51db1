#include "terminal/session.hpp"

#include <atomic>

#include "app/state.hpp"
#include "lib/heap_trim.hpp"
#include "lib/wiping.hpp"
#include "text/base64.hpp"
#include "text/text.hpp"

namespace pallwyn {

TerminalInput::Data& TerminalInput::Data::operator=(Data&& o) noexcept {
  if (this != &o) {
    wipe_bytes(bytes.data(), bytes.capacity());
    bytes = std::move(o.bytes);
  }
  return *this;
}

TerminalInput::Data::~Data() { wipe_bytes(bytes.data(), bytes.capacity()); }

}  // namespace pallwyn

namespace pallwyn::terminal {
namespace detail {

SenderShare::~SenderShare() {
  if (!q) return;
  q->queue.close();
  if (q->on_push) q->on_push();
}

}  // namespace detail

struct QueueMaker {
  static std::pair<InputSender, InputReceiver> make(std::function<void()> on_push) {
    auto q = std::make_shared<detail::InputQueue>();
    q->on_push = std::move(on_push);
    auto share = std::make_shared<detail::SenderShare>();
    share->q = q;
    return {InputSender(std::move(share)), InputReceiver(std::move(q))};
  }
};

std::pair<InputSender, InputReceiver> make_input_queue(std::function<void()> on_push) {
  return QueueMaker::make(std::move(on_push));
}

bool InputSender::send(TerminalInput item) const {
  if (!share_) return false;
  auto& q = *share_->q;
  if (!q.queue.push(std::move(item))) return false;
  if (q.on_push) q.on_push();
  return true;
}

bool queue_terminal_input(const InputSender& sender, TerminalInput item) {
  return sender.send(std::move(item));
}

InputReceiver& InputReceiver::operator=(InputReceiver&& o) noexcept {
  if (this != &o) {
    close();
    q_ = std::move(o.q_);
  }
  return *this;
}

InputReceiver::~InputReceiver() { close(); }

bool InputReceiver::ended() const { return !q_ || q_->queue.closed(); }

void InputReceiver::close() {
  if (q_) q_->queue.close();
}

asio::awaitable<std::optional<TerminalInput>> InputReceiver::recv() {
  if (!q_) co_return std::nullopt;
  co_return co_await q_->queue.pop();
}

std::optional<TerminalInput> InputReceiver::recv_blocking() {
  if (!q_) return std::nullopt;
  return q_->queue.pop_blocking();
}

std::optional<TerminalInput> InputReceiver::try_recv() {
  if (!q_) return std::nullopt;
  return q_->queue.try_pop();
}

void register_terminal(AppState& state, const std::string& session_id,
                       std::shared_ptr<TerminalSession> session) {
  const auto replaced =
      state.terminals.insert_or_replace(session_id, std::move(session)).value_or(nullptr);
  if (replaced) (void)replaced->input.send(TerminalInput{TerminalInput::Close{}});
}

void unregister_terminal(AppState& state, const std::string& session_id) {
  state.terminals.take(session_id);
}

void unregister_terminal(AppState& state, const std::string& session_id,
                         const std::weak_ptr<TerminalSession>& own) {
  if (const auto mine = own.lock()) state.terminals.take_if(session_id, mine);
}

void close_all_terminals(AppState& state) {
  for (const auto& [id, session] : state.terminals.snapshot())
    if (session) (void)session->input.send(TerminalInput{TerminalInput::Close{}});
}

bool send_terminal_input(AppState& state, std::string_view session_id, TerminalInput item) {
  const auto session = state.terminals.find(std::string(session_id)).value_or(nullptr);
  if (!session) return false;
  return queue_terminal_input(session->input, std::move(item));
}

void acknowledge_terminal_output(AppState& state, std::string_view session_id,
                                 std::uint64_t total) {
  const auto session = state.terminals.find(std::string(session_id)).value_or(nullptr);
  if (session && session->credit) session->credit->acknowledged(total);
}

Json terminal_event_json(const TerminalEvent& event) {
  Json j = Json::object();
  if (const auto* d = std::get_if<DataEvent>(&event)) {
    j["type"] = "data";
    j["data"] = base64_encode(d->bytes);
  } else {
    const auto& c = std::get<ClosedEvent>(event);
    j["type"] = "closed";
    // Error texts can carry bytes from outside (device names, server messages).
    j["reason"] = c.reason ? Json(utf8_lossy(*c.reason)) : Json(nullptr);
    j["code"] = c.code ? Json(*c.code) : Json(nullptr);
  }
  return j;
}

namespace {

class TerminalByteChannel final : public Channel {
 public:
  explicit TerminalByteChannel(ChannelPtr inner) : inner_(std::move(inner)) {}
  // Anything sent as JSON is a "closed" message (the only other one a terminal sends).
  void send(Json message) override {
    const auto text = message.dump(-1, ' ', false, Json::error_handler_t::replace);
    std::vector<std::uint8_t> framed;
    framed.reserve(text.size() + 1);
    framed.push_back(kByteClosed);
    framed.insert(framed.end(), text.begin(), text.end());
    inner_->send_bytes_owned(std::move(framed));
  }
  void send_bytes(std::span<const std::uint8_t> bytes) override {
    std::vector<std::uint8_t> framed;
    framed.reserve(bytes.size() + 1);
    framed.push_back(kByteData);
    framed.insert(framed.end(), bytes.begin(), bytes.end());
    inner_->send_bytes_owned(std::move(framed));
    credit_->sent(bytes.size());
    // The buffers a long output went through are freed into the arenas of the threads that
    // read it; without a trim the process keeps them after the output is over.
    if (since_trim_.fetch_add(bytes.size()) + bytes.size() >= kTrimAfterBytes) {
      since_trim_ = 0;
      trim_heap_soon();
    }
  }
  std::uint64_t id() const override { return inner_->id(); }
  const std::shared_ptr<OutputCredit>& credit() const { return credit_; }

 private:
  ChannelPtr inner_;
  std::shared_ptr<OutputCredit> credit_ = std::make_shared<OutputCredit>();
  std::atomic<std::size_t> since_trim_{0};
};

}  // namespace

ChannelPtr terminal_byte_channel(ChannelPtr page_channel) {
  if (!page_channel) return nullptr;
  return std::make_shared<TerminalByteChannel>(std::move(page_channel));
}

std::shared_ptr<OutputCredit> output_credit(const ChannelPtr& channel) {
  auto* bytes = dynamic_cast<TerminalByteChannel*>(channel.get());
  return bytes ? bytes->credit() : nullptr;
}

void send_terminal_event(const ChannelPtr& channel, const TerminalEvent& event) {
  if (!channel) return;
  if (auto* bytes = dynamic_cast<TerminalByteChannel*>(channel.get())) {
    // Output goes as it is: no base64, no JSON, no script.
    if (const auto* d = std::get_if<DataEvent>(&event)) return bytes->send_bytes(d->bytes);
  }
  channel->send(terminal_event_json(event));
}

void send_terminal_data(const ChannelPtr& channel, std::span<const std::uint8_t> bytes) {
  send_terminal_event(channel, DataEvent{bytes});
}

void send_terminal_closed(const ChannelPtr& channel, std::optional<std::string> reason,
                          std::optional<std::uint32_t> code) {
  send_terminal_event(channel, ClosedEvent{std::move(reason), code});
}

}  // namespace pallwyn::terminal
