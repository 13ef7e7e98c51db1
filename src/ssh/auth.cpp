#include "ssh/auth.hpp"

// GCC 12 misreads asio's coroutine frame allocator (aligned_new with a matching delete) once
// it inlines both into a large coroutine.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "app/state.hpp"
#include "i18n/translate.hpp"
#include "lib/ids.hpp"
#include "lib/unique_fd.hpp"
#include "lib/wiping.hpp"
#include "runtime/oneshot.hpp"
#include "ssh/agent.hpp"
#include "ssh/ppk.hpp"
#include "ssh/wire.hpp"
#include "text/text.hpp"
#include "text/unicode.hpp"

namespace pallwyn::ssh {
namespace {

constexpr std::size_t kMaxKeyFile = 1 << 20;

Result<std::string> read_text_file(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return fail(AppError::msg(std::strerror(errno)));
  std::string out;
  std::array<char, 8192> buf;
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const std::string e = std::strerror(errno);
      SecretText wipe(std::move(out));
      return fail(AppError::msg(e));
    }
    if (n == 0) break;
    out.append(buf.data(), static_cast<std::size_t>(n));
    if (out.size() > kMaxKeyFile) {
      SecretText wipe(std::move(out));
      return fail(AppError::msg("file too large"));
    }
  }
  if (!is_valid_utf8(out)) {
    SecretText wipe(std::move(out));
    return fail(AppError::msg("stream did not contain valid UTF-8"));
  }
  return out;
}

bool looks_encrypted(std::string_view text) {
  return text.find("ENCRYPTED") != std::string_view::npos ||
         (text.find("OPENSSH PRIVATE KEY") != std::string_view::npos &&
          text.find("b3BlbnNzaC1rZXktdjEAAAAABG5vbmU") == std::string_view::npos);
}

// libssh reads the key and the passphrase in place: both are NUL-terminated already.
Result<KeyPtr> parse_private_key(const SecretText& text,
                                 const std::optional<SecretText>& passphrase) {
  SecretText converted;
  const SecretText* source = &text;
  const bool from_ppk = looks_like_ppk(text);
  if (from_ppk) {
    auto openssh = ppk_to_openssh(
        text, passphrase ? std::optional<std::string_view>(*passphrase) : std::nullopt);
    if (!openssh) return fail(openssh.error());
    converted = std::move(*openssh);
    source = &converted;
  }
  ssh_key key = nullptr;
  const int rc = ssh_pki_import_privkey_base64(
      source->c_str(), (passphrase && !from_ppk) ? passphrase->c_str() : nullptr, nullptr, nullptr,
      &key);
  if (rc != SSH_OK || !key) {
    if (!passphrase && looks_encrypted(*source)) {
      return fail(AppError::msg("the private key is encrypted and no passphrase was given"));
    }
    return fail(AppError::msg(passphrase
                                  ? "the private key could not be decoded (wrong passphrase?)"
                                  : "the private key could not be decoded"));
  }
  return KeyPtr(key);
}

Result<KeyPtr> parse_certificate_text(std::string_view text) {
  // One line; a line ending after it is the file's own.
  auto line = text;
  const auto eol = line.find_first_of("\r\n");
  if (eol != std::string_view::npos) {
    if (!trim_ascii_space(line.substr(eol)).empty()) {
      return fail(AppError::msg("a certificate is one line"));
    }
    line = line.substr(0, eol);
  }
  auto parsed = split_public_key_line(line);
  if (!parsed) return fail(AppError::msg("not an OpenSSH certificate line"));
  if (!is_cert_algorithm(parsed->blob) || blob_key_type(parsed->blob) != parsed->type) {
    return fail(AppError::msg("not an OpenSSH certificate"));
  }
  const auto type = ssh_key_type_from_name(parsed->type.c_str());
  if (type == SSH_KEYTYPE_UNKNOWN)
    return fail(AppError::msg("unsupported certificate type " + parsed->type));
  ssh_key cert = nullptr;
  const std::string b64 = base64_encode(parsed->blob);
  if (ssh_pki_import_cert_base64(b64.c_str(), type, &cert) != SSH_OK || !cert) {
    return fail(AppError::msg("the certificate could not be decoded"));
  }
  return KeyPtr(cert);
}

VoidResult attach_cert(const KeyPtr& key, const KeyPtr& cert) {
  if (ssh_pki_copy_cert_to_privkey(cert.get(), key.get()) != SSH_OK) {
    return fail(AppError::msg("the certificate does not belong to the private key"));
  }
  return {};
}

AppError ssh_error(SessionCore& core) { return AppError::ssh(core.error_text()); }

asio::awaitable<Result<int>> password_request(SessionCore& core, const std::string& user,
                                              const SecretText& password) {
  ssh_session s = core.session();
  const int rc = co_await core.retry(
      [&] { return ssh_userauth_password(s, user.c_str(), password.c_str()); }, SSH_AUTH_AGAIN);
  if (rc == SSH_AUTH_ERROR) co_return fail(ssh_error(core));
  co_return rc;
}

asio::awaitable<Result<int>> publickey_request(SessionCore& core, const std::string& user,
                                               const AuthKey& key) {
  ssh_session s = core.session();
  const int rc = co_await core.retry(
      [&] { return ssh_userauth_publickey(s, user.c_str(), key.key.get()); }, SSH_AUTH_AGAIN);
  if (rc == SSH_AUTH_ERROR) co_return fail(ssh_error(core));
  co_return rc;
}

asio::awaitable<Result<int>> agent_step(SessionCore& core, const AuthInputs& in,
                                        runtime::Runtime& rt) {
  auto agent = co_await rt.run_blocking([] { return AgentConnection::connect_env(); });
  if (!agent) co_return fail(AppError::msg(tr("nenhum agente SSH encontrado (SSH_AUTH_SOCK)")));
  auto identities = co_await rt.run_blocking([&agent] { return agent->list_identities(); });
  if (!identities)
    co_return fail(AppError::msg(tr("agente SSH: {}", error_text(identities.error()))));
  if (identities->empty())
    co_return fail(AppError::msg(tr("o agente SSH não tem nenhuma chave carregada")));

  auto relay = std::make_unique<AgentRelay>(std::move(*agent));
  auto fd = relay->start();
  if (!fd) co_return fail(AppError::msg(tr("agente SSH: {}", error_text(fd.error()))));
  ssh_session s = core.session();
  ssh_set_agent_socket(s, *fd);
  int last = SSH_AUTH_DENIED;
  for (auto& identity : *identities) {
    relay->offer(std::move(identity));
    const std::function<int()> attempt = [s, user = in.username] {
      return ssh_userauth_agent(s, user.c_str());
    };
    const int rc = co_await core.retry_blocking(attempt, SSH_AUTH_AGAIN);
    if (auto error = relay->take_error())
      co_return fail(AppError::msg(tr("agente SSH: {}", *error)));
    if (rc == SSH_AUTH_ERROR) {
      if (core.closed()) co_return fail(ssh_error(core));
      co_return fail(AppError::msg(tr("agente SSH: {}", core.error_text())));
    }
    last = rc;
    if (rc == SSH_AUTH_SUCCESS || rc == SSH_AUTH_PARTIAL) break;
  }
  // The relay thread ends here; libssh keeps its (now silent) end until the session goes.
  relay.reset();
  co_return last;
}

}  // namespace

Result<AuthKey> load_auth_key(const KeySource& source,
                              const std::optional<SecretText>& passphrase) {
  AuthKey out;
  if (const auto* stored = std::get_if<KeySource::Stored>(&source.source)) {
    auto key = parse_private_key(stored->key, passphrase);
    if (!key)
      return fail(AppError::msg(
          tr("não foi possível ler a chave guardada no cofre: {}", error_text(key.error()))));
    out.key = std::move(*key);
    if (stored->cert) {
      auto cert = parse_certificate_text(trim_ascii_space(*stored->cert));
      VoidResult attached;
      if (cert) attached = attach_cert(out.key, *cert);
      if (!cert || !attached) {
        return fail(AppError::msg(tr("não foi possível ler o certificado guardado no cofre: {}",
                                     error_text(cert ? attached.error() : cert.error()))));
      }
      out.cert = std::move(*cert);
    }
    return out;
  }
  if (const auto* file = std::get_if<KeySource::File>(&source.source)) {
    const std::string key_path = file->key.string();
    auto text = read_text_file(file->key);
    if (!text)
      return fail(AppError::msg(
          tr("não foi possível ler a chave {}: {}", key_path, error_text(text.error()))));
    SecretText key_text(std::move(*text));
    auto key = parse_private_key(key_text, passphrase);
    if (!key)
      return fail(AppError::msg(
          tr("não foi possível ler a chave {}: {}", key_path, error_text(key.error()))));
    out.key = std::move(*key);
    if (file->cert) {
      const std::string cert_path = file->cert->string();
      auto cert_text = read_text_file(*file->cert);
      Result<KeyPtr> cert =
          cert_text ? parse_certificate_text(*cert_text) : fail(cert_text.error());
      VoidResult attached;
      if (cert) attached = attach_cert(out.key, *cert);
      if (!cert || !attached) {
        return fail(AppError::msg(tr("não foi possível ler o certificado {}: {}", cert_path,
                                     error_text(cert ? attached.error() : cert.error()))));
      }
      out.cert = std::move(*cert);
    }
    return out;
  }
  return fail(AppError::msg(tr("não foi possível ler a chave guardada no cofre: {}", "no key")));
}

bool is_password_question(std::string_view prompt, bool echo) {
  if (echo) return false;
  const std::string lower = lowercase_unicode(prompt);
  for (std::string_view word : {"password", "senha", "contraseña", "passwort"}) {
    if (lower.find(word) != std::string::npos) return true;
  }
  return false;
}

asio::awaitable<Result<std::vector<std::string>>> prompt_kbd_interactive(
    AppHandle app, std::string host, std::string username, std::string name,
    std::string instructions, std::vector<KbdQuestion> questions, std::chrono::milliseconds wait) {
  AppState& state = *app->state;
  auto waiter = std::make_shared<runtime::OneShot<KbdAnswer>>();
  // A fresh id never meets a waiting prompt; should one ever repeat, the earlier prompt keeps
  // its own waiter.
  std::string request_id = random_uuid_v4();
  while (!state.pending_kbd.try_insert(request_id, waiter)) request_id = random_uuid_v4();
  Json fields = Json::array();
  for (const auto& q : questions) {
    Json f = Json::object();
    f["prompt"] = q.prompt;
    f["echo"] = q.echo;
    fields.push_back(std::move(f));
  }
  Json payload = Json::object();
  payload["requestId"] = request_id;
  payload["host"] = host;
  payload["user"] = username;
  payload["name"] = name;
  payload["instructions"] = instructions;
  payload["fields"] = std::move(fields);
  if (app->shell) app->shell->emit("ssh://kbd-interactive", std::move(payload));

  auto answer = co_await waiter->wait(wait);
  state.pending_kbd.take_if(request_id, waiter);
  if (!answer || !*answer) co_return fail(AppError::msg(tr("verificação cancelada")));
  co_return std::move(**answer);
}

void kbd_respond(const AppHandle& app, std::string_view request_id,
                 std::optional<std::vector<std::string>> answers) {
  AppState& state = *app->state;
  auto waiter = state.pending_kbd.take(std::string(request_id));
  if (waiter && *waiter) {
    (*waiter)->set(std::move(answers));
  } else if (answers) {
    for (auto& a : *answers) wipe_string(a);  // answers to nobody: still secret
  }
}

asio::awaitable<Result<KbdOutcome>> answer_kbd_interactive(
    SessionCore& core, AppHandle app, std::string username,
    const std::optional<SecretText>& password, std::string host) {
  ssh_session s = core.session();
  bool password_used = false;
  int replies = 0;
  auto next_reply = [&]() {
    return core.retry([&] { return ssh_userauth_kbdint(s, username.c_str(), ""); }, SSH_AUTH_AGAIN);
  };
  int rc = co_await next_reply();
  for (;;) {
    if (rc == SSH_AUTH_ERROR) co_return fail(ssh_error(core));
    if (++replies > kMaxKbdReplies) {
      co_return fail(AppError::msg(tr("o servidor fez perguntas demais na autenticação")));
    }
    if (rc != SSH_AUTH_INFO) co_return KbdOutcome{rc};

    const int count = ssh_userauth_kbdint_getnprompts(s);
    std::vector<KbdQuestion> questions;
    for (int i = 0; i < count; ++i) {
      char echo = 0;
      const char* prompt = ssh_userauth_kbdint_getprompt(s, static_cast<unsigned>(i), &echo);
      questions.push_back({prompt ? prompt : "", echo != 0});
    }
    std::vector<std::string> answers;
    if (questions.size() == 1 && password && !password_used &&
        is_password_question(questions[0].prompt, questions[0].echo)) {
      // Read in place: libssh keeps (and later wipes) its own copy.
      ssh_userauth_kbdint_setanswer(s, 0, password->c_str());
      password_used = true;
    } else if (!questions.empty()) {
      const char* name = ssh_userauth_kbdint_getname(s);
      const char* instruction = ssh_userauth_kbdint_getinstruction(s);
      auto asked = co_await prompt_kbd_interactive(app, host, username, name ? name : "",
                                                   instruction ? instruction : "", questions);
      if (!asked) co_return fail(asked.error());
      answers = std::move(*asked);
    }
    for (std::size_t i = 0; i < answers.size() && i < questions.size(); ++i) {
      ssh_userauth_kbdint_setanswer(s, static_cast<unsigned>(i), answers[i].c_str());
    }
    // In place: a move would leave a short answer's bytes in the string it left.
    for (auto& a : answers) wipe_string(a);
    if (core.closed()) co_return fail(ssh_error(core));
    rc = co_await next_reply();
  }
}

asio::awaitable<VoidResult> authenticate(SessionCore& core, const AuthInputs& in) {
  ssh_session s = core.session();
  const std::string& user = in.username;
  int rc = co_await core.retry([&] { return ssh_userauth_none(s, user.c_str()); }, SSH_AUTH_AGAIN);
  if (rc == SSH_AUTH_SUCCESS) co_return VoidResult{};
  if (rc == SSH_AUTH_ERROR) co_return fail(ssh_error(core));
  int methods = ssh_userauth_list(s, user.c_str());

  Result<int> first = SSH_AUTH_DENIED;
  const auto& password = in.credentials.password;
  if (in.method == AuthMethod::Password) {
    if (!password) {
      co_return fail(AppError::msg(tr("nenhuma senha informada para esta conexão"))
                         .with_kind(ErrorKind::PasswordMissing));
    }
    if (!(methods & SSH_AUTH_METHOD_PASSWORD) && (methods & SSH_AUTH_METHOD_INTERACTIVE)) {
      auto kbd = co_await answer_kbd_interactive(core, in.app, user, password, in.host);
      first = kbd ? Result<int>(kbd->rc) : Result<int>(fail(kbd.error()));
    } else {
      first = co_await password_request(core, user, *password);
    }
  } else if (in.method == AuthMethod::Agent) {
    first = co_await agent_step(core, in, *in.app->runtime);
  } else {
    auto key = co_await in.app->runtime->run_blocking(
        [&] { return load_auth_key(in.key, in.credentials.passphrase); });
    if (!key) co_return fail(key.error());
    first = co_await publickey_request(core, user, *key);
  }
  if (!first) co_return fail(first.error());

  int outcome = *first;
  if (outcome == SSH_AUTH_PARTIAL) {
    methods = ssh_userauth_list(s, user.c_str());
    if (methods & SSH_AUTH_METHOD_INTERACTIVE) {
      auto kbd = co_await answer_kbd_interactive(core, in.app, user, password, in.host);
      if (!kbd) co_return fail(kbd.error());
      outcome = kbd->rc;
    } else if ((methods & SSH_AUTH_METHOD_PASSWORD) && password) {
      auto second = co_await password_request(core, user, *password);
      if (!second) co_return fail(second.error());
      outcome = *second;
    } else {
      outcome = SSH_AUTH_DENIED;
    }
  }
  if (outcome == SSH_AUTH_SUCCESS) co_return VoidResult{};
  co_return fail(AppError::msg(tr("autenticação recusada para {}@{}", user, in.host))
                     .with_kind(ErrorKind::AuthRefused));
}

}  // namespace pallwyn::ssh
