#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/command_env.hpp"
#include "commands/text.hpp"

namespace pallwyn::test {
namespace {

TEST(TextCommands, ReadWriteAndStampThroughTheRunner) {
  CommandEnv env(text_commands());
  const auto p = (env.dir() / "t.txt").string();
  write_file(p, "um\r\ndois\r\n");

  const Json file = resolved(env.call("text_read", {{"path", p}, {"encoding", nullptr}}));
  ASSERT_TRUE(file.is_object()) << file.dump();
  std::vector<std::string> keys;
  for (const auto& [k, v] : file.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"text", "encoding", "eol", "mtime"}));
  EXPECT_EQ(file["text"], "um\ndois\n");
  EXPECT_EQ(file["encoding"], "utf-8");
  EXPECT_EQ(file["eol"], "crlf");
  ASSERT_TRUE(file["mtime"].is_number_unsigned());

  const Json stamp = resolved(
      env.call("text_write",
               {{"path", p}, {"text", "tr\xC3\xAAs\n"}, {"encoding", "latin1"}, {"eol", "cr"}}));
  ASSERT_TRUE(stamp.is_number_unsigned()) << stamp.dump();
  EXPECT_EQ(read_file(p), "tr\xEAs\r");
  EXPECT_EQ(resolved(env.call("text_mtime", {{"path", p}})), stamp);
  EXPECT_EQ(resolved(env.call("text_mtime", {{"path", p + ".gone"}})), Json(nullptr));

  // Encoding absent reads like null.
  EXPECT_EQ(resolved(env.call("text_read", {{"path", p}}))["encoding"], "latin1");
}

TEST(TextCommands, RefusalsNameTheirCause) {
  CommandEnv env(text_commands());
  const auto p = (env.dir() / "t.txt").string();
  write_file(p, "keep");
  struct Row {
    const char* command;
    Json args;
    std::string text;
  };
  const std::vector<Row> rows = {
      {"text_write",
       {{"path", p}, {"text", "x"}, {"encoding", "utf-8"}, {"eol", "CRLF"}},
       "invalid args `eol` for command `text_write`"},
      {"text_write",
       {{"path", p}, {"text", "x"}, {"eol", "lf"}},
       "invalid args `encoding` for command `text_write`: command text_write missing required "
       "key encoding"},
      {"text_write",
       {{"path", p}, {"text", "\xE2\x82\xAC"}, {"encoding", "latin1"}, {"eol", "lf"}},
       "o caractere \"\xE2\x82\xAC\" não existe na codificação latin1 do arquivo"},
      {"text_read", {{"path", p}, {"encoding", "utf-9"}}, "codificação desconhecida: utf-9"},
      {"text_read", {{"path", p + ".gone"}}, "Erro de E/S: "},
  };
  for (const auto& r : rows) {
    const std::string got = rejection(env.call(r.command, r.args));
    EXPECT_EQ(got.rfind(r.text, 0), 0u) << r.command << ": " << got;
  }
  EXPECT_EQ(read_file(p), "keep");
}

}  // namespace
}  // namespace pallwyn::test
