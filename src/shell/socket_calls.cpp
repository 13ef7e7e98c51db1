#include "shell/socket_calls.hpp"

#include <atomic>
#include <string>
#include <utility>

#include "i18n/translate.hpp"

namespace pallwyn::shell {
namespace {

// Answers exactly once over the call connection; a reply dropped unanswered rejects.
class SocketReply final : public EncodedReply {
 public:
  SocketReply(std::weak_ptr<ByteSocket> socket, std::uint64_t id)
      : socket_(std::move(socket)), id_(id) {}
  ~SocketReply() override { reject_unanswered(); }

 private:
  void deliver(std::string payload) override {
    const bool secret = this->secret();
    auto socket = socket_.lock();
    if (answered_.exchange(true) || !socket) {
      if (secret) wipe_string(payload);
      return;
    }
    std::string framed;
    if (secret) {
      // Grown in place, a secret's old buffer would be freed unwiped.
      framed = std::to_string(id_) + " ";
      framed.append(payload);
      wipe_string(payload);
    } else {
      // In place when the answer's buffer has room at its end (a large one is written so).
      payload.insert(0, std::to_string(id_) + " ");
      framed = std::move(payload);
    }
    BytesPtr bytes = answer_bytes(std::move(framed), secret);
    socket->push(bytes, websocket::Opcode::Text);
  }

  std::weak_ptr<ByteSocket> socket_;
  std::uint64_t id_;
  std::atomic<bool> answered_{false};
};

}  // namespace

void serve_socket_call(const std::shared_ptr<ByteSocket>& socket, std::unique_ptr<WipedBuffer> text,
                       const std::function<void(PageCall, ReplyPtr)>& deliver) {
  auto call = parse_page_call(std::string_view(text->text().data(), text->text().size()));
  text.reset();
  // The parse's frames below us on the stack held pieces of the message.
  scrub_stack();
  if (!call) {
    auto reply = std::make_shared<SocketReply>(socket, 0);
    reply->reject(error_text(call.error()));
    return;
  }
  auto reply = std::make_shared<SocketReply>(socket, call->id);
  deliver(std::move(*call), std::move(reply));
}

}  // namespace pallwyn::shell
