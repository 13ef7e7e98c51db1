#include "serial/serial_terminal.hpp"

#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "app/state.hpp"
#include "i18n/translate.hpp"
#include "pty/arg_split.hpp"
#include "terminal/session.hpp"

namespace pallwyn::serial {
namespace {

constexpr std::uint8_t kBs = 8;
constexpr std::uint8_t kDel = 127;
constexpr std::uint8_t kCr = 13;
constexpr std::uint8_t kLf = 10;
constexpr std::size_t kReadChunk = 4096;

std::string layer_text(const AppError& e) {
  if (const auto* io = e.get<AppError::Io>()) return io->error.text;
  return display_app_error(e);
}

// What the two threads of one port share.
struct Shared {
  std::atomic<bool> stop{false};
  UniqueFd wake{eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};  // tells the reader to look at `stop`

  void request_stop() {
    stop.store(true);
    const std::uint64_t one = 1;
    (void)!::write(wake.get(), &one, sizeof one);
  }

  // The writer has let go of its handle; "closed" waits for it so that the device can be
  // opened again as soon as the page knows the session is over.
  std::mutex mutex;
  std::condition_variable cv;
  bool writer_done = false;
  void mark_writer_done() {
    {
      std::lock_guard lock(mutex);
      writer_done = true;
    }
    cv.notify_all();
  }
  void wait_writer_done() {
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return writer_done; });
  }
};

void writer_thread(SerialLine line, terminal::InputReceiver input, std::shared_ptr<Shared> shared,
                   ChannelPtr channel, bool echo, EnterMode enter) {
  pthread_setname_np(pthread_self(), "pw-serial-write");
  while (auto item = input.recv_blocking()) {
    if (std::holds_alternative<TerminalInput::Close>(item->value)) break;
    if (const auto* d = std::get_if<TerminalInput::Data>(&item->value)) {
      if (echo && !d->bytes.empty())
        terminal::send_terminal_data(channel, local_echo_bytes(d->bytes));
      // Wiped when dropped, as the typed input it copies.
      const TerminalInput::Data translated{translate_enter(d->bytes, enter)};
      if (!line.write_all(translated.bytes)) break;
    }
    if (shared->stop.load()) break;
  }
  shared->request_stop();
  { SerialLine released = std::move(line); }
  shared->mark_writer_done();
}

void reader_thread(SerialLine line, std::shared_ptr<Shared> shared,
                   terminal::InputSender wake_writer, std::shared_ptr<AppState> state,
                   std::string session_id, std::weak_ptr<TerminalSession> entry,
                   ChannelPtr channel) {
  pthread_setname_np(pthread_self(), "pw-serial-read");
  std::optional<std::string> reason;
  std::vector<std::uint8_t> buf(kReadChunk);
  while (!shared->stop.load()) {
    auto n = line.read(buf, shared->wake.get());
    if (!n) {
      reason = layer_text(n.error());
      break;
    }
    if (*n > 0) terminal::send_terminal_data(channel, std::span(buf.data(), *n));
  }
  shared->request_stop();
  // A writer idle on the queue learns of the end from this; one busy ends after its item.
  (void)wake_writer.send(TerminalInput{TerminalInput::Close{}});
  wake_writer = {};
  { SerialLine released = std::move(line); }
  shared->wait_writer_done();
  terminal::unregister_terminal(*state, session_id, entry);
  terminal::send_terminal_closed(channel, std::move(reason), std::nullopt);
}

}  // namespace

std::vector<std::uint8_t> local_echo_bytes(std::span<const std::uint8_t> typed) {
  std::vector<std::uint8_t> out;
  out.reserve(typed.size());
  for (const std::uint8_t b : typed) {
    if (b == kBs || b == kDel) {
      out.insert(out.end(), {kBs, ' ', kBs});
    } else if (b == kCr) {
      out.insert(out.end(), {kCr, kLf});
    } else {
      out.push_back(b);
    }
  }
  return out;
}

std::vector<std::uint8_t> translate_enter(std::span<const std::uint8_t> typed, EnterMode mode) {
  std::vector<std::uint8_t> out;
  out.reserve(typed.size());
  for (const std::uint8_t b : typed) {
    if (b != kCr || mode == EnterMode::Cr) {
      out.push_back(b);
    } else if (mode == EnterMode::Lf) {
      out.push_back(kLf);
    } else {
      out.insert(out.end(), {kCr, kLf});
    }
  }
  return out;
}

VoidResult open_serial(std::shared_ptr<AppState> state, const std::string& session_id,
                       const SerialSpec& spec, ChannelPtr on_event) {
  const std::string port(pty::trim_space(spec.port));
  if (port.empty()) return fail(AppError::msg(tr("escolha a porta serial")));
  auto line = SerialLine::open(port, spec.settings);
  if (!line) {
    return fail(
        AppError::msg(tr("não foi possível abrir a porta {}: {}", port, layer_text(line.error()))));
  }
  auto shared = std::make_shared<Shared>();

  auto [sender, receiver] = terminal::make_input_queue();
  auto entry = std::make_shared<TerminalSession>(TerminalSession{sender, nullptr});
  std::weak_ptr<TerminalSession> weak = entry;
  terminal::register_terminal(*state, session_id, std::move(entry));

  auto second = line->duplicate();
  if (!second || !shared->wake) {
    terminal::unregister_terminal(*state, session_id, weak);
    const auto err = second ? AppError::io_errno(EMFILE) : second.error();
    return fail(AppError::msg(tr("porta serial: {}", layer_text(err))));
  }
  try {
    std::thread(reader_thread, std::move(*line), shared, sender, state, session_id, weak, on_event)
        .detach();
    std::thread(writer_thread, std::move(*second), std::move(receiver), shared, on_event,
                spec.local_echo, spec.enter)
        .detach();
  } catch (const std::system_error& e) {
    // The reader, if it runs, ends the session once the flag is up; no writer will report.
    shared->request_stop();
    shared->mark_writer_done();
    terminal::unregister_terminal(*state, session_id, weak);
    return fail(AppError::msg(tr("porta serial: {}", e.what())));
  }
  return {};
}

}  // namespace pallwyn::serial
