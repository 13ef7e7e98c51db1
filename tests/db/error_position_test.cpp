// The place of a server's error in the statement, in characters from 1.
#include "db/error_position.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace pallwyn::db {
namespace {

TEST(DbErrorPosition, PostgresFieldAndMysqlSyntaxMessages) {
  EXPECT_EQ(postgres_error_position("8"), 8u);
  EXPECT_EQ(postgres_error_position(nullptr), std::nullopt);
  EXPECT_EQ(postgres_error_position("0"), std::nullopt);
  EXPECT_EQ(postgres_error_position("x"), std::nullopt);

  const std::string manual =
      "You have an error in your SQL syntax; check the manual that corresponds to your MariaDB "
      "server version for the right syntax to use ";
  struct Case {
    std::string what;
    std::string statement;
    std::string message;
    std::optional<std::size_t> at;
  } cases[] = {
      {"first line", "selec 1", manual + "near 'selec 1' at line 1", 1u},
      {"inside a line", "select * fro t", manual + "near 'fro t' at line 1", 10u},
      // The same words earlier in the text do not count: the search starts at the line.
      {"a later line", "select 1 fro\nunion select 2 fro t", manual + "near 'fro t' at line 2",
       29u},
      {"characters, not bytes", "select 'ção' fro t", manual + "near 'fro t' at line 1", 14u},
      {"at the end", "select * from", manual + "near '' at line 1", 13u},
      {"a fragment cut inside a character", "select 1 fro ç", manual + "near 'fro \xC3' at line 1",
       10u},
      {"another error", "select 1", "Table 'x.t' doesn't exist", std::nullopt},
      {"a line the statement lacks", "select", manual + "near 'x' at line 3", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(mysql_error_position(c.statement, c.message), c.at) << c.what;
}

}  // namespace
}  // namespace pallwyn::db
