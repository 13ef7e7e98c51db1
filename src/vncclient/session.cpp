#include "vncclient/session.hpp"

#include <sys/socket.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/ip/tcp.hpp>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>

#include "app/state.hpp"
#include "connect/route.hpp"
#include "i18n/translate.hpp"
#include "lib/heap_trim.hpp"
#include "runtime/runtime.hpp"
#include "text/unicode.hpp"
#include "vault/connection_secrets.hpp"

namespace pallwyn::vncclient {

namespace ev = desktop::event;
using InputQueue = runtime::UnboundedQueue<vnc::VncInput>;

namespace {

class DesktopSink final : public vnc::VncSink {
 public:
  DesktopSink(desktop::DesktopSender events, std::shared_ptr<InputQueue> input,
              std::shared_ptr<desktop::Surface> surface,
              std::shared_ptr<ServerClipboardText> from_server)
      : events_(std::move(events)),
        input_(std::move(input)),
        surface_(std::move(surface)),
        from_server_(std::move(from_server)) {}

  void on_desktop_size(std::uint16_t width, std::uint16_t height, bool first) override {
    if (first) {
      desktop::send_desktop_event(events_, ev::Connected{width, height});
    } else {
      desktop::send_desktop_event(events_, ev::Resized{width, height});
    }
  }
  std::uint64_t on_painted(vnc::Rect r) override {
    return surface_->painted({r.x, r.y, r.width, r.height});
  }
  void on_update_done() override { surface_->update_done(); }
  bool ready_for_update() override { return surface_->ready_for_update(); }
  void on_cursor(std::uint16_t width, std::uint16_t height, std::uint16_t hotspot_x,
                 std::uint16_t hotspot_y, std::span<const std::uint8_t> rgba) override {
    desktop::send_pointer_image(events_, width, height, hotspot_x, hotspot_y, rgba);
  }
  void on_pointer_hidden() override { desktop::send_desktop_event(events_, ev::PointerHidden{}); }
  void on_clipboard(std::string_view utf8) override {
    if (from_server_) from_server_->heard(utf8);
    desktop::send_desktop_event(events_, ev::ClipboardText{std::string(utf8)});
  }
  // The channel has no bell event; the tab has nothing to ring.
  void on_bell() override {}
  void on_closed(std::optional<std::string> reason, bool error) override {
    // Input from now on is refused rather than left to a session that no longer reads.
    input_->close();
    desktop::send_desktop_event(events_, ev::Closed{std::move(reason), error});
    events_ = {};  // the forwarder sees its queue end after "closed"
  }

 private:
  desktop::DesktopSender events_;
  std::shared_ptr<InputQueue> input_;
  std::shared_ptr<desktop::Surface> surface_;
  std::shared_ptr<ServerClipboardText> from_server_;
};

asio::awaitable<void> run_session(vnc::VncClient client, std::shared_ptr<InputQueue> input,
                                  std::shared_ptr<vnc::VncSink> sink,
                                  vnc::VncSessionOptions options,
                                  std::optional<connect::JumpRoute> jump) {
  co_await vnc::run_vnc_session(std::move(client), std::move(input), std::move(sink),
                                std::move(options));
  if (jump && jump->disconnect_in_background) jump->disconnect_in_background();
}

// The connected stream as an asio socket of the right family.
Result<asio::ip::tcp::socket> adopt_stream(const asio::any_io_executor& executor, UniqueFd fd) {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&ss), &len) != 0) {
    return fail(AppError::msg(tr("VNC: {}", std::strerror(errno))));
  }
  asio::ip::tcp::socket socket(executor);
  std::error_code ec;
  socket.assign(ss.ss_family == AF_INET6 ? asio::ip::tcp::v6() : asio::ip::tcp::v4(), fd.get(), ec);
  if (ec) return fail(AppError::msg(tr("VNC: {}", ec.message())));
  (void)fd.release();  // the socket owns it now
  return socket;
}

}  // namespace

std::shared_ptr<vnc::VncSink> make_desktop_sink(desktop::DesktopSender events,
                                                std::shared_ptr<InputQueue> input,
                                                std::shared_ptr<desktop::Surface> surface,
                                                std::shared_ptr<ServerClipboardText> from_server) {
  return std::make_shared<DesktopSink>(std::move(events), std::move(input), std::move(surface),
                                       std::move(from_server));
}

std::shared_ptr<desktop::Surface> desktop_surface(desktop::DesktopSender events,
                                                  std::shared_ptr<InputQueue> input) {
  // Weak: the queue and the input live as long as the session, not as long as the picture.
  std::weak_ptr<InputQueue> woken = input;
  return std::make_shared<desktop::Surface>(
      [events = std::move(events)](desktop::DesktopMessage m) { (void)events.send(std::move(m)); },
      [woken] {
        if (auto in = woken.lock()) (void)in->push(vnc::VncAckInput{0});
      });
}

asio::awaitable<void> forward_vnc_events(std::weak_ptr<AppContext> app, std::string session_id,
                                         desktop::DesktopReceiver events, ChannelPtr on_event,
                                         std::weak_ptr<VncSession> own) {
  std::shared_ptr<desktop::Surface> surface;
  std::shared_ptr<InputQueue> input;
  if (auto entry = own.lock()) {
    surface = entry->surface;
    input = entry->input;
  }
  for (;;) {
    auto message = co_await events.recv();
    if (!message) break;
    // Only the event of type "closed" ends the forwarding, whatever a clipboard text says.
    // The session paints the surface itself, which sends on here what the page is to draw.
    const auto peek = desktop::peek_event(*message);
    const bool closing = peek && peek->type == "closed";
    if (closing && surface) {
      // "closed" is the queue's last message: the picture the page takes back from now on
      // goes to the tab itself.
      surface->set_to_page([on_event](desktop::DesktopMessage m) {
        if (on_event) on_event->send_bytes_owned(std::move(m));
      });
    }
    if (on_event) on_event->send_bytes_owned(std::move(*message));  // a tab that is gone drops it
    if (closing) {
      if (auto alive = app.lock()) desktop::remove_vnc_session(*alive->state, session_id, own);
      break;
    }
  }
  // The tab's picture and whatever the queue held are gone with the entry: the heap gives
  // them back.
  surface.reset();
  input.reset();
  trim_heap_soon();
}

asio::awaitable<VoidResult> vnc_open(AppHandle app, VncOpenArgs args, ChannelPtr on_event,
                                     VncOpenHooks hooks) {
  AppState& state = *app->state;
  const std::string host(trim_white_space(args.vnc.host));
  if (host.empty()) co_return fail(AppError::msg(tr("informe o host")));
  const std::uint16_t port = args.vnc.port;

  vnc::VncSettings settings;
  settings.shared = args.vnc.shared;
  if (!args.vnc.no_password) {
    vault::Secret secret =
        co_await vault::resolve_connection_secret(app, args.connection_id, std::move(args.secret));
    settings.password = std::move(secret.password);
  }

  std::optional<connect::JumpRoute> jump;
  if (args.jump) {
    if (!hooks.open_jump)
      co_return fail(AppError::msg(tr("o VNC através de jump host ainda não está disponível")));
    auto opened = co_await hooks.open_jump(app, *args.jump);
    if (!opened) co_return fail(std::move(opened.error()));
    jump = std::move(*opened);
  }
  // From here on a failure closes the jump host's connection without waiting for it.
  const auto failed = [&jump](AppError error) {
    if (jump && jump->disconnect_in_background) jump->disconnect_in_background();
    return fail(std::move(error));
  };

  const connect::JumpRoute* route = jump ? &*jump : nullptr;
  auto stream = co_await app->runtime->run_blocking([&host, port, route] {
    return connect::connect_route(host, port, vnc::kVncLoginTimeout, route);
  });
  if (!stream) co_return failed(std::move(stream.error()));
  auto socket = adopt_stream(app->runtime->executor(), std::move(stream->fd));
  if (!socket) co_return failed(std::move(socket.error()));

  auto input = std::make_shared<InputQueue>();
  desktop::DesktopQueuePair events = desktop::make_desktop_queue();
  auto surface = desktop_surface(events.sender, input);
  settings.picture = surface;
  auto client = co_await vnc::vnc_login_with_timeout(std::move(*socket), std::move(settings));
  if (!client) co_return failed(std::move(client.error()));

  auto entry = std::make_shared<VncSession>(VncSession{
      input, surface, client->input_writer(args.vnc.view_only || hooks.session.view_only)});
  // The session it replaces can no longer be reached by its tab: ask it to end.
  auto replaced = state.vnc_sessions.insert_or_replace(args.session_id, entry).value_or(nullptr);
  if (replaced && replaced->input) (void)replaced->input->push(vnc::VncCloseInput{});
  replaced.reset();

  std::shared_ptr<ServerClipboardText> from_server;
  if (args.vnc.clipboard && !args.vnc.view_only && hooks.local_clipboard)
    from_server = std::make_shared<ServerClipboardText>();
  auto sink = make_desktop_sink(std::move(events.sender), input, std::move(surface), from_server);
  app->runtime->spawn(run_session(std::move(*client), input, std::move(sink),
                                  std::move(hooks.session), std::move(jump)));
  if (from_server) {
    app->runtime->spawn(relay_local_clipboard(app->runtime->blocking_executor(), input, entry,
                                              hooks.local_clipboard(), from_server,
                                              hooks.clipboard_period));
  }
  app->runtime->spawn(forward_vnc_events(app, args.session_id, std::move(events.receiver),
                                         std::move(on_event), entry));
  co_return VoidResult{};
}

}  // namespace pallwyn::vncclient
