#include "rdpclient/session.hpp"

#include <pthread.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <mutex>
#include <utility>

#include "app/state.hpp"
#include "hostkey/trust.hpp"
#include "i18n/translate.hpp"
#include "lib/heap_trim.hpp"
#include "rdp/frame.hpp"
#include "rdp/freerdp_log.hpp"
#include "rdp/session.hpp"
#include "rdpclient/log.hpp"
#include "runtime/runtime.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"
#include "vault/connection_secrets.hpp"

namespace pallwyn::rdpclient {

namespace ev = desktop::event;

// ---- small rules of the opening command ---------------------------------------------------

std::string sanitize_drive_name(std::string_view name) {
  std::string out;
  for (unsigned char c : name) {
    if (out.size() == 7) break;
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '_' || c == '-';
    if (keep) out += static_cast<char>(c);  // every byte of a non-ASCII character is skipped
  }
  return out.empty() ? std::string("PASTA") : out;
}

std::string rdp_client_name(
    const std::function<std::optional<std::string>(const char* name)>& getenv) {
  for (const char* var : {"COMPUTERNAME", "HOSTNAME"}) {
    auto value = getenv(var);
    if (value && is_valid_utf8(*value)) return *value;
  }
  return std::string(rdp::kProductName);
}

std::vector<rdp::SharedDrive> usable_drives(const std::vector<RdpDrive>& drives) {
  std::vector<rdp::SharedDrive> out;
  for (const RdpDrive& d : drives) {
    std::error_code ec;
    if (!std::filesystem::is_directory(d.path, ec) || ec) continue;  // follows links
    out.push_back({sanitize_drive_name(d.name), d.path, d.read_only});
  }
  return out;
}

std::string rdp_thread_name(std::string_view session_id) {
  return "rdp-" + std::string(utf8_prefix(session_id, 8));
}

// ---- the session thread -------------------------------------------------------------------

namespace {

// What the protocol session says, as messages on the tab's channel. With the tab's surface the
// session decodes into its picture, which sends what is painted toward the page itself.
class DesktopSink final : public rdp::RdpSink {
 public:
  explicit DesktopSink(const desktop::DesktopSender& events,
                       std::shared_ptr<desktop::Surface> surface = nullptr)
      : events_(events), surface_(std::move(surface)) {}
  Picture* picture() override { return surface_.get(); }
  void resize_picture(std::uint16_t w, std::uint16_t h) override {
    if (surface_) surface_->resize(w, h);
  }
  std::uint64_t on_painted(rdp::FrameRect r) override {
    return surface_ ? surface_->painted({r.x, r.y, r.width, r.height}) : 0;
  }
  void on_update_done() override {
    if (surface_) surface_->update_done();
  }
  bool ready_for_update() override { return !surface_ || surface_->ready_for_update(); }
  void on_connected(std::uint16_t w, std::uint16_t h) override {
    desktop::send_desktop_event(events_, ev::Connected{w, h});
  }
  void on_resized(std::uint16_t w, std::uint16_t h) override {
    desktop::send_desktop_event(events_, ev::Resized{w, h});
  }
  void on_bitmap(const rdp::FrameView& frame, rdp::FrameRect r) override {
    // Header and pixels in one array, the pixels copied straight out of the framebuffer.
    desktop::DesktopMessage m(9 + r.bytes());
    m[0] = static_cast<std::uint8_t>(desktop::MessageKind::Bitmap);
    const auto header = desktop::desktop_header(r.x, r.y, r.width, r.height);
    std::copy(header.begin(), header.end(), m.begin() + 1);
    rdp::copy_rect(frame, r, std::span<std::uint8_t>(m.data() + 9, r.bytes()));
    (void)events_.send(std::move(m));
  }
  void on_pointer(const rdp::RdpPointerImage& image) override {
    desktop::send_pointer_image(events_, image.width, image.height, image.hotspot_x,
                                image.hotspot_y, image.rgba);
  }
  void on_pointer_default() override { desktop::send_desktop_event(events_, ev::PointerDefault{}); }
  void on_pointer_hidden() override { desktop::send_desktop_event(events_, ev::PointerHidden{}); }
  void on_clipboard_ready() override { desktop::send_desktop_event(events_, ev::ClipboardReady{}); }
  void on_clipboard_files(const rdp::ClipboardFilesEvent& e) override {
    desktop::send_desktop_event(events_, ev::ClipboardFiles{e.state, e.count, e.bytes, e.message});
  }
  void on_audio(const rdp::AudioBlock& block) override {
    desktop::send_audio_block(events_, block.rate, block.channels, block.samples);
  }

 private:
  const desktop::DesktopSender& events_;
  std::shared_ptr<desktop::Surface> surface_;
};

void log_line(std::string_view line) { write_rdp_log_line(line); }

}  // namespace

std::unique_ptr<rdp::RdpSink> make_rdp_desktop_sink(const desktop::DesktopSender& events) {
  return std::make_unique<DesktopSink>(events);
}

void run_rdp_client_thread(rdp::RdpSessionConfig config, std::shared_ptr<rdp::RdpInputQueue> input,
                           desktop::DesktopSender events, std::optional<connect::JumpRoute> jump,
                           std::unique_ptr<rdp::LocalClipboard> clipboard,
                           std::shared_ptr<desktop::Surface> surface) {
  std::optional<ev::Closed> closed;
  std::optional<asio::io_context> runtime;
  try {
    runtime.emplace(1);
  } catch (const std::exception& e) {
    closed = ev::Closed{tr("falha ao iniciar o cliente RDP: {}", e.what()), true};
  }
  if (runtime) {
    DesktopSink sink(events, std::move(surface));
    rdp::InputQueueTrust trust(input, [&events](const std::string& fingerprint) {
      desktop::send_desktop_event(events, ev::Cert{fingerprint});
    });
    ClientDialer dialer(config, jump ? &*jump : nullptr);
    rdp::RdpSessionParams params;
    params.config = config;
    params.input = input;
    params.sink = &sink;
    params.trust = &trust;
    params.dialer = &dialer;
    params.log = log_line;
    params.clipboard = clipboard.get();
    std::optional<rdp::RdpOutcome> outcome;
    asio::post(*runtime, [&] { outcome = rdp::run_rdp_session(params); });
    try {
      runtime->run();
    } catch (const std::exception& e) {
      write_rdp_log_line(std::string("\tPÂNICO: ") + e.what());
    } catch (...) {
      write_rdp_log_line("\tPÂNICO: exceção desconhecida");
    }
    if (!outcome) {
      closed = ev::Closed{std::string(translate("erro interno no cliente RDP")), true};
    } else if (outcome->kind == rdp::RdpOutcome::Kind::Failed) {
      closed = ev::Closed{outcome->text.value_or(std::string()), true, outcome->error_kind};
    } else {
      closed = ev::Closed{outcome->text, false};
    }
  }
  // Input sent from now on is refused rather than left to a session that no longer reads.
  input->close();
  desktop::send_desktop_event(events, *closed);
  if (jump && jump->disconnect_in_background) jump->disconnect_in_background();
}

namespace {
struct ThreadStart {
  std::string name;
  rdp::RdpSessionConfig config;
  std::shared_ptr<rdp::RdpInputQueue> input;
  desktop::DesktopSender events;
  std::optional<connect::JumpRoute> jump;
  std::unique_ptr<rdp::LocalClipboard> clipboard;
  std::shared_ptr<desktop::Surface> surface;
};

void* thread_main(void* arg) {
  std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(arg));
  pthread_setname_np(pthread_self(), start->name.substr(0, 15).c_str());
  run_rdp_client_thread(std::move(start->config), std::move(start->input), std::move(start->events),
                        std::move(start->jump), std::move(start->clipboard),
                        std::move(start->surface));
  return nullptr;
}
}  // namespace

VoidResult start_rdp_client_thread(const std::string& name, rdp::RdpSessionConfig config,
                                   std::shared_ptr<rdp::RdpInputQueue> input,
                                   desktop::DesktopSender events,
                                   std::optional<connect::JumpRoute> jump,
                                   std::unique_ptr<rdp::LocalClipboard> clipboard,
                                   std::shared_ptr<desktop::Surface> surface) {
  auto start = std::make_unique<ThreadStart>(ThreadStart{name, std::move(config), std::move(input),
                                                         std::move(events), std::move(jump),
                                                         std::move(clipboard), std::move(surface)});
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kRdpThreadStack);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  const int rc = pthread_create(&thread, &attr, thread_main, start.get());
  pthread_attr_destroy(&attr);
  if (rc != 0) return fail(AppError::io_errno(rc));
  start.release();  // the thread owns it now
  return {};
}

// ---- the forwarder ------------------------------------------------------------------------

asio::awaitable<void> confirm_rdp_certificate(AppHandle app, std::string host, std::uint16_t port,
                                              std::string fingerprint, rdp::RdpInputSender input) {
  hostkey::TrustRequest request;
  request.kind = hostkey::TrustKind::Rdp;
  request.host = std::move(host);
  request.port = port;
  request.algorithm = "X.509";
  request.fingerprint = std::move(fingerprint);
  auto decision = co_await hostkey::confirm_host_trust(app, std::move(request));
  const bool accept = decision && *decision;
  (void)input.push(rdp::input::CertAnswer{accept});
}

asio::awaitable<void> forward_rdp_events(AppHandle app, std::string host, std::uint16_t port,
                                         std::string session_id, desktop::DesktopReceiver events,
                                         rdp::RdpInputSender input, ChannelPtr on_event,
                                         std::weak_ptr<RdpSession> own) {
  // The session paints into the entry's surface itself; what reaches this queue goes on.
  for (;;) {
    auto message = co_await events.recv();
    if (!message) break;
    const auto peek = desktop::peek_event(*message);
    if (peek) {
      if (peek->type == "cert") {
        asio::co_spawn(
            app->runtime->executor(),
            confirm_rdp_certificate(app, host, port, peek->fingerprint.value_or(""), input),
            asio::detached);
        continue;
      }
      if (peek->type == "closed") desktop::remove_rdp_session(*app->state, session_id, own);
    }
    if (on_event) on_event->send_bytes_owned(std::move(*message));  // a tab that is gone drops it
    // "closed" is the session's last message. The surface's own sending end keeps the queue
    // open while the surface lives, so its end is not waited for.
    if (peek && peek->type == "closed") break;
  }
  // The session's picture and queue are gone: the heap gives them back.
  events = desktop::DesktopReceiver();
  trim_heap_soon();
}

// ---- the opening command ------------------------------------------------------------------

namespace {
std::optional<std::string> process_getenv(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}
}  // namespace

asio::awaitable<VoidResult> rdp_open(AppHandle app, RdpOpenArgs args, ChannelPtr on_event,
                                     RdpOpenHooks hooks) {
  AppState& state = *app->state;
  const std::string host(trim_white_space(args.rdp.host));
  if (host.empty()) co_return fail(AppError::msg(tr("informe o host")));

  if (!state.data_dir.empty()) {
    rotate_rdp_log(state.data_dir);
    // FreeRDP's own warnings go to the same log, on the thread that had them.
    rdp::route_freerdp_log([](std::string_view line) { write_rdp_log_line(line); });
  }

  vault::Secret secret =
      co_await vault::resolve_connection_secret(app, args.connection_id, std::move(args.secret));

  std::optional<connect::JumpRoute> jump;
  if (args.jump) {
    if (!hooks.open_jump)
      co_return fail(AppError::msg(tr("o RDP através de jump host ainda não está disponível")));
    auto opened = co_await hooks.open_jump(app, *args.jump);
    if (!opened) co_return fail(std::move(opened.error()));
    jump = std::move(*opened);
  }

  rdp::RdpSessionConfig config;
  config.host = host;
  config.username = std::string(trim_white_space(args.rdp.username));
  config.password = secret.password.value_or(std::string());
  config.client_name = rdp_client_name(hooks.getenv ? hooks.getenv : process_getenv);
  config.drives = usable_drives(args.rdp.drives);
  config.domain = args.rdp.domain;
  config.connect_timeout_secs = 15;
  if (args.rdp.keyboard_layout.value_or(0) != 0) {
    config.keyboard_layout = *args.rdp.keyboard_layout;
  } else {
    // "Automatic" (none, or 0 as older records say it): the local layout.
    std::optional<rdp::XkbLayout> local;
    if (hooks.local_keyboard_layout) {
      auto read = hooks.local_keyboard_layout;  // named: see run_blocking
      local = co_await app->runtime->run_blocking(std::move(read));
    }
    config.keyboard_layout = rdp::automatic_keyboard_layout(local);
  }
  config.port = args.rdp.port;
  config.width = args.width;
  config.height = args.height;
  config.sound = args.rdp.sound;
  config.security = args.rdp.security;

  rdp::RdpInputChannel input = rdp::make_rdp_input_channel();
  desktop::DesktopQueuePair events = desktop::make_desktop_queue();
  // The picture the session decodes into. What it paints while the page draws goes on the
  // session's own queue, so the whole picture sent when the page takes it back keeps its order.
  auto surface = std::make_shared<desktop::Surface>(
      [queue = events.sender](desktop::DesktopMessage m) { (void)queue.send(std::move(m)); },
      [queue = std::weak_ptr<rdp::RdpInputQueue>(input.receiver)] {
        if (auto q = queue.lock()) q->push(rdp::input::Wake{});
      });
  auto entry = std::make_shared<RdpSession>(RdpSession{input.sender, surface});
  // The session it replaces can no longer be reached by its tab: ask it to end.
  if (auto replaced =
          state.rdp_sessions.insert_or_replace(args.session_id, entry).value_or(nullptr))
    (void)replaced->input.push(rdp::input::Close{});

  // The connection's clipboard setting decides whether text crosses; the channel is offered
  // either way.
  std::unique_ptr<rdp::LocalClipboard> clipboard;
  if (args.rdp.clipboard && hooks.local_clipboard) clipboard = hooks.local_clipboard();

  auto started = start_rdp_client_thread(rdp_thread_name(args.session_id), std::move(config),
                                         input.receiver, std::move(events.sender), std::move(jump),
                                         std::move(clipboard), std::move(surface));
  if (!started) {
    desktop::remove_rdp_session(state, args.session_id, entry);
    const auto* io = started.error().get<AppError::Io>();
    co_return fail(AppError::msg(
        fill_placeholders("não foi possível iniciar o cliente RDP: {}",
                          {io ? io->error.text : display_app_error(started.error())})));
  }
  asio::co_spawn(
      app->runtime->executor(),
      forward_rdp_events(app, host, args.rdp.port, args.session_id, std::move(events.receiver),
                         input.sender, std::move(on_event), entry),
      asio::detached);
  co_return VoidResult{};
}

}  // namespace pallwyn::rdpclient
