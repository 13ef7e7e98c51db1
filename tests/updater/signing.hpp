#pragma once
// Ed25519 keys and signatures made in the test, and a signed manifest built from parts.
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>
#include <string>
#include <string_view>

#include "json/json.hpp"

namespace pallwyn::updater::test {

inline std::string base64(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

class SigningKey {
 public:
  SigningKey() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), EVP_PKEY_free) {}

  // Standard base64 of the 32 raw public bytes.
  std::string public_base64() const {
    unsigned char raw[32];
    size_t n = sizeof raw;
    EVP_PKEY_get_raw_public_key(key_.get(), raw, &n);
    return base64(std::string_view(reinterpret_cast<char*>(raw), n));
  }

  std::string public_pem() const {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_PUBKEY(bio.get(), key_.get());
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(n));
  }

  std::string sign(std::string_view message) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get());
    unsigned char sig[64];
    size_t n = sizeof sig;
    EVP_DigestSign(ctx.get(), sig, &n, reinterpret_cast<const unsigned char*>(message.data()),
                   message.size());
    return std::string(reinterpret_cast<char*>(sig), n);
  }

 private:
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_;
};

inline Json release_json(std::string_view version, std::string_view url, std::uint64_t size,
                         const std::string& package_signature) {
  return Json{
      {"version", version},
      {"date", "2027-01-10"},
      {"notes", "## [" + std::string(version) + "]\n- novidade"},
      {"package", {{"url", url}, {"size", size}, {"signature", base64(package_signature)}}}};
}

// The envelope around `release_text`, signed by `key`.
inline std::string manifest(const SigningKey& key, const std::string& release_text) {
  return Json{{"format", "pallwyn-release"},
              {"release", release_text},
              {"signature", base64(key.sign(release_text))}}
      .dump(2);
}

}  // namespace pallwyn::updater::test
