#include "health/sampler.hpp"

#include "app/state.hpp"
#include "connect/chain.hpp"
#include "health/unix_sample.hpp"
#include "health/windows_sample.hpp"
#include "runtime/cancellation.hpp"
#include "text/text.hpp"

namespace pallwyn::health {
namespace {

// These texts stay in Portuguese: they are not passed through translation.
constexpr std::string_view kNotSsh = "a saúde do servidor usa uma conexão SSH";
constexpr std::string_view kTooSlow = "o servidor demorou demais para responder";

asio::awaitable<Result<ssh::ExecOutput>> run_command(ssh::SshConnectionPtr connection,
                                                     std::string command) {
  // Nobody cancels a health command: only its timer ends it.
  runtime::CancellationToken never;
  co_return co_await ssh::ssh_exec_capture(std::move(connection), std::move(command),
                                           kHealthCommandTimeoutMs, never);
}

// The parse error with the first line of the standard error, when it wrote any.
AppError with_stderr(std::string text, const std::string& stderr_text) {
  auto err = trim_ascii_space(stderr_text);
  if (err.empty()) return AppError::msg(std::move(text));
  auto line = err.substr(0, err.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  return AppError::msg(text + " (" + std::string(line) + ")");
}

struct Attempt {
  std::shared_ptr<HealthSession> session;
  std::optional<AppError> stop;  // ends the call at once, no second attempt
};

asio::awaitable<Attempt> session_for(AppHandle app, const std::string& key,
                                     const records::ConnectionNode& connection,
                                     const std::optional<records::Secret>& secret) {
  auto& sessions = app->state->health_sessions;
  if (auto kept = sessions.find(key)) {
    if (!ssh::ssh_connection_closed((*kept)->connection)) co_return Attempt{*kept, {}};
    if (sessions.take_if(key, *kept)) ssh::disconnect_in_background((*kept)->connection);
  }
  auto made = co_await connect::connect_ssh_chain(app, connection, secret);
  if (!made) co_return Attempt{nullptr, std::move(made.error())};
  std::string uname_command = "uname -s";
  auto uname = co_await run_command(*made, std::move(uname_command));
  if (!uname) {
    ssh::disconnect_in_background(*made);
    co_return Attempt{nullptr, std::move(uname.error())};
  }
  auto windows = decide_windows(*uname);
  if (!windows) {
    ssh::disconnect_in_background(*made);
    co_return Attempt{nullptr, std::move(windows.error())};
  }
  auto session = std::make_shared<HealthSession>(HealthSession{std::move(*made), *windows});
  if (auto old = sessions.insert_or_replace(key, session)) {
    ssh::disconnect_in_background((*old)->connection);
  }
  co_return Attempt{std::move(session), {}};
}

}  // namespace

Result<bool> decide_windows(const ssh::ExecOutput& uname) {
  if (!uname.exit_code || *uname.exit_code != 0) return true;
  const auto name = trim_ascii_space(uname.stdout_text);
  std::string lower(name);
  for (auto& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (lower == "linux") return false;
  return fail(
      AppError::msg("sistema não suportado: " + std::string(name) + " (só Linux e Windows)"));
}

Result<HealthSample> read_sample_output(bool windows, const ssh::ExecOutput& run) {
  if (run.timed_out) return fail(AppError::msg(std::string(kTooSlow)));
  if (windows) {
    auto s = parse_windows_sample(run.stdout_text);
    if (!s) return fail(with_stderr(message(s.error()), run.stderr_text));
    return std::move(*s);
  }
  auto s = parse_unix_sample(run.stdout_text);
  if (!s) return fail(with_stderr(std::string(message(s.error())), run.stderr_text));
  return std::move(*s);
}

asio::awaitable<Result<HealthSample>> health_sample(AppHandle app, std::string key,
                                                    records::ConnectionNode connection,
                                                    std::optional<records::Secret> secret) {
  if (connection.protocol != records::Protocol::Ssh) {
    co_return fail(AppError::msg(std::string(kNotSsh)));
  }
  Result<HealthSample> result = fail(AppError::msg(std::string(kTooSlow)));
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto got = co_await session_for(app, key, connection, secret);
    if (got.stop) co_return fail(std::move(*got.stop));
    auto session = std::move(got.session);
    // Chosen outside the co_await: GCC 12 frees a ?: temporary inside one twice.
    std::string command = session->windows ? windows_health_command() : unix_health_command();
    auto run = co_await run_command(session->connection, std::move(command));
    if (run) {
      result = read_sample_output(session->windows, *run);
    } else {
      result = fail(std::move(run.error()));
    }
    if (result || !result.error().is<AppError::Ssh>() || attempt == 1) break;
    // The kept connection failed: drop it and connect anew once.
    if (app->state->health_sessions.take_if(key, session)) {
      ssh::disconnect_in_background(session->connection);
    }
  }
  co_return result;
}

void health_close(AppState& state, const std::string& key) {
  if (auto session = state.health_sessions.take(key)) {
    ssh::disconnect_in_background((*session)->connection);
  }
}

}  // namespace pallwyn::health
