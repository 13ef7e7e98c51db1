#pragma once
// The database commands as the page calls them, for the schema, export and script tests: a
// test application, calls through the dispatcher's runner, and the opening arguments of each
// engine's test server.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <string_view>

#include "commands/command_env.hpp"
#include "harness/db_servers.hpp"
#include "harness/test_app.hpp"
#include "program/dispatch.hpp"

namespace pallwyn::test {

// Bounds that only keep a broken test from hanging; nothing is timed.
inline constexpr auto kDbHangBound = std::chrono::seconds(120);

// The "args" of db_export.
inline Json export_args(const std::string& id, const std::string& sql,
                        const std::filesystem::path& path, const std::string& format) {
  return {{"sessionId", id}, {"sql", sql}, {"path", path.string()}, {"format", format}};
}

class DbCalls {
 public:
  DbCalls() = default;
  explicit DbCalls(TestAppOptions options) : app(options) {}

  std::future<Answer> start(std::string_view name, Json args) {
    last_reply = std::make_shared<PromiseReply>();
    return start_command(app.app, name, std::move(args), last_reply);
  }
  Answer call(std::string_view name, Json args) {
    return answer_within(start(name, std::move(args)), kDbHangBound);
  }
  // Opens session `id`; the test fails when it does not open.
  void open(const std::string& id, Json db, Json secret = nullptr) {
    const Json args = {{"args",
                        {{"sessionId", id},
                         {"connectionId", "conn-" + id},
                         {"db", std::move(db)},
                         {"secret", std::move(secret)},
                         {"jump", nullptr}}}};
    const Json info = resolved(call("db_open", args));
    ASSERT_TRUE(info.is_object() && info.contains("version")) << info;
  }
  Answer query(const std::string& id, const std::string& sql, std::uint64_t limit = 1000) {
    return call("db_query", {{"sessionId", id}, {"sql", sql}, {"limit", limit}});
  }
  // Runs statements the test needs; a failure fails the test.
  void exec(const std::string& id, const std::string& sql) {
    const Json r = resolved(query(id, sql));
    ASSERT_TRUE(r.is_object()) << sql << ": " << r;
  }

  TestApp app;
  // The reply of the latest start or call; its kind() is the rejection's kind once answered.
  std::shared_ptr<PromiseReply> last_reply;
};

inline Json postgres_db(const PostgresServer& pg) {
  return {{"engine", "postgres"},      {"host", "127.0.0.1"},   {"port", pg.port()},
          {"database", pg.database()}, {"username", pg.user()}, {"connectTimeoutSecs", 10}};
}

inline Json mariadb_db(const MariadbServer& maria) {
  return {{"engine", "mariadb"},          {"host", "127.0.0.1"},      {"port", maria.port()},
          {"database", maria.database()}, {"username", maria.user()}, {"connectTimeoutSecs", 10}};
}

inline Json sqlite_db(const std::string& file) {
  return {{"engine", "sqlite"}, {"host", ""}, {"port", 0}, {"file", file}};
}

}  // namespace pallwyn::test
