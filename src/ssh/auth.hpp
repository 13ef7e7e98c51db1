#pragma once
// User authentication of one hop, after its first key exchange: "none" first, then the
// connection's method (password, agent, private key with or without certificate), and a
// second method when the server accepts the first only partially. Questions the stored
// password cannot answer go to the user through the "ssh://kbd-interactive" event.
#include <libssh/libssh.h>

#include <asio/awaitable.hpp>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/app.hpp"
#include "lib/error.hpp"
#include "lib/wiping.hpp"
#include "ssh/session_core.hpp"

namespace pallwyn::ssh {

enum class AuthMethod { Password, Agent, PrivateKey };

// Where the private key of AuthMethod::PrivateKey comes from.
struct KeySource {
  struct None {};
  struct File {
    std::filesystem::path key;
    std::optional<std::filesystem::path> cert;
  };
  struct Stored {
    SecretText key;
    std::optional<std::string> cert;  // public
  };
  std::variant<None, File, Stored> source;
};

// The texts a hop authenticates with; each overwritten when dropped or moved from. libssh is
// handed pointers into them, never a copy.
struct Credentials {
  std::optional<SecretText> password;
  std::optional<SecretText> passphrase;  // of the private key
};

struct KeyDeleter {
  void operator()(ssh_key k) const { ssh_key_free(k); }
};
using KeyPtr = std::unique_ptr<ssh_key_struct, KeyDeleter>;

struct AuthKey {
  KeyPtr key;
  KeyPtr cert;  // none without a certificate
};

// Reads the private key (and certificate) of a "privateKey" method. Blocks on files and key
// derivation: call it on the blocking pool.
Result<AuthKey> load_auth_key(const KeySource& source, const std::optional<SecretText>& passphrase);

struct AuthInputs {
  AppHandle app;
  std::string username;
  std::string host;
  AuthMethod method = AuthMethod::Password;
  Credentials credentials;
  KeySource key;
};

// On the session's strand. Success, or the error that ends the hop.
asio::awaitable<VoidResult> authenticate(SessionCore& core, const AuthInputs& in);

// The outcome of one keyboard-interactive run.
struct KbdOutcome {
  int rc = SSH_AUTH_DENIED;  // SSH_AUTH_SUCCESS, SSH_AUTH_PARTIAL or SSH_AUTH_DENIED
};

inline constexpr std::chrono::seconds kKbdPromptTimeout{300};
inline constexpr int kMaxKbdReplies = 10;

// Runs "keyboard-interactive" to its end: a lone hidden password question is answered once
// with `password`; every other question goes to the user.
// `password` is read in place (a copy would be one more to wipe); it must outlive the run.
asio::awaitable<Result<KbdOutcome>> answer_kbd_interactive(
    SessionCore& core, AppHandle app, std::string username,
    const std::optional<SecretText>& password, std::string host);

struct KbdQuestion {
  std::string prompt;
  bool echo = false;
};

// Asks the user through "ssh://kbd-interactive"; the answers, or "verificação cancelada".
asio::awaitable<Result<std::vector<std::string>>> prompt_kbd_interactive(
    AppHandle app, std::string host, std::string username, std::string name,
    std::string instructions, std::vector<KbdQuestion> questions,
    std::chrono::milliseconds wait = kKbdPromptTimeout);

// Whether a question is one that the stored password may answer by itself.
bool is_password_question(std::string_view prompt, bool echo);

// The front end's answer (none: cancelled) to the prompt with that id; unknown ids do nothing.
void kbd_respond(const AppHandle& app, std::string_view request_id,
                 std::optional<std::vector<std::string>> answers);

}  // namespace pallwyn::ssh
