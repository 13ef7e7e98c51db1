#include "pty/local_terminal.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <future>
#include <system_error>
#include <thread>

#include "app/state.hpp"
#include "i18n/translate.hpp"
#include "pty/arg_split.hpp"
#include "pty/pty_process.hpp"
#include "terminal/output_batch.hpp"
#include "terminal/session.hpp"
#include "text/text.hpp"

namespace pallwyn::pty {
namespace {

std::string io_text(const AppError& e) {
  if (const auto* io = e.get<AppError::Io>()) return io->error.text;
  return display_app_error(e);
}

void name_thread(const char* name) { pthread_setname_np(pthread_self(), name); }

bool retry(ssize_t n) { return n < 0 && errno == EINTR; }

// Wakes the writer when input arrives while it waits for the terminal to take earlier input.
struct Doorbell {
  UniqueFd fd{eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
  void ring() const {
    const std::uint64_t one = 1;
    (void)!::write(fd.get(), &one, sizeof one);
  }
  void drain() const {
    std::uint64_t n;
    (void)!::read(fd.get(), &n, sizeof n);
  }
};

// Fulfilled when the reader has sent its last output, on every way out of it.
struct ReaderDone {
  std::promise<void> promise;
  ~ReaderDone() { promise.set_value(); }
};

// "closed" must follow the child's last output; a background process that keeps the
// terminal open must not hold the end back for long, though.
constexpr auto kReaderDrainLimit = std::chrono::seconds(2);

// Reads until the pty has nothing more, then lets the batch decide: an echo goes at once, a
// flood waits (in poll, for more output) until its batch is full or due.
void reader_thread(UniqueFd fd, ChannelPtr channel,
                   [[maybe_unused]] std::shared_ptr<ReaderDone> done) {
  name_thread("pw-pty-read");
  using Clock = std::chrono::steady_clock;
  const auto credit = terminal::output_credit(channel);
  terminal::OutputBatch batch([&channel](std::span<const std::uint8_t> bytes) {
    terminal::send_terminal_data(channel, bytes);
  });
  std::vector<std::uint8_t> buf(terminal::kBatchBytes);
  while (true) {
    // A page behind on parsing holds the output back here, and the child then on its pty.
    if (credit && !credit->has_room()) {
      batch.flush(Clock::now());
      credit->wait_room();
    }
    const ssize_t n = ::read(fd.get(), buf.data(), batch.room());
    if (n > 0) {
      batch.add(std::span(buf.data(), static_cast<std::size_t>(n)), Clock::now());
      continue;
    }
    if (retry(n)) continue;
    if (n < 0 && errno == EAGAIN) {
      int wait_ms = -1;
      if (batch.settle(Clock::now())) {
        const auto left = batch.deadline() - Clock::now();
        wait_ms = static_cast<int>(
            std::max<long long>(1, std::chrono::ceil<std::chrono::milliseconds>(left).count()));
      }
      pollfd p{fd.get(), POLLIN, 0};
      const int ready = ::poll(&p, 1, wait_ms);
      if (ready == 0) batch.flush(Clock::now());  // due: no more output within the delay
      if (ready < 0 && errno != EINTR) break;
      continue;
    }
    break;  // end of file, or EIO once every holder of the terminal has gone
  }
  batch.flush(Clock::now());
}

class Writer {
 public:
  Writer(UniqueFd fd, terminal::InputReceiver input, ChildKiller killer,
         std::shared_ptr<Doorbell> bell)
      : fd_(std::move(fd)),
        input_(std::move(input)),
        killer_(std::move(killer)),
        bell_(std::move(bell)) {}

  void run() {
    name_thread("pw-pty-write");
    while (true) {
      std::optional<TerminalInput> item;
      if (!backlog_.empty()) {
        item = std::move(backlog_.front());
        backlog_.pop_front();
      } else {
        item = input_.recv_blocking();
      }
      if (!item) return;
      if (!handle(*item)) return;
    }
  }

 private:
  // False ends the thread.
  bool handle(TerminalInput& item) {
    if (auto* d = std::get_if<TerminalInput::Data>(&item.value)) return write_all(d->bytes);
    if (auto* r = std::get_if<TerminalInput::Resize>(&item.value)) {
      (void)resize_pty(fd_.get(), r->rows, r->cols);
      return true;
    }
    (void)killer_.kill();
    return false;
  }

  // A program that reads no input lets the terminal fill up; meanwhile later items are still
  // taken from the queue so that a close request kills it instead of waiting behind the write.
  bool write_all(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_.get(), bytes.data(), bytes.size());
      if (n > 0) {
        bytes = bytes.subspan(static_cast<std::size_t>(n));
        continue;
      }
      if (retry(n)) continue;
      if (n == 0 || errno != EAGAIN) return false;
      pollfd p[2] = {{fd_.get(), POLLOUT, 0}, {bell_->fd.get(), POLLIN, 0}};
      if (::poll(p, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      if ((p[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return false;
      if ((p[1].revents & POLLIN) != 0) {
        bell_->drain();
        if (!take_pending()) return false;
      }
    }
    return true;
  }

  // Moves what is queued into the backlog; applies a resize at once and a close at once.
  bool take_pending() {
    while (auto next = input_.try_recv()) {
      if (std::holds_alternative<TerminalInput::Close>(next->value)) {
        (void)killer_.kill();
        return false;
      }
      backlog_.push_back(std::move(*next));
    }
    return !input_.ended() || !backlog_.empty();
  }

  UniqueFd fd_;
  terminal::InputReceiver input_;
  ChildKiller killer_;
  std::shared_ptr<Doorbell> bell_;
  std::deque<TerminalInput> backlog_;
};

void waiter_thread(ChildProcess child, terminal::InputSender own_sender,
                   std::shared_ptr<AppState> state, std::string session_id,
                   std::weak_ptr<TerminalSession> entry, ChannelPtr channel,
                   std::shared_future<void> reader_done) {
  name_thread("pw-pty-wait");
  const auto status = child.wait();
  // What the child left on its terminal goes out whether or not the page keeps up.
  if (const auto credit = terminal::output_credit(channel)) credit->close();
  reader_done.wait_for(kReaderDrainLimit);
  (void)own_sender.send(TerminalInput{TerminalInput::Close{}});
  own_sender = {};
  { ChildProcess dropped = std::move(child); }
  terminal::unregister_terminal(*state, session_id, entry);
  terminal::send_terminal_closed(channel, std::nullopt,
                                 status ? std::optional<std::uint32_t>(*status) : std::nullopt);
}

bool is_dir(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

}  // namespace

std::optional<std::string> local_start_dir(const std::optional<std::string>& start_dir) {
  if (start_dir) {
    const auto trimmed = trim_space(*start_dir);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0' && is_valid_utf8(home)) return std::string(home);
  return std::nullopt;
}

VoidResult open_local_shell(std::shared_ptr<AppState> state, const std::string& session_id,
                            const LocalShellSpec& spec, std::uint32_t cols, std::uint32_t rows,
                            ChannelPtr on_event) {
  const std::string program(trim_space(spec.program));
  if (program.empty()) return fail(AppError::msg(tr("informe o programa do terminal local")));

  CommandSpec cmd;
  cmd.program = program;
  if (spec.args) cmd.args = split_args(*spec.args);
  set_pty_env(cmd, "TERM", "xterm-256color");
  if (const auto dir = local_start_dir(spec.start_dir); dir && is_dir(*dir)) set_pty_cwd(cmd, *dir);

  auto pair = open_pty(rows, cols);
  if (!pair) return fail(AppError::msg(tr("terminal local: {}", io_text(pair.error()))));

  auto child = spawn_on_pty(cmd, pair->secondary.get());
  if (!child) {
    const auto text = io_text(child.error());
    if (program == "wsl.exe") {
      return fail(
          AppError::msg(tr("não foi possível abrir o WSL ({}). Ele está instalado?", text)));
    }
    return fail(AppError::msg(tr("não foi possível abrir {} ({})", program, text)));
  }
  // The child now holds the only copy of its terminal: our end reads EOF when it is gone.
  pair->secondary.reset();

  UniqueFd write_fd = std::move(pair->primary);
  UniqueFd read_fd(::fcntl(write_fd.get(), F_DUPFD_CLOEXEC, 0));
  const int flags = ::fcntl(write_fd.get(), F_GETFL);
  if (!read_fd || flags < 0 || ::fcntl(write_fd.get(), F_SETFL, flags | O_NONBLOCK) < 0) {
    return fail(AppError::msg(tr("terminal local: {}", io_text(AppError::io_errno(errno)))));
  }
  auto killer = child->killer();
  if (!killer) return fail(AppError::msg(tr("terminal local: {}", io_text(killer.error()))));
  auto bell = std::make_shared<Doorbell>();
  if (!bell->fd)
    return fail(AppError::msg(tr("terminal local: {}", io_text(AppError::io_errno(errno)))));

  auto [sender, receiver] = terminal::make_input_queue([bell] { bell->ring(); });
  auto entry =
      std::make_shared<TerminalSession>(TerminalSession{sender, terminal::output_credit(on_event)});
  std::weak_ptr<TerminalSession> weak_entry = entry;
  terminal::register_terminal(*state, session_id, std::move(entry));

  // Shared so that a thread that cannot be started does not take the child down with it.
  auto child_sp = std::make_shared<ChildProcess>(std::move(*child));
  auto emergency = child_sp->killer();
  try {
    auto reader_done = std::make_shared<ReaderDone>();
    std::shared_future<void> drained = reader_done->promise.get_future().share();
    std::thread(reader_thread, std::move(read_fd), on_event, std::move(reader_done)).detach();
    auto writer = std::make_shared<Writer>(std::move(write_fd), std::move(receiver),
                                           std::move(*killer), bell);
    std::thread([writer] { writer->run(); }).detach();
    std::thread([child_sp, sender, state, session_id, weak_entry, on_event, drained]() mutable {
      waiter_thread(std::move(*child_sp), std::move(sender), std::move(state),
                    std::move(session_id), std::move(weak_entry), std::move(on_event), drained);
    }).detach();
  } catch (const std::system_error& e) {
    // No waiter: end the child here so nothing is left running unseen.
    if (emergency) (void)emergency->kill();
    (void)child_sp->wait();
    terminal::unregister_terminal(*state, session_id, weak_entry);
    return fail(AppError::msg(tr("terminal local: {}", e.what())));
  }
  return {};
}

}  // namespace pallwyn::pty
