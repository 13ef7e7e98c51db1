// The MCP server over raw sockets on 127.0.0.1: the transport's answers to every kind of bad
// request, pipelining, batches, a slow client, the token's life, the start/stop state and the
// JSON-RPC methods with the tool-call relay.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <future>
#include <optional>

#include "harness/loopback.hpp"
#include "mcp/config.hpp"
#include "mcp/jsonrpc.hpp"
#include "mcp/mcp_env.hpp"

namespace pallwyn::mcp::test {
namespace {

std::string auth(const McpEnv& env) { return "Authorization: Bearer " + env.token(); }

const std::string kPing = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";

TEST(McpTransport, RefusalsInTheirOrder) {
  McpEnv env;
  env.start();
  const std::string good = auth(env);
  struct Case {
    std::string what;
    std::string request;
    int status;
    std::string body;
    bool closes;
  } cases[] = {
      {"other path", post("/mcp/", kPing, {good}), 404, "not found", true},
      {"path before token", post("/x", kPing, {"Authorization: Bearer nope"}), 404, "not found",
       true},
      {"foreign origin", post("/mcp", kPing, {"Origin: http://evil.example", good}), 403,
       "origin not allowed", true},
      {"origin null", post("/mcp", kPing, {"Origin: null", good}), 403, "origin not allowed", true},
      {"origin with a user part", post("/mcp", kPing, {"Origin: http://localhost:1@evil", good}),
       403, "origin not allowed", true},
      {"rebound host name", post("/mcp", kPing, {"Host: evil.example:1", good}), 403,
       "host not allowed", true},
      {"no token", post("/mcp", kPing, {}), 401, "invalid token", true},
      {"wrong token", post("/mcp", kPing, {"Authorization: Bearer " + std::string(64, '0')}), 401,
       "invalid token", true},
      {"scheme in capitals", post("/mcp", kPing, {"Authorization: BEARER " + env.token()}), 401,
       "invalid token", true},
      {"GET", post("/mcp", "", {good}, "GET"), 405, "", false},
      {"not JSON", post("/mcp?x=1", "{", {good}), 400, "", false},
      {"chunked", "POST /mcp HTTP/1.1\r\nTransfer-Encoding: gzip, CHUNKED\r\n" + good + "\r\n\r\n",
       411, "use Content-Length", true},
      {"too large", "POST /mcp HTTP/1.1\r\nContent-Length: 4194305\r\n\r\n", 413, "body too large",
       true},
      {"head too large", "POST /mcp HTTP/1.1\r\nX: " + std::string(70000, 'a') + "\r\n\r\n", 431,
       "headers too large", true},
  };
  for (const auto& c : cases) {
    RawClient client(env.port());
    client.send(c.request);
    auto r = client.read();
    EXPECT_EQ(r.status, c.status) << c.what;
    if (!c.body.empty()) {
      EXPECT_EQ(r.body, c.body) << c.what;
    }
    if (c.closes) {
      EXPECT_TRUE(client.closed()) << c.what;
    } else {
      // The connection stays usable.
      client.send(post("/", kPing, {good}));
      EXPECT_EQ(client.read().status, 200) << c.what;
    }
    if (c.status == 405) {
      EXPECT_EQ(r.headers["Allow"], "POST");
      EXPECT_EQ(r.headers["Content-Length"], "0");
      EXPECT_EQ(r.headers["Content-Type"], "text/plain; charset=utf-8");
    }
    if (c.what == "not JSON") {
      auto e = Json::parse(r.body);
      EXPECT_EQ(e["error"]["code"], -32700);
      EXPECT_TRUE(e["id"].is_null());
      EXPECT_TRUE(e["error"]["message"].get<std::string>().starts_with("parse error: "));
    }
  }
}

// Whoever lacks the token is answered from the head: the body it announces is never waited
// for (and never read), and the connection ends.
TEST(McpTransport, ARefusedHeadIsAnsweredBeforeItsBodyIsSent) {
  McpEnv env;
  env.start();
  const std::string announced = "Content-Length: 4194304\r\n";
  struct Case {
    std::string what, head;
    int status;
  } cases[] = {
      {"no token", "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\n" + announced + "\r\n", 401},
      {"wrong token",
       "POST /mcp HTTP/1.1\r\nAuthorization: Bearer " + std::string(64, '1') + "\r\n" + announced +
           "\r\n",
       401},
      {"other path", "POST /other HTTP/1.1\r\n" + announced + "\r\n", 404},
      {"foreign origin",
       "POST /mcp HTTP/1.1\r\nOrigin: http://localhost:99999999\r\n" + announced + "\r\n", 403},
  };
  for (const auto& c : cases) {
    RawClient client(env.port());
    client.send(c.head);
    const auto r = client.read();
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_TRUE(client.closed()) << c.what;
  }
}

TEST(McpTransport, EndsOfInputPipeliningBatchesAndNotifications) {
  McpEnv env;
  env.start();
  const std::string good = auth(env);
  {
    RawClient quiet(env.port());
    quiet.shut_write();
    EXPECT_TRUE(quiet.closed()) << "no byte sent, no answer";
  }
  {
    RawClient partial(env.port());
    partial.send("POST /mcp HTTP/1.1\r\nHost: 127.0.0.1");
    partial.shut_write();
    auto r = partial.read();
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body, "eof");
  }
  {
    RawClient short_body(env.port());
    short_body.send("POST /mcp HTTP/1.1\r\nContent-Length: 10\r\n" + good + "\r\n\r\n{}");
    short_body.shut_write();
    auto r = short_body.read();
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body, "body");
  }
  RawClient client(env.port());
  // Two requests and a notification in one write, bare line feeds in the last head.
  std::string pipelined =
      post("/mcp", R"({"jsonrpc":"2.0","id":"a","method":"ping"})", {good}) +
      post("/mcp", R"({"jsonrpc":"2.0","method":"notifications/initialized"})", {good}) +
      "POST / HTTP/1.1\n" + good + "\nContent-Length: " + std::to_string(kPing.size()) + "\n\n" +
      kPing;
  client.send(pipelined);
  auto first = client.read();
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(first.body, R"({"jsonrpc":"2.0","id":"a","result":{}})");
  EXPECT_EQ(first.headers["Content-Type"], "application/json");
  EXPECT_EQ(first.headers["Connection"], "keep-alive");
  auto second = client.read();
  EXPECT_EQ(second.status, 202);
  EXPECT_EQ(second.body, "");
  EXPECT_EQ(second.headers["Content-Length"], "0");
  EXPECT_EQ(client.read().body, R"({"jsonrpc":"2.0","id":1,"result":{}})");

  // A batch: answers in order, the notification without one; only notifications, or none: 202.
  client.send(post("/mcp",
                   R"([{"jsonrpc":"2.0","id":2,"method":"ping"},)"
                   R"({"jsonrpc":"2.0","method":"notifications/x"},)"
                   R"({"jsonrpc":"2.0","id":3,"method":"nope"},)"
                   R"({"jsonrpc":"2.0","id":4},{"jsonrpc":"2.0","id":5,"result":{}}])",
                   {good}));
  auto batch = client.read();
  EXPECT_EQ(batch.status, 200);
  EXPECT_EQ(
      batch.body,
      R"([{"jsonrpc":"2.0","id":2,"result":{}},)"
      R"({"jsonrpc":"2.0","id":3,"error":{"code":-32601,"message":"method not found: nope"}},)"
      R"({"jsonrpc":"2.0","id":4,"error":{"code":-32600,)"
      R"("message":"invalid request: the method must be a string"}}])");
  client.send(post("/mcp", R"([{"jsonrpc":"2.0","method":"notifications/x"}])", {good}));
  EXPECT_EQ(client.read().status, 202);
  client.send(post("/mcp", "[]", {good}));
  EXPECT_EQ(client.read().status, 202);
}

TEST(McpTransport, ASlowClientIsServedAndHoldsUpNoOne) {
  McpEnv env;
  env.start();
  const std::string request = post("/mcp", kPing, {auth(env)});
  RawClient slow(env.port());
  // One byte a second for a while; meanwhile another client gets its answer.
  for (std::size_t i = 0; i < 4; ++i) {
    slow.send(request.substr(i, 1));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    RawClient other(env.port());
    other.send(request);
    EXPECT_EQ(other.read().status, 200);
  }
  slow.send(request.substr(4));
  auto r = slow.read();
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"jsonrpc":"2.0","id":1,"result":{}})");
}

TEST(McpTransport, ARegeneratedTokenLocksTheOldOneOut) {
  McpEnv env;
  env.start();
  const std::string old_token = env.token();
  RawClient client(env.port());
  client.send(post("/mcp", kPing, {"Authorization: Bearer " + old_token}));
  EXPECT_EQ(client.read().status, 200);

  auto info = env.t.run(mcp_config(env.t.app, 8765, true));
  ASSERT_TRUE(info.has_value());
  const std::string fresh = (*info)["token"].get<std::string>();
  EXPECT_NE(fresh, old_token);
  EXPECT_EQ((*info)["url"], "http://127.0.0.1:8765/mcp");
  // The file follows the running server's port, not the argument.
  EXPECT_EQ(env.file(), Json::parse(R"({"port":)" + std::to_string(env.port()) + R"(,"token":")" +
                                    fresh + "\"}"));

  {
    RawClient stale(env.port());
    stale.send(post("/mcp", kPing, {"Authorization: Bearer " + old_token}));
    EXPECT_EQ(stale.read().status, 401);
  }
  client.send(post("/mcp", kPing, {"Authorization: Bearer " + fresh}));
  EXPECT_EQ(client.read().status, 200);

  // A stopped server: its open connections are told so before any token check.
  mcp_stop_server(env.t.app);
  client.send(post("/mcp", kPing, {"Authorization: Bearer wrong"}));
  auto stopped = client.read();
  EXPECT_EQ(stopped.status, 403);
  EXPECT_EQ(stopped.body, "stopped");
}

TEST(McpServer, StartStopStatusAndTheFile) {
  McpEnv env;
  EXPECT_EQ(
      status_to_json(status_copy()),
      Json::parse(R"({"running":false,"port":null,"client":null,"lastSeen":null,"error":null,)"
                  R"("portHeldBy":null})"));
  // A locked vault: no token, no server.
  auto unlocked = std::move(env.t.app->state->vault.unlocked);
  auto locked = env.t.run(mcp_start(env.t.app, 0, kTools, ""));
  ASSERT_FALSE(locked);
  EXPECT_EQ(display_app_error(locked.error()), "O cofre está bloqueado");
  env.t.app->state->vault.unlocked = std::move(unlocked);

  env.start(0);
  const auto port = env.port();
  ASSERT_NE(port, 0) << "port 0: the port bound is the one told";
  const auto path = env.t.app->state->data_dir / "mcp.json";
  const auto text = read_whole_file(path).value();
  EXPECT_EQ(text, R"({"port":)" + std::to_string(port) + R"(,"token":")" + env.token() + "\"}");
  EXPECT_EQ(env.token().size(), 64u);
  EXPECT_EQ(env.token().find_first_not_of("0123456789abcdef"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Same token on the next config, the status says running on that port.
  auto again = env.t.run(mcp_config(env.t.app, 1, false));
  EXPECT_EQ((*again)["token"], env.token());
  EXPECT_EQ(status_copy().running, true);
  const std::string token = env.token();

  // A port already taken: the start says so, and so does the status.
  auto busy = pallwyn::test::listen_on_loopback(1);
  auto failed = env.t.run(mcp_start(env.t.app, busy.port, kTools, ""));
  ::close(busy.fd);
  ASSERT_FALSE(failed);
  const std::string why = display_app_error(failed.error());
  EXPECT_TRUE(
      why.starts_with("não foi possível escutar em 127.0.0.1:" + std::to_string(busy.port) + ": "))
      << why;
  EXPECT_EQ(status_copy().error, why);
  EXPECT_FALSE(status_copy().running);
  EXPECT_FALSE(std::filesystem::exists(path));

  EXPECT_EQ(status_copy().port_held_by, std::nullopt) << "our own listener holds it";

  // A restart keeps the token: the clients set up with it keep working.
  env.start(0);
  EXPECT_EQ(status_copy().error, std::nullopt);
  EXPECT_EQ(env.token(), token);
  mcp_stop_server(env.t.app);
  EXPECT_FALSE(std::filesystem::exists(path));
  env.start(0);
  EXPECT_EQ(env.token(), token);
  mcp_stop_server(env.t.app);
  auto statuses = env.t.shell->events("mcp://status");
  ASSERT_FALSE(statuses.empty());
  EXPECT_EQ(statuses.back()["running"], false);
}

TEST(McpServer, ToolCallsAreRelayedAndAnsweredEachToItsOwn) {
  McpEnv env;
  env.start();
  env.answer_calls();
  const std::string good = auth(env);
  RawClient a(env.port()), b(env.port());
  a.send(post("/mcp",
              R"({"jsonrpc":"2.0","id":7,"method":"initialize","params":{"protocolVersion":)"
              R"("2024-11-05","clientInfo":{"name":"cliente-a"}}})",
              {good}));
  auto init = Json::parse(a.read().body);
  EXPECT_EQ(init["result"]["protocolVersion"], "2024-11-05");
  EXPECT_EQ(init["result"]["serverInfo"],
            Json::parse(R"({"name":"pallwyn","title":"Pallwyn","version":"0.16.0"})"));
  EXPECT_EQ(init["result"]["instructions"], "Instruções de teste");
  EXPECT_EQ(init["result"]["capabilities"], Json::parse(R"({"tools":{"listChanged":false}})"));
  EXPECT_EQ(status_copy().client, "cliente-a");
  EXPECT_EQ(env.t.shell->events("mcp://status").back()["client"], "cliente-a");

  a.send(post("/mcp", R"({"jsonrpc":"2.0","id":8,"method":"tools/list"})", {good}));
  EXPECT_EQ(Json::parse(a.read().body)["result"]["tools"], kTools);

  // Two calls on two connections at once.
  a.send(post("/mcp",
              R"({"jsonrpc":"2.0","id":"x","method":"tools/call","params":{"name":"echo",)"
              R"("arguments":{"v":1}}})",
              {good}));
  b.send(post("/mcp",
              R"({"jsonrpc":"2.0","id":"y","method":"tools/call","params":{"name":"fail",)"
              R"("arguments":null}})",
              {good}));
  EXPECT_EQ(Json::parse(a.read().body),
            Json::parse(R"({"jsonrpc":"2.0","id":"x","result":{"content":[{"type":"text",)"
                        R"("text":"echo {\"v\":1}"}],"isError":false}})"));
  EXPECT_EQ(Json::parse(b.read().body)["result"],
            Json::parse(R"({"content":[{"type":"text","text":"fail null"}],"isError":true})"));
  auto calls = env.t.shell->events("mcp://call");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_NE(calls[0]["callId"], calls[1]["callId"]);
  EXPECT_EQ(calls[0]["client"], "cliente-a");
  EXPECT_EQ(calls[0]["callId"].get<std::string>().size(), 36u);
  EXPECT_GT(status_copy().last_seen.value_or(0), 0u);
}

// The program's end: the server stopped and the runtime stopped at once, with a connection
// waiting between requests and the listener's close still queued. The application goes with
// its last handle; the server's suspended coroutines do not keep it (and its runtime) alive.
TEST(McpServer, AStoppedRuntimeWithTheServersCoroutinesWaitingLetsTheApplicationGo) {
  std::weak_ptr<AppContext> gone;
  std::optional<RawClient> kept, silent;  // open to the end
  {
    McpEnv env;
    env.start();
    gone = env.t.app;
    kept.emplace(env.port());
    kept->send(post("/mcp", kPing, {auth(env)}));
    EXPECT_EQ(kept->read().status, 200);
    silent.emplace(env.port());
    kept->send("POST /mcp HTTP/1.1\r\n");
  }
  EXPECT_TRUE(gone.expired());
}

TEST(McpJsonRpc, MethodsAndTheEndsOfAToolCall) {
  McpEnv env;
  auto d = [&](const std::string& text, std::chrono::milliseconds wait = kCallWait) {
    return env.t.run(dispatch_jsonrpc(Json::parse(text), env.t.app, wait));
  };
  // No server: empty tools, no instructions.
  EXPECT_EQ(d(R"({"id":null,"method":"tools/list"})")->dump(),
            R"({"jsonrpc":"2.0","id":null,"result":{"tools":[]}})");
  auto init = d(R"({"id":1,"method":"initialize","params":{"protocolVersion":"1999-01-01"}})");
  EXPECT_EQ((*init)["result"]["protocolVersion"], "2025-06-18");
  EXPECT_TRUE((*init)["result"]["instructions"].is_null());
  EXPECT_EQ(status_copy().client, std::nullopt);
  EXPECT_EQ(d(R"({"id":"s","method":"ping"})")->dump(),
            R"({"jsonrpc":"2.0","id":"s","result":{}})");
  EXPECT_EQ(d(R"({"id":2,"method":"resources/list"})")->at("result"),
            Json::parse(R"({"resources":[]})"));
  EXPECT_EQ(d(R"({"id":2,"method":"prompts/list"})")->at("result"),
            Json::parse(R"({"prompts":[]})"));
  // Notifications and responses get no answer; a request without a string method gets
  // InvalidRequest with its id.
  const struct {
    std::string_view message;
    std::optional<std::string_view> answer;
  } shapes[] = {
      {R"({"method":"tools/call"})", std::nullopt},
      {R"([1])", std::nullopt},
      {R"({"id":3,"result":{}})", std::nullopt},
      {R"({"id":3,"error":{"code":1,"message":"x"}})", std::nullopt},
      {R"({"id":3,"method":5})",
       R"({"jsonrpc":"2.0","id":3,"error":{"code":-32600,"message":"invalid request: the method must be a string"}})"},
      {R"({"id":"b"})",
       R"({"jsonrpc":"2.0","id":"b","error":{"code":-32600,"message":"invalid request: the method must be a string"}})"},
      {R"({"id":4,"method":"nope"})",
       R"({"jsonrpc":"2.0","id":4,"error":{"code":-32601,"message":"method not found: nope"}})"},
  };
  for (const auto& s : shapes) {
    const auto got = d(std::string(s.message));
    if (!s.answer) {
      EXPECT_FALSE(got) << s.message;
    } else {
      ASSERT_TRUE(got) << s.message;
      EXPECT_EQ(got->dump(), *s.answer) << s.message;
    }
  }

  // Vault locked: answered at once, nothing relayed.
  auto unlocked = std::move(env.t.app->state->vault.unlocked);
  auto locked = d(R"({"id":4,"method":"tools/call"})");
  EXPECT_EQ((*locked)["result"]["content"][0]["text"],
            "O cofre do Pallwyn está bloqueado. Peça ao usuário para desbloquear (senha mestre) e "
            "tente de novo.");
  EXPECT_TRUE(env.t.shell->events("mcp://call").empty());
  env.t.app->state->vault.unlocked = std::move(unlocked);

  // No answer in time: the waiter gives up and a late answer finds nothing.
  auto late = d(R"({"id":5,"method":"tools/call"})", std::chrono::milliseconds(50));
  EXPECT_EQ((*late)["result"]["content"][0]["text"],
            "Sem resposta do usuário no Pallwyn (tempo esgotado).");
  auto relayed = env.t.shell->events("mcp://call");
  ASSERT_EQ(relayed.size(), 1u);
  EXPECT_EQ(relayed[0]["name"], "");
  EXPECT_EQ(relayed[0]["arguments"], Json::object());
  mcp_respond(relayed[0]["callId"].get<std::string>(), {"tarde", false});

  // The server stops while a call waits: the call gets the shutdown text.
  env.start();
  auto waiting =
      std::async(std::launch::async, [&] { return d(R"({"id":6,"method":"tools/call"})"); });
  ASSERT_TRUE(
      pallwyn::test::eventually([&] { return env.t.shell->events("mcp://call").size() == 2; }));
  mcp_stop_server(env.t.app);
  auto stopped = waiting.get();
  EXPECT_EQ(
      (*stopped)["result"],
      Json::parse(
          R"({"content":[{"type":"text","text":"O servidor MCP do Pallwyn foi desligado."}],"isError":true})"));
}

TEST(McpConfig, TheDesktopClientsConfigurationPlace) {
  pallwyn::test::TempDir home;
  auto at = [](std::optional<std::string> xdg, std::optional<std::string> h) {
    return claude_desktop_config({std::move(xdg), std::move(h)});
  };
  EXPECT_TRUE(at(std::nullopt, std::nullopt).is_null());
  EXPECT_TRUE(at("", std::nullopt).is_null()) << "an empty XDG_CONFIG_HOME counts as unset";
  const std::string h = home.path().string();
  auto plain = at("", h);
  EXPECT_EQ(plain["path"], h + "/.config/Claude/claude_desktop_config.json");
  EXPECT_EQ(plain["exists"], false);
  EXPECT_EQ(plain["installed"], false);
  std::filesystem::create_directories(home.path() / ".config/Claude");
  EXPECT_EQ(at(std::nullopt, h)["installed"], true);
  EXPECT_EQ(at(std::nullopt, h)["exists"], false);
  pallwyn::test::write_file(home.path() / ".config/Claude/claude_desktop_config.json", "{}");
  EXPECT_EQ(at(std::nullopt, h)["exists"], true);
  EXPECT_EQ(at(h + "/x", h)["path"], h + "/x/Claude/claude_desktop_config.json");
}

}  // namespace
}  // namespace pallwyn::mcp::test
