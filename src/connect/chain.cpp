#include "connect/chain.hpp"

#include <filesystem>
#include <string>
#include <utility>
#include <variant>

#include "connect/trust.hpp"
#include "i18n/translate.hpp"
#include "text/text.hpp"
#include "vault/connection_secrets.hpp"
#include "vault/key_file.hpp"

namespace pallwyn::connect {
namespace {

ssh::AuthMethod auth_method(const records::SshAuth& auth) {
  if (std::holds_alternative<records::SshAuth::Password>(auth.method)) {
    return ssh::AuthMethod::Password;
  }
  if (std::holds_alternative<records::SshAuth::Agent>(auth.method)) return ssh::AuthMethod::Agent;
  return ssh::AuthMethod::PrivateKey;
}

ssh::HopSettings hop_settings(const records::SshConfig& config) {
  return {
      .host = config.host,
      .port = config.port,
      .username = config.username,
      .method = auth_method(config.auth),
      .keepalive_secs = config.keepalive_secs,
      .connect_timeout_secs = config.connect_timeout_secs,
  };
}

}  // namespace

Result<records::SshConfig> require_ssh_config(const records::ConnectionNode& node) {
  if (!node.ssh) return fail(AppError::msg(tr("conexão sem configuração SSH")));
  return *node.ssh;
}

ssh::KeySource choose_key_source(const records::SshConfig& config, const vault::Secret& secret) {
  using ssh::KeySource;
  const auto* pk = std::get_if<records::SshAuth::PrivateKey>(&config.auth.method);
  if (!pk) return {};
  if (secret.private_key) return {KeySource::Stored{*secret.private_key, secret.certificate}};
  std::optional<std::filesystem::path> cert;
  if (pk->cert_path && !trim_ascii_space(*pk->cert_path).empty()) {
    cert = vault::expand_home_path(*pk->cert_path);
  }
  auto paths = vault::key_and_cert_paths(vault::expand_home_path(pk->key_path), std::move(cert));
  return {KeySource::File{std::move(paths.key), std::move(paths.cert)}};
}

asio::awaitable<Result<ssh::SshConnectionPtr>> connect_ssh_chain(
    AppHandle app, records::ConnectionNode node, std::optional<records::Secret> secret,
    std::size_t depth) {
  ssh::SshConnectionPtr previous;
  if (node.jump) {
    if (depth >= kMaxJumpHosts) {
      co_return fail(
          AppError::msg(tr("cadeia de jump hosts longa demais (máximo {})", kMaxJumpHosts)));
    }
    const records::Jump& jump = *node.jump;
    const std::string label = jump.connection.ssh ? jump.connection.ssh->host : std::string();
    auto upstream = co_await connect_ssh_chain(app, jump.connection, jump.secret, depth + 1);
    if (!upstream) {
      co_return fail(upstream.error().wrapped(
          tr("jump host {}: {}", label, display_app_error(upstream.error()))));
    }
    previous = std::move(*upstream);
  }
  vault::Secret merged = co_await vault::resolve_connection_secret(app, node.id, std::move(secret));
  auto config = require_ssh_config(node);
  if (!config) co_return fail(config.error());
  ssh::KeySource key = choose_key_source(*config, merged);
  ssh::Credentials credentials{std::move(merged.password), std::move(merged.passphrase)};
  auto trust = make_host_trust(app);
  co_return co_await ssh::connect_ssh_hop(app, hop_settings(*config), std::move(key),
                                          std::move(credentials), std::move(trust),
                                          std::move(previous));
}

}  // namespace pallwyn::connect
