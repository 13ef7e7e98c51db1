// After an unlock, a reveal and a lock made by a page through the real bridge and the real
// vault commands, neither the master password nor the revealed item password is left anywhere
// in the back end's writable memory.
//
// The markers never exist whole in this process except where the code under test put them:
// the page builds them from reversed text, a child process writes the vault (or makes the key
// a passphrase protects), an SSH account's password reaches chpasswd in parts, and the search
// looks for two parts that only meet in a copy. They contain "€", which WebKit's own
// JavaScript strings keep as UTF-16, so only UTF-8 copies (the back end's) are counted.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "app/state.hpp"
#include "harness/memory_search.hpp"
#include "harness/sshd_harness.hpp"
#include "program/dispatch.hpp"
#include "runtime/runtime.hpp"
#include "shell_fixture.hpp"
#include "terminal/session.hpp"
#include "text/base64.hpp"
#include "vault/vault_file.hpp"

namespace pallwyn::shell::test {
namespace {

using pallwyn::test::copies_found;
using pallwyn::test::copies_of;
using pallwyn::test::describe;

// Each marker is a head, then the two parts searched for. The head is long enough to cover
// what the allocator writes over the start of a freed block, so a copy left in freed memory
// still shows its searched parts.
constexpr const char* kMasterHead =
    "Mestre\xE2\x82\xAC-cabe\xC3\xA7"
    "a-longa-";
constexpr const char* kMasterMid = "marcador-mestre-";
constexpr const char* kMasterTail = "0042-fim";
constexpr const char* kItemHead =
    "Item\xE2\x82\xAC-cabe\xC3\xA7"
    "a-longa-xx";
constexpr const char* kItemMid = "marcador-item-";
constexpr const char* kItemTail = "0077-fim";
constexpr const char* kSavedHead =
    "Salvo\xE2\x82\xAC-cabe\xC3\xA7"
    "a-longa-xx";
constexpr const char* kSavedMid = "marcador-salvo-";
constexpr const char* kSavedTail = "0099-fim";
// The same texts reversed (by Unicode character), as the page script receives them.
constexpr const char* kMasterReversed =
    "mif-2400-ertsem-rodacram-agnol-a\xC3\xA7"
    "ebac-\xE2\x82\xAC"
    "ertseM";
constexpr const char* kItemReversed =
    "mif-7700-meti-rodacramxx-agnol-a\xC3\xA7"
    "ebac-\xE2\x82\xACmetI";
constexpr const char* kSavedReversed =
    "mif-9900-ovlas-rodacramxx-agnol-a\xC3\xA7"
    "ebac-\xE2\x82\xACovlaS";

// Writes the vault in a child process, so that its writer's buffers are not ours.
void write_vault_in_child(const std::filesystem::path& path) {
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    vault::UnlockedVault v;
    v.kdf = {"argon2id", base64_encode(std::string_view("fixture-salt-16b")), 8, 1, 1};
    const std::string master = std::string(kMasterHead) + kMasterMid + kMasterTail;
    auto key = vault::derive_vault_key(v.kdf, master);
    if (!key) _exit(2);
    v.key = *key;
    vault::VaultItem item;
    item.id = "item-1";
    item.kind = "login";
    item.title = "conta";
    item.password = std::string(kItemHead) + kItemMid + kItemTail;
    item.created = item.updated = 1;
    v.items.push_back(item);
    v.secrets["conn-1"].password = std::string(kItemHead) + kItemMid + kItemTail;
    _exit(vault::save_vault(path, v) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(SecretsInMemory, NothingOfThePasswordsOutlivesTheLock) {
  ShellRun run;
  write_vault_in_child(run.dir / "vault.json");
  run.app->runtime = std::make_shared<runtime::Runtime>(2);
  run.app->state = std::make_shared<AppState>();
  run.app->state->data_dir = run.dir.path();
  run.app->state->vault.path = run.dir / "vault.json";
  for (const char* name :
       {"vault_unlock", "vault_item_reveal", "vault_item_save", "vault_lock", "vault_status"}) {
    run.on(name, [](CommandCall& call) {
      const Command* cmd = find_command(call.name);
      ASSERT_NE(cmd, nullptr);
      run_command(*cmd, std::move(call));
    });
  }
  run.page(std::string("const rev = (s) => [...s].reverse().join('');\n") + "const master = rev('" +
           kMasterReversed + "');\n" + "const expected = rev('" + kItemReversed + "');\n" +
           "const saved = rev('" + kSavedReversed + "');\n" + R"(
    const r = {};
    r.unlock = await settle(P.invoke('vault_unlock', { password: master }));
    const shown = await settle(P.invoke('vault_item_reveal', { id: 'item-1', field: 'password' }));
    r.revealed = shown.ok === expected;
    // The secret first, more members after it: the objects holding it grow around it.
    r.save = await settle(P.invoke('vault_item_save', { item: {
      password: { value: saved, op: 'set' }, kind: 'login', title: 'Salvo', username: 'u',
      url: 'https://example.invalid', notes: { op: 'keep' }, id: null } }));
    r.lock = await settle(P.invoke('vault_lock'));
    r.status = await settle(P.invoke('vault_status'));
    await P.invoke('done', r);
  )");
  ASSERT_EQ(run.run(), 0);
  const Json& r = run.done;
  ASSERT_FALSE(r.contains("crashed")) << r["crashed"];
  ASSERT_TRUE(r["unlock"].contains("ok")) << r["unlock"];
  ASSERT_EQ(r["revealed"], true);
  ASSERT_TRUE(r["save"].contains("ok")) << r["save"];
  ASSERT_EQ(r["status"]["ok"], Json::parse(R"({"exists":true,"unlocked":false})"));
  ASSERT_FALSE(run.app->state->vault.unlocked);

  EXPECT_EQ(copies_of(kMasterMid, kMasterTail), 0) << "copies of the master password";
  // The item password is in the file twice, as an item and as a connection secret.
  EXPECT_EQ(copies_of(kItemMid, kItemTail), 0) << "copies of the item password";
  EXPECT_EQ(copies_of(kSavedMid, kSavedTail), 0) << "copies of a saved item's password";
  run.app->runtime->shutdown();
}

struct Marker {
  std::string head;
  std::string mid;
  std::string tail;
  std::string name;
};

// A private key made by ssh-keygen with the marker as its passphrase, in a child process so
// that this one never holds the passphrase whole.
void make_key_in_child(const std::filesystem::path& path, const Marker& phrase) {
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    pallwyn::test::make_key(path, "ed25519", phrase.head + phrase.mid + phrase.tail);
    _exit(std::filesystem::exists(path) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A vault made, unlocked, its password changed, an SSH connection's password and another's
// private key with its passphrase saved and a terminal logged in with each on a real server, an
// AI key saved and a database's settings tried with a typed password, each through the page's
// call, and a vault item's password replaced and shown from its history, leave no copy of the
// seven secrets in this process once the vault is locked (with both terminals still open).
void passwords_leave_no_copy(const std::vector<Marker>& markers) {
  // Reversed part by part, so the whole text is never built here.
  const auto reversed = [](const Marker& m) {
    std::string out;
    for (const std::string& part : {m.tail, m.mid, m.head}) {
      std::string piece(part);
      std::reverse(piece.begin(), piece.end());
      out += piece;
    }
    return out;
  };
  // The connection's password is the server account's: the login hands it to the SSH library.
  const Marker& conn = markers[2];
  pallwyn::test::OwnPasswordAccount account({conn.head, conn.mid, conn.tail});
  ASSERT_TRUE(account.ok());
  // The other connection's key is stored in the vault; libssh decrypts it with the passphrase.
  pallwyn::test::TempDir keys;
  make_key_in_child(keys.path() / "id", markers[5]);
  const std::string key_text = pallwyn::test::read_file(keys.path() / "id");
  pallwyn::test::SshdOptions options;
  options.authorized_keys = {pallwyn::test::read_file(keys.path() / "id.pub")};
  pallwyn::test::Sshd sshd(options);
  ASSERT_TRUE(sshd.ok()) << sshd.log();
  const auto ssh_connection = [&sshd](const char* id, Json auth) {
    return Json{{"kind", "connection"},
                {"id", id},
                {"name", id},
                {"protocol", "ssh"},
                {"ssh",
                 {{"host", "127.0.0.1"},
                  {"port", sshd.port()},
                  {"username", pallwyn::test::OwnPasswordAccount::kUser},
                  {"auth", std::move(auth)},
                  {"connectTimeoutSecs", 30}}}};
  };
  const Json connection = ssh_connection("conn-1", {{"method", "password"}});
  const Json key_connection =
      ssh_connection("conn-3", {{"method", "privateKey"}, {"keyPath", "/nonexistent/id"}});
  ShellRun run;
  run.socket_calls = socket_call_names();
  run.app->runtime = std::make_shared<runtime::Runtime>(2);
  run.app->state = std::make_shared<AppState>();
  run.app->state->data_dir = run.dir.path();
  run.app->state->vault.path = run.dir / "vault.json";
  run.app->state->known_hosts.path = run.dir / "known_hosts.json";
  const std::string database = (run.dir / "t.db").string();
  for (const char* name :
       {"vault_create", "vault_lock", "vault_unlock", "vault_change_password", "secret_patch",
        "ai_key_save", "vault_status", "db_test", "ssh_open", "ssh_write", "hostkey_respond",
        "vault_item_save", "vault_item_reveal"}) {
    run.on(name, [](CommandCall& call) {
      const Command* cmd = find_command(call.name);
      ASSERT_NE(cmd, nullptr);
      run_command(*cmd, std::move(call));
    });
  }
  run.page(std::string("const rev = (s) => [...s].reverse().join('');\n") + "const first = rev('" +
           reversed(markers[0]) + "');\n" + "const second = rev('" + reversed(markers[1]) +
           "');\n" + "const conn = rev('" + reversed(markers[2]) + "');\n" + "const aiKey = rev('" +
           reversed(markers[3]) + "');\n" + "const dbPassword = rev('" + reversed(markers[4]) +
           "');\n" + "const file = '" + database + "';\n" + "const connection = " +
           connection.dump() + ";\n" + "const keyConnection = " + key_connection.dump() + ";\n" +
           "const keyText = " + Json(key_text).dump() + ";\n" + "const phrase = rev('" +
           reversed(markers[5]) + "');\n" + "const itemPassword = rev('" + reversed(markers[6]) +
           "');\n" + R"(
    const r = {};
    r.create = await settle(P.invoke('vault_create', { password: first }));
    r.lock1 = await settle(P.invoke('vault_lock'));
    r.unlock = await settle(P.invoke('vault_unlock', { password: first }));
    r.change = await settle(P.invoke('vault_change_password',
        { oldPassword: first, newPassword: second }));
    r.patch = await settle(P.invoke('secret_patch',
        { id: 'conn-1', patch: { password: { op: 'set', value: conn } } }));
    r.keyPatch = await settle(P.invoke('secret_patch', { id: 'conn-3', patch: {
        privateKey: { op: 'set', value: keyText }, passphrase: { op: 'set', value: phrase } } }));
    // Terminals log in with the stored secrets; the shell's answer to a command shows they did.
    P.listen('ssh://hostkey', (p) =>
        P.invoke('hostkey_respond', { requestId: p.requestId, accept: true }));
    const login = async (sessionId, connection) => {
      const term = new P.Channel();
      let output = '', answered, closed;
      const shellAnswered = new Promise((res) => { answered = res; });
      const terminalClosed = new Promise((res) => { closed = res; });
      term.onmessage = (m) => {
        if (m.type === 'data') {
          output += atob(m.data);
          if (output.includes('logado-42')) answered('answered');
        } else if (m.type === 'closed') {
          closed({ closed: m.reason });
        }
      };
      const opened = await settle(P.invoke('ssh_open', { args: { sessionId, connection,
          cols: 80, rows: 24 }, onEvent: term }));
      if (!('ok' in opened)) return opened;
      const wrote = await settle(P.invoke('ssh_write', { sessionId,
          data: [...new TextEncoder().encode('echo logado-$((6*7))\r')] }));
      if (!('ok' in wrote)) return wrote;
      return { ok: await Promise.race([shellAnswered, terminalClosed]) };
    };
    r.ssh = await login('s1', connection);
    r.sshKey = await login('s2', keyConnection);
    // An item's password, replaced by another, moves into its history and is shown from there.
    const item = (id, value) => ({ id, kind: 'login', title: 'Conta', username: 'u', url: null,
        notes: { op: 'keep' }, password: { op: 'set', value } });
    r.item = await settle(P.invoke('vault_item_save', { item: item(null, itemPassword) }));
    r.itemChange = await settle(P.invoke('vault_item_save',
        { item: item(r.item.ok, 'outra-senha-qualquer') }));
    const shown = await settle(P.invoke('vault_item_reveal', { id: r.item.ok, field: 'history:0' }));
    r.itemShown = { ok: shown.ok === itemPassword };
    r.aiKey = await settle(P.invoke('ai_key_save',
        { provider: 'openai', baseUrl: 'https://api.example.invalid', key: aiKey }));
    r.db = await settle(P.invoke('db_test', { args: { sessionId: 'd1', connectionId: 'conn-2',
        db: { engine: 'sqlite', host: '', port: 0, file },
        secret: { password: dbPassword } } }));
    r.lock = await settle(P.invoke('vault_lock'));
    r.status = await settle(P.invoke('vault_status'));
    await P.invoke('done', r);
  )");
  ASSERT_EQ(run.run(), 0);
  const Json& r = run.done;
  ASSERT_FALSE(r.contains("crashed")) << r["crashed"];
  for (const char* step : {"create", "lock1", "unlock", "change", "patch", "keyPatch", "item",
                           "itemChange", "aiKey", "db", "lock"})
    ASSERT_TRUE(r[step].contains("ok")) << step << ": " << r[step];
  ASSERT_EQ(r["itemShown"]["ok"], true);
  ASSERT_EQ(r["ssh"], Json({{"ok", "answered"}})) << r["ssh"];
  ASSERT_EQ(r["sshKey"], Json({{"ok", "answered"}})) << r["sshKey"];
  ASSERT_EQ(r["status"]["ok"], Json::parse(R"({"exists":true,"unlocked":false})"));
  // A task still finishing on a loaded machine may hold a copy a moment longer before wiping it.
  for (const Marker& m : markers) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (copies_of(m.mid.c_str(), m.tail.c_str()) != 0 &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto copies = copies_found(m.mid.c_str(), m.tail.c_str());
    EXPECT_TRUE(copies.empty()) << copies.size() << " copies of the " << m.name << " password"
                                << describe(copies);
  }
  run.app->runtime->shutdown();
}

// Passwords of plain ASCII, which WebKit keeps in its script messages byte for byte as UTF-8
// would, of every length in the table: a text of up to 15 bytes is kept inline in its
// std::string (in a record, a JSON value, a frame), where a moved-from one keeps all but its
// first byte, so a short one is searched without that byte. A long one is searched without its
// head, which the allocator writes over when its block is freed.
struct PasswordLengths {
  std::size_t length;  // 0: the long ones
  const char* label;
};

class PasswordsOfEveryLength : public ::testing::TestWithParam<PasswordLengths> {};

// The secret's searched parts for one length: the first byte alone is the head.
Marker short_marker(std::string_view name, char head, std::string_view mid_pool,
                    std::string_view tail, std::size_t length) {
  const std::size_t mid = length - 1 - tail.size();
  return {std::string(1, head), std::string(mid_pool.substr(0, mid)), std::string(tail),
          std::string(name) + " (" + std::to_string(length) + " characters)"};
}

TEST_P(PasswordsOfEveryLength, LeaveNoCopyInThisProcess) {
  const std::size_t n = GetParam().length;
  if (n == 0) {
    passwords_leave_no_copy({
        {"Primeira-cabeca-longa-xx-", "ascii-primeira-", "0311-fim", "first"},
        {"Segunda-cabeca-longa-xxx-", "ascii-segunda-", "0322-fim", "second"},
        {"Conexao-cabeca-longa-xxx-", "ascii-conexao-", "0333-fim", "connection"},
        {"sk-chave-cabeca-longa-xx-", "ascii-chave-ia-", "0344-fim", "AI key"},
        {"Banco-cabeca-longa-xxxxx-", "ascii-banco-", "0355-fim", "database"},
        {"Frase-cabeca-longa-xxxxx-", "ascii-frase-", "0366-fim", "key passphrase"},
        {"Item-cabeca-longa-xxxxxx-", "ascii-item-", "0377-fim", "vault item"},
    });
    return;
  }
  passwords_leave_no_copy({
      short_marker("first", 'P', "rim-Zq7kvbwh", "=311", n),
      short_marker("second", 'S', "eg-Xj4mtcpa", "=322", n),
      short_marker("connection", 'C', "on-Wy3hnrdg", "=333", n),
      short_marker("AI key", 'K', "ey-Vu8fqzsl", "=344", n),
      short_marker("database", 'B', "w5-Tb2gydxe", "=355", n),
      short_marker("key passphrase", 'F', "ra-Rs6jkwmq", "=366", n),
      short_marker("vault item", 'I', "tm-Qp9dhxvr", "=377", n),
  });
}

INSTANTIATE_TEST_SUITE_P(SecretsInMemory, PasswordsOfEveryLength,
                         ::testing::Values(PasswordLengths{8, "Of8"}, PasswordLengths{11, "Of11"},
                                           PasswordLengths{14, "Of14"}, PasswordLengths{15, "Of15"},
                                           PasswordLengths{0, "Long"}),
                         [](const auto& info) { return std::string(info.param.label); });

// Answers typed into a prompt nobody waits for any more, and terminal input typed at a remote
// password prompt (ssh_write: its bytes go through the terminal's write queue, drained here as a
// terminal does), leave no copy behind once handled.
TEST(SecretsInMemory, TypedAnswersAndTerminalInputLeaveNoCopy) {
  constexpr const char* kAnswerMid = "marcador-resposta-";
  constexpr const char* kAnswerTail = "5150-fim";
  constexpr const char* kTypedMid = "marcador-digito-";
  constexpr const char* kTypedTail = "6160-fim";
  ShellRun run;
  run.app->runtime = std::make_shared<runtime::Runtime>(2);
  run.app->state = std::make_shared<AppState>();
  run.app->state->data_dir = run.dir.path();
  auto [sender, receiver] = terminal::make_input_queue();
  auto session = std::make_shared<TerminalSession>();
  session->input = std::move(sender);
  terminal::register_terminal(*run.app->state, "t1", session);
  session.reset();
  for (const char* name : {"kbd_respond", "ssh_write"}) {
    run.on(name, [&receiver](CommandCall& call) {
      const Command* cmd = find_command(call.name);
      ASSERT_NE(cmd, nullptr);
      run_command(*cmd, std::move(call));
      // The terminal writes what it took, then drops it.
      while (auto item = receiver.try_recv()) {
      }
    });
  }
  run.page(R"(
    const rev = (s) => [...s].reverse().join('');
    // Long, as a pasted text: a freed block this size is not soon reused and written over.
    const pad = 'x'.repeat(20000);
    const answer = pad + rev('mif-0515-atsopser-rodacram-agnol-a\u00e7ebac-\u20acatsopseR');
    const typed = pad + rev('mif-0616-otigid-rodacram-agnol-a\u00e7ebac-\u20acotigiD');
    const r = {};
    r.respond = await settle(P.invoke('kbd_respond', { requestId: 'nobody', answers: [answer] }));
    r.write = await settle(P.invoke('ssh_write',
        { sessionId: 't1', data: [...new TextEncoder().encode(typed + '\r')] }));
    await P.invoke('done', r);
  )");
  ASSERT_EQ(run.run(), 0);
  const Json& r = run.done;
  ASSERT_FALSE(r.contains("crashed")) << r["crashed"];
  ASSERT_TRUE(r["respond"].contains("ok")) << r["respond"];
  ASSERT_TRUE(r["write"].contains("ok")) << r["write"];
  terminal::unregister_terminal(*run.app->state, "t1");
  for (const auto& [name, mid, tail] : {std::tuple{"prompt's answer", kAnswerMid, kAnswerTail},
                                        std::tuple{"typed input", kTypedMid, kTypedTail}}) {
    const auto copies = copies_found(mid, tail);
    EXPECT_TRUE(copies.empty()) << copies.size() << " copies of the " << name << describe(copies);
  }
  run.app->runtime->shutdown();
}

}  // namespace
}  // namespace pallwyn::shell::test
