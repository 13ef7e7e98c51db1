// The RDP records the tab sends to rdp_open, read by their strict rules.
#include "rdpclient/args.hpp"

#include <gtest/gtest.h>

#include <string>

#include "json/strict_reader.hpp"
#include "lib/error.hpp"

namespace pallwyn::rdpclient {
namespace {

Result<RdpConfig> config(std::string_view text) {
  const Json j = Json::parse(text);
  return read_rdp_config(json::Value(j));
}

TEST(RdpArgs, ConfigDefaultsAndValues) {
  auto c = config(R"({"host":"srv","unknown":[1]})");
  ASSERT_TRUE(c) << display_app_error(c.error());
  EXPECT_EQ(c->host, "srv");
  EXPECT_EQ(c->port, 3389);
  EXPECT_EQ(c->username, "");
  EXPECT_FALSE(c->domain);
  EXPECT_EQ(c->security, rdp::RdpSecurity::Auto);
  EXPECT_FALSE(c->keyboard_layout);
  EXPECT_TRUE(c->clipboard);
  EXPECT_TRUE(c->sound);
  EXPECT_TRUE(c->drives.empty());

  auto full = config(
      R"({"host":"h","port":0,"domain":"  ","keyboardLayout":1046,"security":{"tls":null},)"
      R"("drives":[{"name":"a","path":"/tmp"},{"name":"b","path":"/","readOnly":true,"x":1}]})");
  ASSERT_TRUE(full) << display_app_error(full.error());
  EXPECT_EQ(full->port, 0);
  EXPECT_EQ(full->domain, "  ");
  EXPECT_EQ(full->keyboard_layout, 1046u);
  EXPECT_EQ(full->security, rdp::RdpSecurity::Tls);
  ASSERT_EQ(full->drives.size(), 2u);
  EXPECT_FALSE(full->drives[0].read_only);
  EXPECT_TRUE(full->drives[1].read_only);

  auto nulls = config(R"({"host":"h","keyboardLayout":null,"domain":null,"security":"rdp"})");
  ASSERT_TRUE(nulls);
  EXPECT_FALSE(nulls->keyboard_layout);
  EXPECT_FALSE(nulls->domain);
  EXPECT_EQ(nulls->security, rdp::RdpSecurity::Rdp);

  auto positional = config(R"(["h", 3390, "u"])");
  ASSERT_TRUE(positional);
  EXPECT_EQ(positional->port, 3390);
  EXPECT_EQ(positional->username, "u");
}

TEST(RdpArgs, BadValuesFailTheRecord) {
  struct Case {
    std::string json;
    std::string in_message;  // part of the reader's message
  } cases[] = {
      {R"({"host":"h","port":70000})", "u16"},
      {R"({"host":"h","port":-1})", "u16"},
      {R"({"host":"h","port":3389.0})", "u16"},
      {R"({"host":"h","keyboardLayout":"1046"})", "u32"},
      {R"({"host":"h","security":"NLA"})", "NLA"},
      {R"({"host":"h","security":null})", ""},
      {R"({"host":"h","drives":null})", ""},
      {R"({"host":"h","sound":null})", ""},
      {R"({"host":"h","username":null})", ""},
      {R"({"host":"h","drives":[{"name":"a"}]})", "path"},
      {R"({"port":1})", "host"},
      {R"(["h",1,"u",null,"auto",null,true,true,[],9])", "invalid length"},
  };
  for (const auto& c : cases) {
    auto r = config(c.json);
    ASSERT_FALSE(r) << c.json;
    EXPECT_NE(display_app_error(r.error()).find(c.in_message), std::string::npos)
        << c.json << ": " << display_app_error(r.error());
  }
}

TEST(RdpArgs, OpenArgsNeedTheirFirstFive) {
  const auto read = [](std::string_view text) {
    const Json j = Json::parse(text);
    return read_rdp_open_args(json::Value(j));
  };
  auto ok =
      read(R"({"sessionId":"s","connectionId":"c","rdp":{"host":"h"},"width":800,"height":600,)"
           R"("secret":null})");
  ASSERT_TRUE(ok) << display_app_error(ok.error());
  EXPECT_FALSE(ok->secret);
  EXPECT_FALSE(ok->jump);
  auto with_secret =
      read(R"({"sessionId":"s","connectionId":"c","rdp":{"host":"h"},"width":1,"height":2,)"
           R"("secret":{"password":"pw"}})");
  ASSERT_TRUE(with_secret);
  EXPECT_EQ(with_secret->secret->password, "pw");

  auto no_height = read(R"({"sessionId":"s","connectionId":"c","rdp":{"host":"h"},"width":8})");
  ASSERT_FALSE(no_height);
  EXPECT_NE(display_app_error(no_height.error()).find("height"), std::string::npos);
  auto dup = read(R"(["s","c",{"host":"h","drives":[["n"]]},1,2])");
  EXPECT_FALSE(dup);
  auto positional = read(R"(["s","c",{"host":"h"},1,2])");
  EXPECT_TRUE(positional);
  auto unknown = read(R"({"sessionId":"s","connectionId":"c","rdp":{"host":"h"},"width":1,)"
                      R"("height":2,"tabTitle":"x","jump":null})");
  ASSERT_TRUE(unknown) << display_app_error(unknown.error());
  EXPECT_FALSE(unknown->jump);
}

// A key given twice only survives in text read as a document; the record refuses it, at any
// depth, and the security's object form takes exactly one name with null.
TEST(RdpArgs, RepeatedKeysAndMalformedSecurityObjectsFail) {
  struct Case {
    std::string text;
    std::string in_message;
  } cases[] = {
      {R"({"sessionId":"s","sessionId":"t","connectionId":"c","rdp":{"host":"h"},"width":1,)"
       R"("height":2})",
       "duplicate field `sessionId`"},
      {R"({"sessionId":"s","connectionId":"c","rdp":{"host":"h","port":1,"port":2},"width":1,)"
       R"("height":2})",
       "duplicate field `port`"},
      {R"({"sessionId":"s","connectionId":"c","rdp":{"host":"h","drives":[{"name":"a",)"
       R"("path":"/","path":"/tmp"}]},"width":1,"height":2})",
       "duplicate field `path`"},
      {R"({"sessionId":"s","connectionId":"c","rdp":{"host":"h","security":{"tls":1}},)"
       R"("width":1,"height":2})",
       ""},
      {R"({"sessionId":"s","connectionId":"c","rdp":{"host":"h","security":{"tls":null,)"
       R"("rdp":null}},"width":1,"height":2})",
       ""},
      {R"({"sessionId":"s","connectionId":"c","rdp":{"host":"h","security":{"Tls":null}},)"
       R"("width":1,"height":2})",
       "Tls"},
  };
  for (const auto& c : cases) {
    auto doc = json::parse_document(c.text);
    ASSERT_TRUE(doc) << c.text;
    auto r = read_rdp_open_args(doc->root());
    ASSERT_FALSE(r) << c.text;
    EXPECT_NE(display_app_error(r.error()).find(c.in_message), std::string::npos)
        << c.text << ": " << display_app_error(r.error());
  }
}

}  // namespace
}  // namespace pallwyn::rdpclient
