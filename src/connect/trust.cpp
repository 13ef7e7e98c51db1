#include "connect/trust.hpp"

#include <utility>

#include "hostca/patterns.hpp"
#include "hostca/store.hpp"
#include "hostkey/trust.hpp"
#include "i18n/translate.hpp"

namespace pallwyn::connect {
namespace {

class AppHostTrust final : public ssh::HostTrust {
 public:
  explicit AppHostTrust(AppHandle app) : app_(std::move(app)) {}

  // Only a host that a registered CA covers can be trusted through a certificate.
  bool wants_certificate(std::string_view host) override {
    return !hostca::applicable_ca_fingerprints(hostca::load_host_cas(app_), host).empty();
  }

  asio::awaitable<VoidResult> verify(std::string host, std::uint16_t port,
                                     ssh::Bytes key_blob) override {
    auto verdict =
        co_await hostca::verify_server_key(app_, std::move(host), port, std::move(key_blob));
    if (!verdict) co_return fail(verdict.error());
    if (!*verdict)
      co_return fail(
          AppError::msg(tr("chave do host rejeitada")).with_kind(ErrorKind::HostKeyRejected));
    co_return VoidResult{};
  }

 private:
  AppHandle app_;
};

}  // namespace

ssh::HostTrustPtr make_host_trust(AppHandle app) {
  return std::make_shared<AppHostTrust>(std::move(app));
}

ftp::FtpTrust make_ftp_trust(const AppHandle& app) {
  // Weakly: the FTP session keeps its trust for every reconnect, and the application's state
  // keeps the session, so a strong handle would keep the application alive for ever.
  std::weak_ptr<AppContext> weak = app;
  return [weak](ftp::ServerCertificate cert) -> asio::awaitable<Result<bool>> {
    auto app = weak.lock();
    if (!app) co_return false;  // the program is ending: nobody to ask
    hostkey::TrustRequest request;
    request.kind = hostkey::TrustKind::Ftps;
    request.host = std::move(cert.host);
    request.port = cert.port;
    request.algorithm = "X.509";
    request.fingerprint = std::move(cert.fingerprint);
    co_return co_await hostkey::confirm_host_trust(app, std::move(request));
  };
}

}  // namespace pallwyn::connect
