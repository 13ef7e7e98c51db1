#include "dbclient/export.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <asio/post.hpp>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <optional>

#include "db/export_guard.hpp"
#include "dbclient/query.hpp"
#include "i18n/translate.hpp"
#include "lib/replacing_file.hpp"
#include "runtime/runtime.hpp"

namespace pallwyn::dbclient {
namespace {

constexpr std::chrono::milliseconds kProgressEvery{120};

std::string cancelled_text() { return tr("exportação cancelada"); }

// Between the driver and the file writer: counts rows for the page, and stops at the next
// row once the export is cancelled, whether or not the driver has noticed yet. When the file
// fails (disk full, the sheet's last row) the connection is cancelled too: a driver would
// otherwise read the rest of the result to keep a connection this export drops anyway.
class ProgressSink final : public db::RowSink {
 public:
  ProgressSink(db::RowSink& inner, db::DbConnection& connection, const DbTaskAbort& abort,
               ChannelPtr progress)
      : inner_(inner), connection_(connection), abort_(abort), progress_(std::move(progress)) {}

  VoidResult header(std::vector<db::ColumnHeader> columns) override {
    if (abort_.aborted()) return fail(AppError::msg(cancelled_text()));
    auto r = inner_.header(std::move(columns));
    if (!r) connection_.cancel();
    return r;
  }
  Result<bool> row(const db::RowCells& cells) override {
    if (abort_.aborted()) return fail(AppError::msg(cancelled_text()));
    auto r = inner_.row(cells);
    if (r) {
      ++rows_;
    } else {
      connection_.cancel();
    }
    if (progress_ && std::chrono::steady_clock::now() - last_ >= kProgressEvery) {
      last_ = std::chrono::steady_clock::now();
      progress_->send(Json{{"rows", rows_}});
    }
    return r;
  }

 private:
  db::RowSink& inner_;
  db::DbConnection& connection_;
  const DbTaskAbort& abort_;
  ChannelPtr progress_;
  std::uint64_t rows_ = 0;
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

struct ExportOutput {
  std::optional<AppError> error;  // the query's, else the finishing one
  std::uint64_t rows = 0;
};

// In the database lane: the session statement, then the export statement into the sink.
ExportOutput run_export_task(db::DbConnection& connection, const ExportRequest& request, int fd,
                             const DbTaskAbort& abort) {
  ExportOutput out;
  db::DiscardSink discard;
  if (auto ro =
          connection.run_statement(db::read_only_session_statement(connection.engine()), discard);
      !ro) {
    out.error = std::move(ro.error());
    return out;
  }
  if (request.format == db::ExportFormat::Xlsx) {
    // The workbook reopens the part file it was given through its descriptor, never a name
    // that something else could have taken in the meantime.
    auto sink = db::XlsxSink::create("/proc/self/fd/" + std::to_string(fd));
    if (!sink) {
      out.error = std::move(sink.error());
      return out;
    }
    ProgressSink counted(**sink, connection, abort, request.progress);
    auto ran = connection.run_statement(request.sql, counted);
    out.rows = (*sink)->rows_written();
    if (!ran) {
      out.error = std::move(ran.error());
      return out;
    }
    if (auto saved = (*sink)->save(); !saved) out.error = std::move(saved.error());
    return out;
  }
  db::FileWriter writer(fd);
  db::TextSink sink(writer, request.format);
  ProgressSink counted(sink, connection, abort, request.progress);
  auto ran = connection.run_statement(request.sql, counted);
  out.rows = sink.rows_written();
  if (!ran) {
    out.error = std::move(ran.error());
    return out;
  }
  if (auto done = sink.finish(); !done) out.error = std::move(done.error());
  return out;
}

}  // namespace

asio::awaitable<Result<std::uint64_t>> export_query(AppHandle app, DbSessionPtr session,
                                                    ExportRequest request) {
  const auto settings = session->settings();
  if (auto allowed = db::export_guard(settings.engine, request.sql); !allowed)
    co_return fail(allowed.error());
  if (request.path.empty()) co_return fail(AppError::io_errno(ENOENT));
  auto connection = co_await connect_with_timeout(app, settings);
  if (!connection) co_return fail(connection.error());
  // The driver's goodbye may wait on the network: the connection closes on a database thread.
  auto close_on_pool = [&app](std::shared_ptr<db::DbConnection> c) {
    close_connection_soon(app, std::move(c));
  };

  auto open_file = [&request] { return ReplacingFile::create(request.path); };
  auto file = co_await app->runtime->run_blocking(std::move(open_file));
  if (!file) {
    close_on_pool(std::move(*connection));
    co_return fail(file.error());
  }
  auto abort = std::make_shared<DbTaskAbort>(stop_outside_the_lane(app, *connection, settings));
  const auto token = session->register_task(abort);
  auto task = [&connection, &request, &file, &abort]() {
    auto out = run_export_task(**connection, request, file->fd(), *abort);
    // The data is on disk before the new file takes the old one's name.
    if (!out.error && ::fsync(file->fd()) != 0)
      out.error = AppError::msg(display_app_error(AppError::io_errno(errno)));
    return out;
  };
  auto in_lane = co_await app->runtime->run_database(std::move(task));
  session->clear_task(token);
  const bool cancelled = abort->aborted();
  abort.reset();
  close_on_pool(std::move(*connection));
  if (!in_lane) {
    auto drop = [&file] {
      file->discard();
      return 0;
    };
    (void)co_await app->runtime->run_blocking(std::move(drop));
    co_return fail(database_lane_full());
  }
  auto& out = *in_lane;

  if (cancelled || out.error) {
    auto drop = [&file] {
      file->discard();
      return 0;
    };
    (void)co_await app->runtime->run_blocking(std::move(drop));
    if (cancelled) co_return fail(AppError::msg(cancelled_text()).with_kind(ErrorKind::Cancelled));
    co_return fail(std::move(*out.error));
  }
  auto place = [&file] { return file->put_in_place(); };
  if (auto placed = co_await app->runtime->run_blocking(std::move(place)); !placed)
    co_return fail(placed.error());
  if (request.progress) request.progress->send(Json{{"rows", out.rows}});
  co_return out.rows;
}

}  // namespace pallwyn::dbclient
