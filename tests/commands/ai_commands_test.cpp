// The AI and MCP commands' arguments as the page sends them, and the answers of the inline
// ones: status before a start, a respond without isError, the audit path.
#include <gtest/gtest.h>

#include "ai/provider_stub.hpp"
#include "ai/vault_fixture.hpp"
#include "commands/ai.hpp"
#include "commands/command_env.hpp"
#include "mcp/server.hpp"

namespace pallwyn::test {
namespace {

TEST(AiCommands, ArgumentsAndInlineAnswers) {
  CommandEnv env(ai_commands());
  EXPECT_EQ(
      resolved(env.call("mcp_status")),
      Json::parse(R"({"running":false,"port":null,"client":null,"lastSeen":null,"error":null,)"
                  R"("portHeldBy":null})"));
  EXPECT_EQ(resolved(env.call("ai_audit_path")), (env.dir().path() / "ai-audit.jsonl").string());
  EXPECT_TRUE(rejection(env.call("ai_request", {{"provider", "gemini"},
                                                {"baseUrl", "https://x"},
                                                {"body", Json::object()},
                                                {"beta", nullptr}}))
                  .starts_with("invalid args `provider` for command `ai_request`"));
  EXPECT_TRUE(rejection(env.call("mcp_respond", {{"callId", "x"}, {"result", {{"isError", true}}}}))
                  .starts_with("invalid args `result` for command `mcp_respond`"));
  EXPECT_TRUE(rejection(env.call("mcp_start",
                                 {{"port", 70000}, {"tools", Json::array()}, {"instructions", ""}}))
                  .starts_with("invalid args `port` for command `mcp_start`"));
  EXPECT_TRUE(rejection(env.call("mcp_start", {{"port", 0}, {"tools", "[]"}, {"instructions", ""}}))
                  .starts_with("invalid args `tools` for command `mcp_start`"));
  // Unknown ids and repeats change nothing.
  EXPECT_EQ(resolved(env.call("mcp_respond", {{"callId", "nope"}, {"result", {{"text", "t"}}}})),
            Json(nullptr));
  EXPECT_EQ(resolved(env.call("mcp_stop")), Json(nullptr));
  // A locked vault: no token.
  EXPECT_EQ(rejection(env.call("mcp_config", {{"port", 8765}, {"regenerate", false}})),
            "O cofre está bloqueado");
}

TEST(AiCommands, ConfigGivesTheSameTokenUntilRegenerated) {
  CommandEnv env(ai_commands());
  env.app()->state->vault.path = env.dir().path() / "vault.json";
  unlock_test_vault(*env.app()->state, {{"ai:mcp", password_secret("")}});
  auto first = resolved(env.call("mcp_config", {{"port", 8765}, {"regenerate", false}}));
  ASSERT_TRUE(first.is_object()) << first.dump();
  EXPECT_EQ(first["url"], "http://127.0.0.1:8765/mcp");
  EXPECT_EQ(first["token"].get<std::string>().size(), 64u) << "an empty stored token is replaced";
  EXPECT_FALSE(first["exe"].get<std::string>().empty());
  auto second = resolved(env.call("mcp_config", {{"port", 1}, {"regenerate", false}}));
  EXPECT_EQ(second["token"], first["token"]);
  auto fresh = resolved(env.call("mcp_config", {{"port", 1}, {"regenerate", true}}));
  EXPECT_NE(fresh["token"], first["token"]);
  EXPECT_EQ(*env.app()->state->vault.unlocked->secrets.at("ai:mcp").password,
            fresh["token"].get<std::string>());
  EXPECT_FALSE(std::filesystem::exists(env.dir().path() / "mcp.json")) << "no server: no file";
}

TEST(AiCommands, RequestThroughTheCommandReachesTheProviderAndAnswers) {
  CommandEnv env(ai_commands());
  env.app()->state->vault.path = env.dir().path() / "vault.json";
  unlock_test_vault(*env.app()->state, {});
  ProviderStub stub;
  stub.set_reply({200, "application/json", R"({"choices":[{"message":{"content":"OK"}}]})"});
  auto got = resolved(env.call("ai_request", {{"provider", "openai"},
                                              {"baseUrl", stub.base() + "/v1"},
                                              {"body", {{"model", "m"}}},
                                              {"beta", nullptr}}));
  EXPECT_EQ(got["choices"][0]["message"]["content"], "OK") << got.dump();
  ASSERT_EQ(stub.requests().size(), 1u);
  EXPECT_EQ(Json::parse(stub.requests()[0].body), Json({{"model", "m"}}));
}

}  // namespace
}  // namespace pallwyn::test
