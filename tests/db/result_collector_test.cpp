#include "db/result_collector.hpp"

#include <gtest/gtest.h>

#include "text/json_string.hpp"
#include "text/unicode.hpp"

namespace pallwyn::db {
namespace {

TEST(ResultCollector, KeepsUpToTheLimitThenStopsAndMarksTruncated) {
  ResultCollector c(2);
  ASSERT_TRUE(c.header({{"n", "int4"}}));
  EXPECT_EQ(c.row({"1"}).value(), true);
  EXPECT_EQ(c.row({std::nullopt}).value(), true);
  EXPECT_EQ(c.row({"3"}).value(), false);
  const auto r = c.take();
  EXPECT_TRUE(r.truncated);
  ASSERT_EQ(r.rows.size(), 2u);
  EXPECT_FALSE(r.rows[1][0]);
  const Json j = query_result_to_json(r);
  EXPECT_EQ(
      j.dump(),
      R"({"columns":[{"name":"n","dataType":"int4"}],"rows":[["1"],[null]],"truncated":true,"affected":null,"elapsedMs":0})");
}

TEST(ResultCollector, ClampsTheRowLimit) {
  EXPECT_EQ(clamp_row_limit(0), 1u);
  EXPECT_EQ(clamp_row_limit(7), 7u);
  EXPECT_EQ(clamp_row_limit(100'000), 100'000u);
  EXPECT_EQ(clamp_row_limit(250'000), 100'000u);
}

TEST(ResultCollector, CutsCellsLongerThanTwentyThousandCharacters) {
  const std::string three_bytes = "\u20ac";  // € is 3 bytes
  std::string exact;
  for (int i = 0; i < 20'000; ++i) exact += three_bytes;
  std::string longer = std::string(20'001, 'a');

  ResultCollector c(10);
  ASSERT_TRUE(c.row({exact, longer, std::string(20'000, 'b')}));
  const auto r = c.take();
  EXPECT_EQ(*r.rows[0][0], exact) << "60,000 bytes but 20,000 characters";
  EXPECT_EQ(*r.rows[0][1], std::string(20'000, 'a') + "\u2026");
  EXPECT_EQ(r.rows[0][2]->size(), 20'000u);
  EXPECT_EQ(count_scalar_values(*r.rows[0][1]), 20'001u);
}

// The budget counts what the page is sent: JSON text with its quotes and escapes. The row
// that would pass it is not kept, and reading stops there.
TEST(ResultCollector, StopsAtTheByteBudgetCountedAsJson) {
  EXPECT_EQ(json_string_size("abc"), 5u);
  EXPECT_EQ(json_string_size("a\"b\\c\n"), 11u);
  EXPECT_EQ(json_string_size(std::string("\x01", 1)), 8u);
  EXPECT_EQ(json_string_size("\u20ac"), 5u);  // UTF-8 goes as it is

  struct Case {
    std::string cell;
    std::size_t kept;
    std::size_t rows;
  };
  // 128 for the members around the rows, then a row of one cell: 2 brackets, the text, a comma.
  const Case cases[] = {
      {std::string(100, 'a'), 3, 3},     // 105 bytes a row
      {std::string(100, '\x01'), 0, 1},  // 605: not one fits whole; the first is kept cut
      {std::string(50, '"'), 3, 3},      // 105
  };
  for (const auto& c : cases) {
    ResultCollector collector(1000, 128 + 3 * 105 + 50);
    ASSERT_TRUE(collector.header({}));
    std::size_t accepted = 0;
    while (accepted < 10) {
      auto more = collector.row({c.cell});
      ASSERT_TRUE(more);
      if (!*more) break;
      ++accepted;
    }
    const auto r = collector.take();
    EXPECT_EQ(accepted, c.kept);
    EXPECT_EQ(r.rows.size(), c.rows);
    EXPECT_TRUE(r.truncated);
    EXPECT_LE(query_result_to_json(r).dump().size(), 128 + 3 * 105 + 50);
  }
}

// A first row larger than the whole budget is not lost: it is kept with its long cells cut to
// share the room, short cells and NULLs whole, and the result says it was cut.
TEST(ResultCollector, KeepsTheFirstRowCutToFitWhenItAloneIsOverTheBudget) {
  std::vector<Cell> wide;
  std::vector<ColumnHeader> columns;
  for (int i = 0; i < 1000; ++i) {
    wide.push_back(std::string(20'000, i % 2 ? 'x' : '\n'));
    columns.push_back({"c" + std::to_string(i), "text"});
  }
  wide[1] = "short";
  wide[2] = std::nullopt;
  columns.push_back({"last", "text"});
  wide.push_back(std::string(30'000, 'z'));
  const RowCells row(wide);

  ResultCollector c(10);
  ASSERT_TRUE(c.header(columns));
  EXPECT_EQ(c.row(row).value(), false);
  const auto r = c.take();
  EXPECT_TRUE(r.truncated);
  ASSERT_EQ(r.rows.size(), 1u);
  const auto kept = r.rows[0];
  ASSERT_EQ(kept.size(), wide.size());
  EXPECT_EQ(*kept[1], "short");
  EXPECT_FALSE(kept[2]);
  for (const std::size_t i : {0u, 3u, 999u, 1000u}) {
    const std::string_view cell = *kept[i];
    EXPECT_TRUE(cell.ends_with("\u2026")) << i;
    EXPECT_GT(cell.size(), 1000u) << i;
    EXPECT_EQ(cell.find_first_not_of(cell[0]), cell.size() - 3) << i;
  }
  EXPECT_LE(query_result_json_text(r).size(), kMaxResultBytes);

  // Not even the cut marks fit: no row, as before.
  ResultCollector tiny(10, 128 + 40);
  ASSERT_TRUE(tiny.header({}));
  EXPECT_EQ(tiny.row(row).value(), false);
  EXPECT_TRUE(tiny.take().rows.empty());
}

// The text written in one buffer is the text the JSON writer gives for the same result.
TEST(ResultCollector, WritesTheAnswerTextAsTheJsonWriterDoes) {
  struct Case {
    std::vector<ColumnHeader> columns;
    std::vector<Row> rows;
    bool truncated;
    std::optional<std::uint64_t> affected;
  };
  const std::string controls = std::string("a\0b\x01\x1f\x7f", 6);
  // Every byte JSON escapes, and bytes beside it that it does not, at every place of a text
  // longer than the eight bytes the writer passes at a time.
  Row placed;
  for (const char special : std::string("\"\\\n\x01\x1f\x20\x7f", 7)) {
    for (std::size_t at = 0; at < 20; ++at) {
      std::string text(20, 'x');
      text[at] = special;
      EXPECT_EQ(json_string_size(text), Json(text).dump().size());
      placed.push_back(text);
    }
  }
  const Case cases[] = {
      {{}, {}, false, 7},
      {{{"n", "int4"}, {"t\"x", "text"}}, {{"1", std::nullopt}, {std::nullopt, ""}}, true, {}},
      {{{"q\\\n", "json"}},
       {{"\"quoted\" \\ back\b\f\n\r\t"}, {controls}, {"olá €😀 \u2028"}},
       false,
       {}},
      {{{"a", "int4"}, {"b", "int4"}}, {{"1", "2"}, {}, {"3"}}, false, {}},
      {std::vector<ColumnHeader>(placed.size(), {"p", "text"}), {placed}, false, {}},
  };
  for (const auto& c : cases) {
    QueryResult r;
    r.columns = c.columns;
    r.rows = ResultRows(c.rows);
    r.truncated = c.truncated;
    r.affected = c.affected;
    r.elapsed_ms = 42;
    EXPECT_EQ(query_result_json_text(r), query_result_to_json(r).dump());
  }

  // A column name that is not UTF-8 is still sent as JSON, with U+FFFD in its place.
  QueryResult bad;
  bad.columns = {{"x\xff", "text"}};
  const Json read = Json::parse(query_result_json_text(bad));
  EXPECT_EQ(read["columns"][0]["name"], "x\uFFFD");
}

// A sink that records what the router passes on.
struct Recorder : RowSink {
  std::vector<std::vector<ColumnHeader>> headers;
  std::vector<Row> rows;
  VoidResult header(std::vector<ColumnHeader> c) override {
    headers.push_back(std::move(c));
    return {};
  }
  Result<bool> row(const RowCells& r) override {
    rows.push_back(r.to_row());
    return true;
  }
};

TEST(ResultRouter, PassesOnlyTheFirstResultSetWithRowsAndSumsEveryCount) {
  Recorder sink;
  ResultRouter router(sink);
  auto cols = [](std::string name) {
    return [name] { return std::vector<ColumnHeader>{{name, "int4"}}; };
  };
  auto cells = [](std::string v) { return [v] { return RowCells{v}; }; };
  router.end_of_statement(3);  // an UPDATE first: no rows
  ASSERT_TRUE(router.row(cols("a"), cells("1")));
  ASSERT_TRUE(router.row(cols("a"), cells("2")));
  router.end_of_statement(2);
  ASSERT_TRUE(router.row(cols("b"), cells("9")));  // a later result set: dropped
  router.end_of_statement(1);
  EXPECT_EQ(router.outcome().affected, 6u);
  EXPECT_TRUE(router.outcome().header_sent);
  ASSERT_EQ(sink.headers.size(), 1u);
  EXPECT_EQ(sink.headers[0][0].name, "a");
  ASSERT_EQ(sink.rows.size(), 2u);
}

}  // namespace
}  // namespace pallwyn::db
