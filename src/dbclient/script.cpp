#include "dbclient/script.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <asio/post.hpp>
#include <cerrno>
#include <chrono>
#include <system_error>

#include "db/engines.hpp"
#include "db/transaction_control.hpp"
#include "dbclient/query.hpp"
#include "i18n/translate.hpp"
#include "lib/unique_fd.hpp"
#include "runtime/runtime.hpp"
#include "textcodec/codec.hpp"

namespace pallwyn::dbclient {
namespace {

constexpr std::chrono::milliseconds kProgressEvery{120};

AppError read_error(int err) {
  return AppError::msg(
      tr("não foi possível ler o arquivo: {}", std::generic_category().message(err)));
}

// The whole file; the open never blocks, so a FIFO put in its place is refused.
Result<std::string> read_script(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd) return fail(read_error(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(read_error(errno));
  if (S_ISDIR(st.st_mode)) return fail(read_error(EISDIR));
  if (!S_ISREG(st.st_mode)) return fail(read_error(EINVAL));
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > kMaxScriptBytes)
    return fail(
        AppError::msg(tr("arquivo grande demais para executar como script ({} MB; máximo {} MB)",
                         (size + (1 << 20) - 1) >> 20, kMaxScriptBytes >> 20)));
  std::string bytes;
  bytes.reserve(size);
  char buf[64 * 1024];
  for (;;) {
    const auto n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(read_error(errno));
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<std::size_t>(n));
    if (bytes.size() > kMaxScriptBytes) return fail(read_error(EFBIG));
  }
  return bytes;
}

void add_error(ScriptResult& r, ScriptError e) {
  if (r.errors.size() < kMaxScriptErrors) r.errors.push_back(std::move(e));
}

}  // namespace

Json script_result_to_json(const ScriptResult& r) {
  Json errors = Json::array();
  for (const auto& e : r.errors)
    errors.push_back(
        {{"index", e.index}, {"line", e.line}, {"statement", e.statement}, {"message", e.message}});
  Json out = Json::object();
  out["total"] = r.total;
  out["executed"] = r.executed;
  out["failed"] = r.failed;
  out["skipped"] = r.skipped;
  out["affected"] = r.affected;
  out["errors"] = std::move(errors);
  out["elapsedMs"] = r.elapsed_ms;
  out["stopped"] = r.stopped;
  out["cancelled"] = r.cancelled;
  out["rolledBack"] = r.rolled_back;
  return out;
}

ScriptResult run_sql_script(db::DbConnection& connection,
                            const std::vector<db::ScriptStatement>& statements,
                            const ScriptRun& run, const std::function<bool()>& stop) {
  ScriptResult r;
  r.total = statements.size();
  db::DiscardSink discard;
  const auto& traits = db::engine_traits(run.engine);
  if (run.transaction) {
    // Nothing runs when the script ends or begins transactions of its own.
    for (std::size_t i = 0; i < statements.size(); ++i) {
      const auto& s = statements[i];
      if (s.refusal || !db::controls_transaction(s.text, run.engine)) continue;
      ++r.failed;
      add_error(r, {i + 1, s.line, db::statement_summary(s.text),
                    db::transaction_control_refusal_text()});
    }
    if (r.failed > 0) {
      r.stopped = true;
      return r;
    }
    const std::string begin(traits.begin_transaction);
    if (auto b = connection.run_statement(begin, discard); !b) {
      add_error(r, {0, 0, begin, display_app_error(b.error())});
      return r;
    }
  }
  auto last_progress = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < statements.size(); ++i) {
    if (stop()) return r;
    const auto& s = statements[i];
    const std::size_t position = i + 1;
    if (s.refusal) {
      ++r.skipped;
      add_error(r, {position, s.line, db::statement_summary(s.text), *s.refusal});
      continue;
    }
    auto outcome = connection.run_statement(s.text, discard);
    if (stop()) return r;
    if (outcome) {
      ++r.executed;
      r.affected += outcome->affected;
    } else {
      ++r.failed;
      add_error(
          r, {position, s.line, db::statement_summary(s.text), display_app_error(outcome.error())});
      if (run.stop_on_error || run.transaction) {
        r.stopped = true;
        break;
      }
    }
    const auto now = std::chrono::steady_clock::now();
    if (run.progress && (now - last_progress >= kProgressEvery || position == statements.size())) {
      last_progress = now;
      run.progress->send(Json{{"done", position},
                              {"total", r.total},
                              {"failed", r.failed},
                              {"current", db::statement_summary(s.text)}});
    }
  }
  if (run.transaction) {
    if (r.failed > 0) {
      (void)connection.run_statement("ROLLBACK", discard);
      r.rolled_back = true;
    } else {
      (void)connection.run_statement(traits.commit_transaction, discard);
    }
  }
  return r;
}

asio::awaitable<Result<ScriptResult>> run_script_file(AppHandle app, DbSessionPtr session,
                                                      std::string path, bool stop_on_error,
                                                      bool transaction, ChannelPtr progress) {
  if (!session->claim_query()) co_return fail(AppError::msg(query_running_text()));
  struct Release {
    DbSession& s;
    ~Release() { s.release_query(); }
  } release{*session};

  auto read = [&path] { return read_script(path); };
  auto bytes = co_await app->runtime->run_blocking(std::move(read));
  if (!bytes) co_return fail(bytes.error());
  const auto settings = session->settings();
  auto decode = [&bytes]() -> Result<std::string> {
    auto text = textcodec::decode_text_file(*bytes, std::nullopt, std::nullopt);
    if (!text) return fail(text.error());
    return std::move(text->text);
  };
  auto text = co_await app->runtime->run_blocking(std::move(decode));
  if (!text) co_return fail(text.error());
  bytes->clear();

  auto connection = session->take_connection();
  if (!connection) {
    auto opened = co_await connect_with_timeout(app, settings);
    if (!opened) co_return fail(opened.error());
    connection = std::move(*opened);
  }
  // Strings are read as this server reads them.
  const db::SplitOptions options{connection->strings_take_backslash_escapes()};
  auto split = [&text, engine = settings.engine, options] {
    return db::split_sql_script(*text, engine, options);
  };
  auto statements = co_await app->runtime->run_blocking(std::move(split));
  text->clear();
  if (statements.empty()) {
    session->put_connection(std::move(connection));
    co_return fail(AppError::msg(tr("o arquivo não tem nenhum comando")));
  }
  const auto start = std::chrono::steady_clock::now();
  ScriptRun run;
  run.stop_on_error = stop_on_error;
  run.transaction = transaction && !db::engine_traits(settings.engine).begin_transaction.empty();
  run.engine = settings.engine;
  run.progress = progress.get();
  auto abort = std::make_shared<DbTaskAbort>(stop_outside_the_lane(app, connection, settings));
  const auto token = session->register_task(abort);
  auto task = [&connection, &statements, &run, &abort]() {
    return run_sql_script(*connection, statements, run, [&abort] { return abort->aborted(); });
  };
  auto in_lane = co_await app->runtime->run_database(std::move(task));
  session->clear_task(token);
  if (!in_lane) {
    session->put_connection(std::move(connection));
    co_return fail(database_lane_full());
  }
  auto& result = *in_lane;
  if (abort->aborted()) {
    result.stopped = true;
    result.cancelled = true;
    result.rolled_back = run.transaction;
    // The cancelled connection ends here (its transaction with it); the next statement
    // reconnects. Its goodbye may wait on the network.
    abort.reset();
    close_connection_soon(app, std::move(connection));
  } else {
    session->put_connection(std::move(connection));
  }
  result.elapsed_ms =
      static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - start)
                                     .count());
  co_return std::move(result);
}

}  // namespace pallwyn::dbclient
