#include "ssh/cert_probe.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <memory>
#include <string>

namespace pallwyn::ssh {
namespace {

constexpr std::uint8_t kMsgKexInit = 20;
constexpr std::uint8_t kMsgKexEcdhInit = 30;
constexpr std::uint8_t kMsgKexEcdhReply = 31;
constexpr std::size_t kMaxPacket = 256 * 1024;
constexpr std::size_t kMaxBanner = 8192;

constexpr const char* kCertHostKeyTypes =
    "ssh-ed25519-cert-v01@openssh.com,ecdsa-sha2-nistp521-cert-v01@openssh.com,"
    "ecdsa-sha2-nistp384-cert-v01@openssh.com,ecdsa-sha2-nistp256-cert-v01@openssh.com,"
    "rsa-sha2-512-cert-v01@openssh.com,rsa-sha2-256-cert-v01@openssh.com";

class Reader {
 public:
  explicit Reader(Transport& t) : t_(t) {}

  asio::awaitable<bool> fill(std::size_t n) {
    while (buf_.size() < n) {
      std::uint8_t chunk[4096];
      auto got = co_await t_.read_some(chunk);
      if (!got || *got == 0) co_return false;
      buf_.insert(buf_.end(), chunk, chunk + *got);
    }
    co_return true;
  }

  // The server's identification line (lines before it are skipped).
  asio::awaitable<bool> banner() {
    std::size_t seen = 0;
    for (;;) {
      if (!co_await fill(seen + 1)) co_return false;
      const auto nl = std::find(buf_.begin() + static_cast<std::ptrdiff_t>(seen), buf_.end(), '\n');
      if (nl == buf_.end()) {
        seen = buf_.size();
        if (seen > kMaxBanner) co_return false;
        continue;
      }
      std::string line(buf_.begin(), nl);
      buf_.erase(buf_.begin(), nl + 1);
      seen = 0;
      if (line.starts_with("SSH-"))
        co_return line.starts_with("SSH-2.0-") || line.starts_with("SSH-1.99-");
    }
  }

  // One unencrypted packet's payload.
  asio::awaitable<std::optional<Bytes>> packet() {
    if (!co_await fill(5)) co_return std::nullopt;
    const std::uint32_t len = (std::uint32_t(buf_[0]) << 24) | (std::uint32_t(buf_[1]) << 16) |
                              (std::uint32_t(buf_[2]) << 8) | buf_[3];
    const std::uint8_t pad = buf_[4];
    if (len < 5 || len > kMaxPacket || pad >= len) co_return std::nullopt;
    if (!co_await fill(4 + len)) co_return std::nullopt;
    Bytes payload(buf_.begin() + 5, buf_.begin() + 4 + len - pad);
    buf_.erase(buf_.begin(), buf_.begin() + 4 + len);
    co_return payload;
  }

 private:
  Transport& t_;
  Bytes buf_;
};

Bytes frame(const Bytes& payload) {
  std::size_t pad = 8 - ((payload.size() + 5) % 8);
  if (pad < 4) pad += 8;
  WireWriter w;
  w.u32(static_cast<std::uint32_t>(payload.size() + pad + 1)).byte(static_cast<std::uint8_t>(pad));
  w.raw(payload);
  Bytes padding(pad, 0);
  RAND_bytes(padding.data(), static_cast<int>(padding.size()));
  w.raw(padding);
  return w.take();
}

Bytes kexinit() {
  Bytes cookie(16);
  RAND_bytes(cookie.data(), 16);
  WireWriter w;
  w.byte(kMsgKexInit).raw(cookie);
  w.string("curve25519-sha256,curve25519-sha256@libssh.org");
  w.string(kCertHostKeyTypes);
  for (int i = 0; i < 2; ++i) w.string("aes128-ctr,aes256-ctr,chacha20-poly1305@openssh.com");
  for (int i = 0; i < 2; ++i) w.string("hmac-sha2-256,hmac-sha2-512");
  for (int i = 0; i < 2; ++i) w.string("none");
  w.string("").string("").byte(0).u32(0);
  return w.take();
}

std::optional<Bytes> x25519_public() {
  EVP_PKEY* key = nullptr;
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
      EVP_PKEY_CTX_new_id(EVP_PKEY_X25519, nullptr), &EVP_PKEY_CTX_free);
  if (!ctx || EVP_PKEY_keygen_init(ctx.get()) <= 0 || EVP_PKEY_keygen(ctx.get(), &key) <= 0) {
    return std::nullopt;
  }
  Bytes pub(32);
  std::size_t len = pub.size();
  const bool ok = EVP_PKEY_get_raw_public_key(key, pub.data(), &len) == 1 && len == 32;
  EVP_PKEY_free(key);
  if (!ok) return std::nullopt;
  return pub;
}

}  // namespace

asio::awaitable<std::optional<Bytes>> probe_host_certificate(std::shared_ptr<Transport> transport) {
  Reader reader(*transport);
  static constexpr std::string_view kBanner = "SSH-2.0-Pallwyn_probe\r\n";
  std::optional<Bytes> result;
  auto q_c = x25519_public();
  const Bytes hello = frame(kexinit());
  bool ok = q_c.has_value();
  if (ok) ok = (co_await transport->write_all(as_bytes(kBanner))).has_value();
  if (ok) ok = (co_await transport->write_all(hello)).has_value();
  if (ok) ok = co_await reader.banner();
  if (ok) {
    // Skip anything before the server's KEXINIT; a server without a certificate gives up here.
    std::optional<Bytes> p;
    for (int i = 0; i < 8; ++i) {
      p = co_await reader.packet();
      if (!p || (!p->empty() && (*p)[0] == kMsgKexInit)) break;
    }
    if (p && !p->empty() && (*p)[0] == kMsgKexInit) {
      WireWriter init;
      init.byte(kMsgKexEcdhInit).string(*q_c);
      const Bytes init_packet = frame(init.take());
      if ((co_await transport->write_all(init_packet)).has_value()) {
        for (int i = 0; i < 8; ++i) {
          auto reply = co_await reader.packet();
          if (!reply || reply->empty()) break;
          if ((*reply)[0] != kMsgKexEcdhReply) continue;
          WireReader r(*reply);
          r.byte();
          auto host_key = r.string();
          if (host_key && is_cert_algorithm(*host_key))
            result = Bytes(host_key->begin(), host_key->end());
          break;
        }
      }
    }
  }
  co_await transport->close();
  co_return result;
}

}  // namespace pallwyn::ssh
