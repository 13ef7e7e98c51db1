#pragma once
// Exporting the whole result of one reading statement into a file, on a second connection
// of its own made read-only, beside whatever the session runs. The file is written under a
// temporary name beside the target and renamed over it only when everything went well, so a
// failed or cancelled export leaves the old file as it was.
#include <asio/awaitable.hpp>
#include <cstdint>
#include <string>

#include "app/app.hpp"
#include "app/channel.hpp"
#include "db/export_sinks.hpp"
#include "dbclient/session.hpp"
#include "lib/error.hpp"

namespace pallwyn::dbclient {

struct ExportRequest {
  ExportRequest(std::string sql, std::string path, db::ExportFormat format, ChannelPtr progress)
      : sql(std::move(sql)), path(std::move(path)), format(format), progress(std::move(progress)) {}
  std::string sql;
  std::string path;
  db::ExportFormat format;
  ChannelPtr progress;  // may be null: {"rows": n} at most every 120 ms and once at the end
};

// The rows written. db_cancel stops it with "exportação cancelada" (kind cancelled).
asio::awaitable<Result<std::uint64_t>> export_query(AppHandle app, DbSessionPtr session,
                                                    ExportRequest request);

}  // namespace pallwyn::dbclient
