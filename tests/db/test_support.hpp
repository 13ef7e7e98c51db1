#pragma once
// What the database driver tests share: a fake server's settings and an opener, a recording sink, a
// statement runner that fails the test on an error, and a watchdog that calls cancel() when a
// statement has not returned.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "db/connection.hpp"
#include "db/result_collector.hpp"

namespace pallwyn::db::test {

// A fake server's settings of `engine` on loopback's `port`, connecting within 5 s.
inline DbConnectSettings loopback_settings(DbEngine engine, std::uint16_t port) {
  DbConnectSettings s;
  s.engine = engine;
  s.host = "127.0.0.1";
  s.port = port;
  s.connect_timeout = std::chrono::seconds(5);
  return s;
}

// The connection, failing the test with the error when it does not open.
inline ConnectionPtr open_ok(const DbConnectSettings& s) {
  auto c = open_connection(s);
  EXPECT_TRUE(c) << (c ? "" : error_text(c.error()));
  return c ? std::move(*c) : nullptr;
}

struct Ran {
  QueryResult result;
  StatementOutcome outcome;
};

inline Ran run_ok(DbConnection& c, std::string_view sql, std::uint64_t limit = 1000) {
  ResultCollector collector(limit);
  auto outcome = c.run_statement(sql, collector);
  EXPECT_TRUE(outcome) << sql << ": " << (outcome ? "" : display_app_error(outcome.error()));
  return {collector.take(), outcome.value_or(StatementOutcome{})};
}

inline std::string run_error(DbConnection& c, std::string_view sql) {
  ResultCollector collector(10);
  auto outcome = c.run_statement(sql, collector);
  EXPECT_FALSE(outcome) << sql;
  return outcome ? std::string() : display_app_error(outcome.error());
}

// Runs `work` on its own thread and waits for it; a call that has not returned by the bound
// fails the test (it is not a timing check: the bound only keeps a hung test from hanging).
inline bool returns_within(std::chrono::seconds bound, const std::function<void()>& work) {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  std::thread t([&] {
    work();
    std::lock_guard lock(m);
    done = true;
    cv.notify_all();
  });
  bool returned;
  {
    std::unique_lock lock(m);
    returned = cv.wait_for(lock, bound, [&] { return done; });
  }
  if (returned) {
    t.join();
  } else {
    t.detach();  // the test has failed; the process ends with it
  }
  return returned;
}

// Sends cancel() once the statement is running, from another thread, then checks it returns.
inline std::string cancel_running(DbConnection& c, std::string_view sql) {
  std::string error;
  bool ok = false;
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // let the statement start
    c.cancel();
  });
  const bool returned = returns_within(std::chrono::seconds(20), [&] {
    ResultCollector collector(10);
    auto outcome = c.run_statement(sql, collector);
    ok = outcome.has_value();
    if (!outcome) error = display_app_error(outcome.error());
  });
  canceller.join();
  EXPECT_TRUE(returned) << "the cancelled statement never returned";
  EXPECT_FALSE(ok) << "a cancelled statement reports a failure";
  return error;
}

inline std::vector<std::string> type_names(const QueryResult& r) {
  std::vector<std::string> out;
  for (const auto& c : r.columns) out.push_back(c.type_name);
  return out;
}

}  // namespace pallwyn::db::test
