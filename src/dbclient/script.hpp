#pragma once
// Running a script file on a session: read and decoded like a text file, cut into statements,
// run one by one on the session's connection, optionally in a transaction and stopping at the
// first failure, with progress on a channel and a summary at the end. One query or script at a
// time per session; db_cancel stops it between or inside statements.
#include <asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "app/channel.hpp"
#include "db/connection.hpp"
#include "db/script_splitter.hpp"
#include "dbclient/session.hpp"
#include "json/json.hpp"
#include "lib/error.hpp"

namespace pallwyn::dbclient {

inline constexpr std::size_t kMaxScriptErrors = 50;
inline constexpr std::uint64_t kMaxScriptBytes = 256ull * 1024 * 1024;

struct ScriptError {
  std::size_t index = 0;  // 1-based; 0 for the transaction's opening statement
  std::size_t line = 0;
  std::string statement;  // its summary; the whole text for the opening statement
  std::string message;
};

struct ScriptResult {
  std::size_t total = 0;
  std::size_t executed = 0;
  std::size_t failed = 0;
  std::size_t skipped = 0;
  std::uint64_t affected = 0;
  std::vector<ScriptError> errors;
  std::uint64_t elapsed_ms = 0;
  bool stopped = false;
  bool cancelled = false;
  bool rolled_back = false;
};

// {"total","executed","failed","skipped","affected","errors":[{"index","line","statement",
// "message"}],"elapsedMs","stopped","cancelled","rolledBack"}
Json script_result_to_json(const ScriptResult& r);

struct ScriptRun {
  bool stop_on_error = false;
  bool transaction = false;  // used only where the engine has one: PostgreSQL, SQL Server, SQLite
  db::DbEngine engine = db::DbEngine::Postgres;
  Channel* progress = nullptr;  // {"done","total","failed","current"}
};

// Blocking: the statements in order on one connection. `stop` is read before each statement;
// once set, the run ends without counting the statement it interrupted.
ScriptResult run_sql_script(db::DbConnection& connection,
                            const std::vector<db::ScriptStatement>& statements,
                            const ScriptRun& run, const std::function<bool()>& stop);

// The command's body: the file at `path` on the session.
asio::awaitable<Result<ScriptResult>> run_script_file(AppHandle app, DbSessionPtr session,
                                                      std::string path, bool stop_on_error,
                                                      bool transaction, ChannelPtr progress);

}  // namespace pallwyn::dbclient
