#include "ftp/tls.hpp"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include <exception>

#include "i18n/translate.hpp"
#include "text/base64.hpp"

namespace pallwyn::ftp {

std::string certificate_fingerprint(std::span<const unsigned char> der) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(der.data(), der.size(), digest);
  return "SHA256:" + base64_encode_unpadded(digest);
}

std::string tls_library_error(std::string_view fallback) {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return std::string(fallback);
  char buf[256];
  ERR_error_string_n(code, buf, sizeof buf);
  return buf;
}

namespace {

// Where an SSL_CTX keeps its TlsConfig (asio keeps its own data in the context's app data).
int config_index() {
  static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

constexpr std::size_t kMaxFreshSessions = 16;

}  // namespace

TlsConfig::TlsConfig(asio::ssl::context context) : context_(std::move(context)) {}

Result<std::shared_ptr<TlsConfig>> TlsConfig::create() {
  auto refused = [](std::string_view why) {
    return fail(AppError::msg(fill_placeholders("TLS: {}", {why})));
  };
  std::shared_ptr<TlsConfig> config;
  try {
    config = std::shared_ptr<TlsConfig>(
        new TlsConfig(asio::ssl::context(asio::ssl::context::tls_client)));
  } catch (const std::exception& e) {
    return refused(e.what());
  }
  SSL_CTX* ctx = config->context_.native_handle();
  if (SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1 ||
      SSL_CTX_set_max_proto_version(ctx, TLS1_3_VERSION) != 1) {
    return refused(tls_library_error("protocol versions"));
  }
  SSL_CTX_set_options(ctx, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
  SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
  if (config_index() < 0 || SSL_CTX_set_ex_data(ctx, config_index(), config.get()) != 1) {
    return refused(tls_library_error("ex_data"));
  }
  SSL_CTX_sess_set_new_cb(ctx, &TlsConfig::new_session);
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  // The configuration lives as long as its context, which is what holds this pointer.
  SSL_CTX_set_cert_verify_callback(ctx, &TlsConfig::verify, config.get());
  return config;
}

int TlsConfig::verify(X509_STORE_CTX* store, void* self_ptr) {
  auto* self = static_cast<TlsConfig*>(self_ptr);
  X509* leaf = X509_STORE_CTX_get0_cert(store);
  if (!leaf) {
    X509_STORE_CTX_set_error(store, X509_V_ERR_UNSPECIFIED);
    return 0;
  }
  const int len = i2d_X509(leaf, nullptr);
  if (len <= 0) {
    X509_STORE_CTX_set_error(store, X509_V_ERR_UNSPECIFIED);
    return 0;
  }
  std::vector<unsigned char> der(static_cast<std::size_t>(len));
  unsigned char* out = der.data();
  i2d_X509(leaf, &out);
  std::lock_guard lock(self->mutex_);
  if (self->seen_.empty()) {
    self->seen_ = std::move(der);
    X509_STORE_CTX_set_error(store, X509_V_OK);
    return 1;
  }
  if (self->seen_ == der) {
    X509_STORE_CTX_set_error(store, X509_V_OK);
    return 1;
  }
  X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
  return 0;
}

std::vector<unsigned char> TlsConfig::pinned() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

bool TlsConfig::refused_other_certificate(const SSL* ssl) {
  return ssl && SSL_get_verify_result(ssl) == X509_V_ERR_APPLICATION_VERIFICATION;
}

int TlsConfig::new_session(SSL* ssl, SSL_SESSION* session) {
  auto* self = static_cast<TlsConfig*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), config_index()));
  if (!self || SSL_SESSION_is_resumable(session) != 1) return 0;
  std::lock_guard lock(self->mutex_);
  self->fresh_.emplace_back(session);
  if (self->fresh_.size() > kMaxFreshSessions) self->fresh_.erase(self->fresh_.begin());
  return 1;  // the reference is ours now
}

TlsConfig::SessionPtr TlsConfig::take_session() {
  std::lock_guard lock(mutex_);
  // A session of a connection that ended without a proper shutdown is no longer resumable.
  while (!fresh_.empty()) {
    SessionPtr s = std::move(fresh_.back());
    fresh_.pop_back();
    if (SSL_SESSION_is_resumable(s.get()) == 1) {
      last_taken_ = std::move(s);
      break;
    }
  }
  if (!last_taken_ || SSL_SESSION_is_resumable(last_taken_.get()) != 1) return nullptr;
  SSL_SESSION_up_ref(last_taken_.get());
  return SessionPtr(last_taken_.get());
}

void set_server_name(SSL* ssl, const std::string& host) {
  unsigned char buf[sizeof(in6_addr)];
  if (host.empty() || inet_pton(AF_INET, host.c_str(), buf) == 1 ||
      inet_pton(AF_INET6, host.c_str(), buf) == 1) {
    return;
  }
  SSL_set_tlsext_host_name(ssl, host.c_str());
}

}  // namespace pallwyn::ftp
