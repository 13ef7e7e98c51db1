#include "ssh/exec_capture.hpp"

#include <algorithm>
#include <array>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <random>

#include "ssh/channel.hpp"
#include "text/utf8.hpp"

namespace pallwyn::ssh {
namespace {

constexpr std::uint64_t kMinTimeoutMs = 1000;
constexpr std::uint64_t kMaxTimeoutMs = 300000;

// What ended the wait, as seen on the strand.
struct WaitFlags {
  bool timer = false;
  bool token = false;
};

enum class Source { Channel, Timer, Token };

// Each pass looks at the three sources from a random one on, so none always wins a tie.
std::array<Source, 3> rotated_order() {
  thread_local std::minstd_rand rng{std::random_device{}()};
  const std::array<Source, 3> base{Source::Channel, Source::Timer, Source::Token};
  const auto start = static_cast<std::size_t>(rng() % 3);
  return {base[start], base[(start + 1) % 3], base[(start + 2) % 3]};
}

// Moves what libssh holds for both streams into the buffers. True when the channel is done:
// the server closed it, or the session has ended.
bool take_channel(SessionCore& core, ssh_channel ch, ExecOutput& out, std::string& raw_out,
                  std::string& raw_err) {
  if (core.channels_freed() || core.closed()) return true;
  std::array<std::uint8_t, 16384> buf{};
  const auto taken = core.input_taken();
  for (int stream = 0; stream < 2; ++stream) {
    std::string& dest = stream == 0 ? raw_out : raw_err;
    for (;;) {
      const int n = ssh_channel_read_nonblocking(ch, buf.data(), buf.size(), stream);
      if (n <= 0) break;
      // Beyond the cap the data is still read, so the server's window keeps opening.
      append_capped(dest, std::span(buf.data(), static_cast<std::size_t>(n)), out.truncated);
    }
  }
  const int status = ssh_channel_get_exit_status(ch);
  if (status >= 0) out.exit_code = static_cast<std::uint32_t>(status);
  const bool write_pending = (ssh_get_poll_flags(core.session()) & SSH_WRITE_PENDING) != 0;
  // Packets of other channels may have been handled here: wake their readers.
  if (write_pending || core.input_taken() != taken) core.drain();
  if (core.closed()) return true;
  return ssh_channel_is_closed(ch) != 0;
}

}  // namespace

Json to_json(const ExecOutput& out) {
  Json j = Json::object();
  j["stdout"] = out.stdout_text;
  j["stderr"] = out.stderr_text;
  j["exitCode"] = out.exit_code ? Json(*out.exit_code) : Json(nullptr);
  j["timedOut"] = out.timed_out;
  j["cancelled"] = out.cancelled;
  j["truncated"] = out.truncated;
  return j;
}

std::chrono::milliseconds clamp_capture_timeout(std::uint64_t ms) {
  return std::chrono::milliseconds(std::clamp(ms, kMinTimeoutMs, kMaxTimeoutMs));
}

void append_capped(std::string& buf, std::span<const std::uint8_t> chunk, bool& truncated) {
  const std::size_t room = buf.size() < kCaptureCap ? kCaptureCap - buf.size() : 0;
  const std::size_t keep = std::min(room, chunk.size());
  buf.append(reinterpret_cast<const char*>(chunk.data()), keep);
  if (keep < chunk.size()) truncated = true;
}

asio::awaitable<Result<ExecOutput>> ssh_exec_capture(SshConnectionPtr connection,
                                                     std::string command, std::uint64_t timeout_ms,
                                                     runtime::CancellationToken token) {
  auto opened = co_await SshChannel::open_session(connection);
  if (!opened) co_return fail(std::move(opened.error()));
  std::shared_ptr<SshChannel> channel = std::move(*opened);
  auto sent = co_await channel->request_exec(std::move(command));
  if (!sent) co_return fail(std::move(sent.error()));

  auto core = channel->core();
  const auto limit = clamp_capture_timeout(timeout_ms);
  auto wait = [core, channel, limit, token]() -> asio::awaitable<ExecOutput> {
    ExecOutput out;
    std::string raw_out;
    std::string raw_err;
    auto flags = std::make_shared<WaitFlags>();
    asio::steady_timer timer(core->strand(), limit);
    timer.async_wait([flags, core](std::error_code ec) {
      if (ec) return;
      flags->timer = true;
      core->notify();
    });
    // The token may fire on any thread: the flag is set on the strand.
    auto registration = token.on_cancel([flags, core] {
      asio::post(core->strand(), [flags, core] {
        flags->token = true;
        core->notify();
      });
    });
    bool done = false;
    bool stop_remote = false;
    while (!done) {
      for (const Source source : rotated_order()) {
        if (source == Source::Channel) {
          done = take_channel(*core, channel->native_handle(), out, raw_out, raw_err);
          // A session ended by whoever cancelled (the vault's lock drops the connection right
          // after cancelling) reads as the cancel it is.
          if (done && core->closed() && flags->token) out.cancelled = true;
        } else if (source == Source::Timer && flags->timer) {
          out.timed_out = stop_remote = done = true;
        } else if (source == Source::Token && flags->token) {
          out.cancelled = stop_remote = done = true;
        }
        if (done) break;
      }
      if (!done) co_await core->wait_progress();
    }
    timer.cancel();
    registration.reset();
    if (stop_remote && !core->closed() && !core->channels_freed()) {
      ssh_channel_request_send_signal(channel->native_handle(), "INT");
      core->drain();
    }
    out.stdout_text = utf8_lossy(raw_out);
    out.stderr_text = utf8_lossy(raw_err);
    co_return out;
  };
  ExecOutput out = co_await core->run(std::move(wait));
  if (out.timed_out || out.cancelled) co_await channel->close();
  co_return out;
}

}  // namespace pallwyn::ssh
