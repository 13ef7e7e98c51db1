// AI provider requests against a loopback stand-in provider (HTTP, and HTTPS with a test CA):
// the path, the headers and their order, the body byte for byte, every error reply, and the
// cases where nothing may be sent at all.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "ai/provider_stub.hpp"
#include "ai/request.hpp"
#include "ai/vault_fixture.hpp"
#include "harness/test_app.hpp"
#include "lib/error.hpp"

namespace pallwyn::ai {
namespace {

using pallwyn::test::ProviderStub;
using pallwyn::test::StubReply;
using pallwyn::test::TestApp;

const Json kBody = Json::parse(R"({"model":"m","max_tokens":64,"messages":[{"role":"user",)"
                               R"("content":"Olá \"mundo\"\n"}],"temperature":0.5})");

struct Env {
  TestApp t;
  Env() { pallwyn::test::unlock_test_vault(*t.app->state); }
  void save_key(AiProvider provider, const std::string& base, const std::string& key) {
    ASSERT_TRUE(t.run(ai_key_save(t.app, provider, base, key)).has_value());
  }
  // Puts a key in the vault as an older build did: no record of what it is for.
  void put_raw_key(const std::string& key) {
    t.app->state->vault.unlocked->secrets[std::string(kKeyEntry)] =
        pallwyn::test::password_secret(key);
  }
  Result<Json> request(AiProvider provider, std::string base, std::optional<std::string> beta = {},
                       std::string ca_file = {}) {
    AiRequest r{provider, std::move(base), kBody, std::move(beta), {}};
    return t.run(ai_request(t.app, std::move(r), AiRequestOptions{std::move(ca_file)}));
  }
};

std::string text_of(const Result<Json>& r) { return r ? r->dump() : display_app_error(r.error()); }

TEST(AiRequest, AnthropicPathHeadersInOrderAndTheBodyByteForByte) {
  ProviderStub stub;
  stub.set_reply({200, "application/json", R"({"id":"msg","content":[]})"});
  Env env;
  env.save_key(AiProvider::Anthropic, stub.base() + "/v1", "sk-ant-123");

  // Leading space, the version segment and trailing slashes; then the same without "/v1".
  for (const std::string& base : {" " + stub.base() + "/v1//", stub.base()}) {
    auto got = env.request(AiProvider::Anthropic, base, "tools-2024");
    ASSERT_TRUE(got) << text_of(got);
    EXPECT_EQ(*got, Json::parse(R"({"id":"msg","content":[]})"));
  }
  auto seen = stub.requests();
  ASSERT_EQ(seen.size(), 2u);
  for (const auto& r : seen) {
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/v1/messages");
    EXPECT_EQ(r.body, kBody.dump());
    EXPECT_EQ(*r.header("content-type"), "application/json");
    EXPECT_EQ(*r.header("anthropic-version"), "2023-06-01");
    EXPECT_EQ(*r.header("x-api-key"), "sk-ant-123");
    EXPECT_EQ(*r.header("anthropic-beta"), "tools-2024");
    EXPECT_EQ(r.header("authorization"), nullptr);
    // Ours in the order given, whatever curl puts around them.
    std::vector<std::string> ours;
    for (const auto& n : r.names()) {
      if (n == "content-type" || n.starts_with("anthropic") || n == "x-api-key") ours.push_back(n);
    }
    EXPECT_EQ(ours, (std::vector<std::string>{"content-type", "anthropic-version", "x-api-key",
                                              "anthropic-beta"}));
  }
}

TEST(AiRequest, OpenAiSendsTheBearerOnlyWithAKeyAndNeverTheBeta) {
  ProviderStub stub;
  stub.set_reply({200, "application/json", R"({"choices":[]})"});
  Env env;
  // No key: a local server needs none.
  auto bare = env.request(AiProvider::OpenAi, stub.base() + "/v1/", "ignored");
  ASSERT_TRUE(bare) << text_of(bare);
  env.save_key(AiProvider::OpenAi, stub.base() + "/v1", "sk-open");
  auto keyed = env.request(AiProvider::OpenAi, stub.base() + "/v1", "ignored");
  ASSERT_TRUE(keyed) << text_of(keyed);

  auto seen = stub.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].target, "/v1/chat/completions");
  EXPECT_EQ(seen[0].header("authorization"), nullptr);
  EXPECT_EQ(*seen[1].header("authorization"), "Bearer sk-open");
  for (const auto& r : seen) {
    EXPECT_EQ(r.header("anthropic-beta"), nullptr);
    EXPECT_EQ(r.header("anthropic-version"), nullptr);
    EXPECT_EQ(r.body, kBody.dump());
  }
}

TEST(AiRequest, ErrorRepliesAreToldWithTheirStatusAndDetail) {
  const std::string html = "<html>" + std::string(400, 'x') + "</html>";
  const std::string no_message = R"({"error":{"type":"overloaded","code":7}})";
  struct Case {
    StubReply reply;
    std::string expected;
  } cases[] = {
      {{401, "application/json", R"({"error":{"message":"invalid x-api-key"}})"},
       "provedor de IA respondeu 401: invalid x-api-key"},
      {{500, "application/json", R"({"error":"boom"})"}, "provedor de IA respondeu 500: boom"},
      {{400, "application/json", no_message}, "provedor de IA respondeu 400: " + no_message},
      {{502, "text/html", html}, "provedor de IA respondeu 502: " + html.substr(0, 300)},
      {{200, "text/plain", "OK, not JSON"}, "resposta inválida do provedor de IA"},
      {{200, "application/json", "null"}, "resposta inválida do provedor de IA"},
      // A redirect is an answer like any other: never followed.
      {{302, "text/plain", "moved", "Location: /elsewhere\r\n"},
       "provedor de IA respondeu 302: moved"},
  };
  ProviderStub stub;
  Env env;
  env.save_key(AiProvider::Anthropic, stub.base(), "k");
  std::size_t sent = 0;
  for (const auto& c : cases) {
    stub.set_reply(c.reply);
    auto got = env.request(AiProvider::Anthropic, stub.base());
    ASSERT_FALSE(got) << c.expected;
    EXPECT_EQ(display_app_error(got.error()), c.expected);
    EXPECT_EQ(stub.requests().size(), ++sent) << "one request per call, redirect not followed";
  }
}

std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// An array of `count` empty objects: count + 1 values in three bytes each.
std::string tiny_values(std::size_t count) {
  std::string out = "[";
  out.reserve(3 * count + 2);
  for (std::size_t i = 0; i < count; ++i) out += i == 0 ? "{}" : ",{}";
  return out + "]";
}

// Hostile replies: nesting deeper than the reader takes, bodies past the cap, announced or
// not, and replies within the cap made of millions of tiny values. Each fails with a text of
// its own and the back end lives on.
TEST(AiRequest, DeepAndHugeRepliesFailCleanly) {
  const std::string deep = nested(100000);
  const std::string huge(33u << 20, ' ');
  const std::string too_many =
      "resposta do provedor de IA com valores demais: mais de " + std::to_string(kMaxReplyValues);
  // Just under the byte cap: eleven million objects, which the reader stops at the bound.
  const std::string within_cap = tiny_values((32u << 20) / 3 - 1);
  ASSERT_LT(within_cap.size(), 32u << 20);
  struct Case {
    std::string what;
    StubReply reply;
    std::string expected;
  } cases[] = {
      {"128 deep", {200, "application/json", nested(128), "", false}, ""},
      {"129 deep",
       {200, "application/json", nested(129), "", false},
       "resposta inválida do provedor de IA"},
      {"100,000 deep",
       {200, "application/json", deep, "", false},
       "resposta inválida do provedor de IA"},
      {"100,000 deep with an error status",
       {500, "application/json", deep, "", false},
       "provedor de IA respondeu 500: " + deep.substr(0, 300)},
      {"tiny values up to the bound",
       {200, "application/json", tiny_values(kMaxReplyValues - 1), "", false},
       ""},
      {"one tiny value past the bound",
       {200, "application/json", tiny_values(kMaxReplyValues), "", false},
       too_many},
      {"32 MiB of tiny values", {200, "application/json", within_cap, "", false}, too_many},
      {"32 MiB of tiny values with an error status",
       {500, "application/json", within_cap, "", false},
       "provedor de IA respondeu 500: " + within_cap.substr(0, 300)},
      {"over the cap, announced",
       {200, "application/json", huge, "", false},
       "resposta do provedor de IA grande demais: mais de 32 MB"},
      {"over the cap, no length",
       {200, "application/json", huge, "", true},
       "resposta do provedor de IA grande demais: mais de 32 MB"},
  };
  ProviderStub stub;
  Env env;
  env.save_key(AiProvider::Anthropic, stub.base(), "k");
  for (const auto& c : cases) {
    stub.set_reply(c.reply);
    auto got = env.request(AiProvider::Anthropic, stub.base());
    if (c.expected.empty()) {
      EXPECT_TRUE(got) << c.what << ": " << text_of(got);
      continue;
    }
    ASSERT_FALSE(got) << c.what;
    EXPECT_EQ(display_app_error(got.error()), c.expected) << c.what;
  }
}

TEST(AiRequest, NothingIsSentWhenTheKeyCannotOrMustNotGo) {
  ProviderStub stub;
  const std::string base = stub.base();
  struct Case {
    std::string what;
    std::function<void(Env&)> arrange;
    AiProvider provider;
    std::string base;
    std::string expected_prefix;
  } cases[] = {
      {"vault locked", [](Env& e) { e.t.app->state->vault.unlocked.reset(); },
       AiProvider::Anthropic, base, "O cofre está bloqueado"},
      {"vault locked, openai too", [](Env& e) { e.t.app->state->vault.unlocked.reset(); },
       AiProvider::OpenAi, base, "O cofre está bloqueado"},
      {"no key", [](Env&) {}, AiProvider::Anthropic, base,
       "Informe a chave de API da Anthropic em Configurações → IA."},
      {"blank key", [&](Env& e) { e.save_key(AiProvider::Anthropic, base, "   "); },
       AiProvider::Anthropic, base, "Informe a chave de API da Anthropic"},
      {"key with CR LF",
       [&](Env& e) { e.save_key(AiProvider::Anthropic, base, "abc\r\nX-Evil: 1"); },
       AiProvider::Anthropic, base,
       "não foi possível falar com o provedor de IA: valor inválido no cabeçalho x-api-key"},
      {"key with a control character",
       [&](Env& e) {
         e.save_key(AiProvider::OpenAi, base,
                    "abc\x01"
                    "def");
       },
       AiProvider::OpenAi, base,
       "não foi possível falar com o provedor de IA: valor inválido no cabeçalho authorization"},
      {"key of another origin",
       [&](Env& e) { e.save_key(AiProvider::Anthropic, "https://api.example.com", "k"); },
       AiProvider::Anthropic, base, "A chave de API guardada no cofre é de outro provedor"},
      {"key of another provider", [&](Env& e) { e.save_key(AiProvider::OpenAi, base, "k"); },
       AiProvider::Anthropic, base, "A chave de API guardada no cofre é de outro provedor"},
      {"key stored without what it is for", [](Env& e) { e.put_raw_key("old"); },
       AiProvider::Anthropic, base, "A chave de API guardada no cofre é de outro provedor"},
      {"other scheme", [](Env&) {}, AiProvider::OpenAi, " ftp://127.0.0.1/",
       "endereço do provedor de IA inválido:  ftp://127.0.0.1/"},
      {"scheme in capitals", [](Env&) {}, AiProvider::OpenAi, "HTTP://127.0.0.1",
       "endereço do provedor de IA inválido: HTTP://127.0.0.1"},
      {"credentials in the address", [](Env&) {}, AiProvider::OpenAi, "http://u:p@127.0.0.1",
       "endereço do provedor de IA inválido"},
  };
  for (auto& c : cases) {
    Env e;
    c.arrange(e);
    auto got = e.request(c.provider, c.base);
    ASSERT_FALSE(got) << c.what << ": " << text_of(got);
    EXPECT_TRUE(display_app_error(got.error()).starts_with(c.expected_prefix))
        << c.what << ": " << display_app_error(got.error());
  }
  EXPECT_EQ(stub.connections(), 0u) << "no case may reach the provider";
}

// The settings say which address a stored key belongs to, so a corrected address that would
// go out without it is seen before the test is run.
TEST(AiKeyStatus, TellsWhichProviderAndOriginTheStoredKeyIsFor) {
  struct Case {
    std::string what;
    std::function<void(Env&)> arrange;
    AiProvider provider;
    std::string base;
    bool stored;
    std::optional<AiProvider> bound;
    std::string origin;
    bool matches;
  } cases[] = {
      {"nothing stored", [](Env&) {}, AiProvider::OpenAi, "http://127.0.0.1:8080", false,
       std::nullopt, "", false},
      {"the same origin, written another way",
       [](Env& e) { e.save_key(AiProvider::OpenAi, "http://127.0.0.1:8080/v1/", "k"); },
       AiProvider::OpenAi, "http://127.0.0.1:8080", true, AiProvider::OpenAi,
       "http://127.0.0.1:8080", true},
      {"the address corrected after saving",
       [](Env& e) { e.save_key(AiProvider::OpenAi, "http://127.0.0.1:8008", "k"); },
       AiProvider::OpenAi, "http://127.0.0.1:8080", true, AiProvider::OpenAi,
       "http://127.0.0.1:8008", false},
      {"another provider",
       [](Env& e) { e.save_key(AiProvider::Anthropic, "https://api.example.com", "k"); },
       AiProvider::OpenAi, "https://api.example.com", true, AiProvider::Anthropic,
       "https://api.example.com:443", false},
      {"an address still being typed",
       [](Env& e) { e.save_key(AiProvider::OpenAi, "http://127.0.0.1:8008", "k"); },
       AiProvider::OpenAi, "http://", true, AiProvider::OpenAi, "http://127.0.0.1:8008", false},
      {"stored by an older build", [](Env& e) { e.put_raw_key("old"); }, AiProvider::OpenAi,
       "http://127.0.0.1:8080", true, std::nullopt, "", false},
  };
  for (auto& c : cases) {
    Env e;
    c.arrange(e);
    auto got = e.t.run(ai_key_status(e.t.app, c.provider, c.base));
    ASSERT_TRUE(got) << c.what << ": " << display_app_error(got.error());
    EXPECT_EQ(got->stored, c.stored) << c.what;
    EXPECT_EQ(got->bound_provider, c.bound) << c.what;
    EXPECT_EQ(got->bound_origin, c.origin) << c.what;
    EXPECT_EQ(got->matches, c.matches) << c.what;
  }
  Env locked;
  locked.t.app->state->vault.unlocked.reset();
  auto got = locked.t.run(ai_key_status(locked.t.app, AiProvider::OpenAi, "http://127.0.0.1"));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind(), ErrorKind::VaultLocked);
}

TEST(AiRequest, AKeyGoesOverPlainHttpOnlyToThisComputer) {
  Env env;
  // A name that never resolves: the refusal comes before any lookup or connection.
  env.save_key(AiProvider::OpenAi, "http://provider.invalid/v1", "k");
  auto got = env.request(AiProvider::OpenAi, "http://provider.invalid/v1");
  ASSERT_FALSE(got);
  EXPECT_EQ(display_app_error(got.error()),
            "A chave de API só é enviada por https, ou por http a este computador: "
            "http://provider.invalid/v1/chat/completions");

  // openai with a key of another origin: sent without it.
  ProviderStub stub;
  stub.set_reply({200, "application/json", "{}"});
  auto local = env.request(AiProvider::OpenAi, stub.base("http", "localhost"));
  ASSERT_TRUE(local) << text_of(local);
  EXPECT_EQ(stub.requests().at(0).header("authorization"), nullptr);
}

TEST(AiRequest, HttpsWithATestCaAndFailuresToConnect) {
  pallwyn::test::TempDir dir;
  auto certs = pallwyn::test::make_test_certificates(dir.path(), "DNS:localhost,IP:127.0.0.1");
  ProviderStub stub(certs);
  stub.set_reply({200, "application/json", R"({"ok":true})"});
  Env env;
  const std::string base = stub.base("https");
  env.save_key(AiProvider::Anthropic, base + "/", "sk-tls");

  auto trusted = env.request(AiProvider::Anthropic, base, std::nullopt, certs.ca.string());
  ASSERT_TRUE(trusted) << text_of(trusted);
  EXPECT_EQ(*trusted, Json::parse(R"({"ok":true})"));
  ASSERT_EQ(stub.requests().size(), 1u);
  EXPECT_EQ(*stub.requests()[0].header("x-api-key"), "sk-tls");
  EXPECT_EQ(stub.requests()[0].body, kBody.dump());

  // The system's trust store does not know the test CA: nothing is sent.
  auto untrusted = env.request(AiProvider::Anthropic, base);
  ASSERT_FALSE(untrusted);
  EXPECT_TRUE(display_app_error(untrusted.error())
                  .starts_with("não foi possível falar com o provedor de IA: "))
      << display_app_error(untrusted.error());
  EXPECT_EQ(stub.requests().size(), 1u);

  // Nothing listening.
  auto closed = pallwyn::test::listen_on_loopback(1);
  const std::string gone = "http://127.0.0.1:" + std::to_string(closed.port);
  ::close(closed.fd);
  auto refused = env.request(AiProvider::OpenAi, gone);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(display_app_error(refused.error())
                  .starts_with("não foi possível falar com o provedor de IA: "));
}

}  // namespace
}  // namespace pallwyn::ai
