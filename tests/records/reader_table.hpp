#pragma once
// What the record readers' tests share: a table of JSON cases, each with the record it reads as
// text or the whole read error it fails with.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "json/json.hpp"
#include "json/strict_reader.hpp"
#include "lib/error.hpp"

namespace pallwyn::records::test {

// The reader's message, or the error's debug form when it is not a JSON read error.
inline std::string json_message(const AppError& e) {
  const auto* j = e.get<AppError::Json>();
  return j ? j->error.message : debug_app_error(e);
}

// One case: the JSON the page would pass, and either the record shown as text or, when `error`
// is set, the whole read error.
struct Row {
  std::string json;
  std::string shown;
  std::string error = {};
};

template <class T, class Show>
void run_table(const std::vector<Row>& rows, Result<T> (*reader)(const json::Value&), Show show) {
  for (const auto& row : rows) {
    SCOPED_TRACE(row.json);
    const Json value = Json::parse(row.json);
    auto got = reader(json::Value(value));
    if (row.error.empty()) {
      ASSERT_TRUE(got) << debug_app_error(got.error());
      EXPECT_EQ(show(*got), row.shown);
    } else {
      ASSERT_FALSE(got) << show(*got);
      EXPECT_EQ(json_message(got.error()), row.error);
    }
  }
}

// An optional text quoted, or "-".
inline std::string opt(const std::optional<std::string>& s) { return s ? "\"" + *s + "\"" : "-"; }

}  // namespace pallwyn::records::test
