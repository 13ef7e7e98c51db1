// The MCP server's HTTP subset without sockets: heads, lengths, which origins and hosts get
// in, the bearer check and the response bytes.
#include "mcp/http_wire.hpp"

#include <gtest/gtest.h>

namespace pallwyn::mcp {
namespace {

TEST(McpHttpWire, ReadsTheHeadAsTheServerSeesIt) {
  auto head = parse_head(
      "POST  /mcp?session=1 HTTP/1.1\r\nHost: 127.0.0.1:8765\r\n X-Thing :  a b \r\n"
      "no colon here\r\nx-thing: last\nAuthorization: Bearer t\r\n\r\n");
  EXPECT_EQ(head.method, "POST");
  EXPECT_EQ(head.path, "/mcp");
  EXPECT_EQ(*head.header("host"), "127.0.0.1:8765");
  EXPECT_EQ(*head.header("x-thing"), "last");
  EXPECT_EQ(*head.header("authorization"), "Bearer t");
  EXPECT_EQ(head.headers.size(), 3u);
  EXPECT_EQ(parse_head("\r\n\r\n").method, "");
}

TEST(McpHttpWire, ContentLengthOnlyAsAPlainNumber) {
  struct Case {
    std::string_view text;
    std::uint64_t value;
  } cases[] = {{"12", 12},
               {"+7", 7},
               {"", 0},
               {"-1", 0},
               {"1x", 0},
               {" 3", 0},
               {"18446744073709551615", 18446744073709551615ull},
               {"18446744073709551616", 0},
               {"4194305", 4194305}};
  for (const auto& c : cases) EXPECT_EQ(parse_content_length(c.text), c.value) << c.text;
}

TEST(McpHttpWire, OnlyThisComputersOriginsAndHostsGetIn) {
  for (std::string_view ok :
       {"http://127.0.0.1", "http://localhost:3000/", "http://[::1]:1//", "http://localhost"}) {
    EXPECT_TRUE(origin_allowed(ok)) << ok;
  }
  for (std::string_view bad :
       {"null", "http://localhost.evil.com", "https://localhost", "http://LOCALHOST",
        "http://127.0.0.1.nip.io", "", "file://", "http://localhost:1@evil",
        "http://localhost:99999999", "http://localhost:65536",
        "http://localhost:", "http://[::1]:80/x", "http://127.0.0.1:80:80"}) {
    EXPECT_FALSE(origin_allowed(bad)) << bad;
  }
  for (std::string_view ok :
       {"127.0.0.1", "127.0.0.1:8765", "localhost:1", "LocalHost", "[::1]:9000"}) {
    EXPECT_TRUE(host_allowed(ok)) << ok;
  }
  // A rebound name still arrives with its own name.
  for (std::string_view bad :
       {"evil.example:8765", "localhost.evil.com", "127.0.0.1.evil", "127.0.0.1:", "127.0.0.1:80a",
        "", "[::1]x", "localhost:99999", "localhost:1@evil"}) {
    EXPECT_FALSE(host_allowed(bad)) << bad;
  }
}

TEST(McpHttpWire, BearerTokenChecks) {
  const std::string token(64, 'a');
  EXPECT_TRUE(bearer_matches("Bearer " + token, token));
  EXPECT_TRUE(bearer_matches("bearer    " + token + "  ", token));
  EXPECT_FALSE(bearer_matches("BEARER " + token, token));
  EXPECT_FALSE(bearer_matches("Bearer " + token + "a", token));
  EXPECT_FALSE(bearer_matches("Bearer " + token.substr(1), token));
  EXPECT_FALSE(bearer_matches("Bearer " + std::string(63, 'a') + "b", token));
  EXPECT_FALSE(bearer_matches("Basic " + token, token));
  EXPECT_FALSE(bearer_matches("Bearer", token));
}

// Each row breaks one more rule than the row after it: the first rule broken names the refusal.
TEST(McpHttpWire, TheGateRefusesInItsOrder) {
  const std::string token(64, 't');
  const std::string good = "Authorization: Bearer " + token + "\r\n";
  struct Case {
    std::string what;
    std::string head;
    bool running;
    std::optional<Refusal> refusal;
  } cases[] = {
      {"chunked before all",
       "POST /x HTTP/1.1\r\nTransfer-Encoding: CHUNKED\r\nContent-Length: 4194305\r\n"
       "Origin: null\r\n\r\n",
       false, Refusal{411, "use Content-Length"}},
      {"too large before the path",
       "POST /x HTTP/1.1\r\nContent-Length: 4194305\r\nOrigin: null\r\n\r\n", false,
       Refusal{413, "body too large"}},
      {"path before the origin", "POST /x HTTP/1.1\r\nOrigin: null\r\nHost: evil\r\n\r\n", false,
       Refusal{404, "not found"}},
      {"origin before the host", "POST /mcp HTTP/1.1\r\nOrigin: null\r\nHost: evil\r\n\r\n", false,
       Refusal{403, "origin not allowed"}},
      {"host before running", "POST /mcp HTTP/1.1\r\nHost: evil\r\n\r\n", false,
       Refusal{403, "host not allowed"}},
      {"stopped before the token", "POST / HTTP/1.1\r\nHost: localhost:1\r\n\r\n", false,
       Refusal{403, "stopped"}},
      {"no token", "POST / HTTP/1.1\r\nHost: localhost:1\r\n\r\n", true,
       Refusal{401, "invalid token"}},
      {"another token", "POST / HTTP/1.1\r\nAuthorization: Bearer x\r\n\r\n", true,
       Refusal{401, "invalid token"}},
      {"in", "POST /mcp HTTP/1.1\r\nContent-Length: 4194304\r\n" + good + "\r\n", true,
       std::nullopt},
      {"any method passes the gate",
       "GET /mcp HTTP/1.1\r\nOrigin: http://[::1]\r\n" + good + "\r\n", true, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto head = parse_head(c.head);
    const auto got =
        refusal_of(head, c.running ? std::optional<std::string_view>(token) : std::nullopt);
    EXPECT_EQ(got, c.refusal) << c.what;
  }
  EXPECT_EQ(body_length(parse_head("POST / HTTP/1.1\r\ncontent-length: +12\r\n\r\n")), 12u);
}

TEST(McpHttpWire, ResponsesCarryTheFixedHeaders) {
  EXPECT_EQ(http_response(200, std::string_view("{}")),
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n"
            "Connection: keep-alive\r\n\r\n{}");
  EXPECT_EQ(http_response(405, std::nullopt),
            "HTTP/1.1 405 Method Not Allowed\r\nContent-Type: text/plain; charset=utf-8\r\n"
            "Content-Length: 0\r\nAllow: POST\r\nConnection: keep-alive\r\n\r\n");
  EXPECT_TRUE(http_response(431, std::string_view("headers too large"))
                  .starts_with("HTTP/1.1 431 Error\r\nContent-Type: text/plain; charset=utf-8"));
}

}  // namespace
}  // namespace pallwyn::mcp
