// Release versions, keys and the signed manifest, without a network.
#include <gtest/gtest.h>

#include "updater/ed25519.hpp"
#include "updater/http_get.hpp"
#include "updater/manifest.hpp"
#include "updater/signing.hpp"
#include "updater/version.hpp"

namespace pallwyn::updater {
namespace {

using test::base64;
using test::SigningKey;

std::string text_of(const AppError& e) { return display_app_error(e); }

TEST(UpdaterVersion, ParsesThreeNumbersAndIgnoresTheSuffix) {
  struct Case {
    const char* text;
    std::optional<Version> expected;
  } cases[] = {
      {"0.16.0", Version{{0, 16, 0}}},
      {"1.2.3-beta.4", Version{{1, 2, 3}}},
      {"10.0.12", Version{{10, 0, 12}}},
      {"1.2", std::nullopt},
      {"1.2.3.4", std::nullopt},
      {"v1.2.3", std::nullopt},
      {"1.+2.3", std::nullopt},
      {" 1.2.3", std::nullopt},
      {"1..3", std::nullopt},
      {"", std::nullopt},
      {"99999999999999999999.0.0", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_version(c.text), c.expected) << c.text;
  // numeric, part by part: 0.10.0 is newer than 0.9.9
  EXPECT_LT(*parse_version("0.9.9"), *parse_version("0.10.0"));
  EXPECT_EQ(*parse_version("1.0.0-rc1"), *parse_version("1.0.0"));
}

TEST(UpdaterKey, ReadsRawAndPemKeysAndRefusesOthers) {
  const SigningKey key;
  const std::string message = "release text";
  const std::string sig = key.sign(message);
  const auto bytes = [](const std::string& s) {
    return std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  };
  for (const auto& text :
       {key.public_base64(), "  " + key.public_base64() + "\n", key.public_pem()}) {
    auto parsed = PublicKey::parse(text);
    ASSERT_TRUE(parsed) << text;
    EXPECT_TRUE(parsed->verifies(bytes(message), bytes(sig)));
    EXPECT_FALSE(parsed->verifies(bytes(message + "."), bytes(sig)));
    EXPECT_FALSE(parsed->verifies(bytes(message), bytes(sig.substr(0, 63))));
  }
  // another key's signature does not pass
  const SigningKey other;
  EXPECT_FALSE(PublicKey::parse(other.public_base64())->verifies(bytes(message), bytes(sig)));

  auto empty = PublicKey::parse(" ");
  ASSERT_FALSE(empty);
  EXPECT_EQ(text_of(empty.error()), "nenhuma chave pública de atualização configurada");
  // 31 bytes, 33 bytes, not base64, an RSA-sized blob in a PEM frame
  for (const std::string& bad :
       {base64(std::string(31, 'k')), base64(std::string(33, 'k')), std::string("not a key"),
        std::string("-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n")}) {
    auto parsed = PublicKey::parse(bad);
    ASSERT_FALSE(parsed) << bad;
    EXPECT_EQ(text_of(parsed.error()), "chave pública de atualização inválida");
  }
}

TEST(UpdaterHttp, RefusesOtherSchemesAndHeadersWithLineBreaks) {
  for (const char* url : {"https://releases.test/m.json", "https://127.0.0.1:8443/a?b=c"}) {
    EXPECT_TRUE(check_https_url(url)) << url;
  }
  for (const char* url : {"http://releases.test/m.json", "file:///etc/passwd", "ftp://h/x",
                          "https://", "releases.test/m.json", ""}) {
    auto r = check_https_url(url);
    ASSERT_FALSE(r) << url;
    EXPECT_NE(text_of(r.error()).find("use https://"), std::string::npos);
  }
  EXPECT_TRUE(check_header("Accept", "application/json"));
  for (auto [name, value] :
       std::initializer_list<std::pair<const char*, const char*>>{{"Accept", "a\r\nX-Evil: 1"},
                                                                  {"Accept", "a\nb"},
                                                                  {"Bad Name", "v"},
                                                                  {"", "v"},
                                                                  {"X:Y", "v"}}) {
    EXPECT_FALSE(check_header(name, value)) << name << " / " << value;
  }
  // refused before any transfer starts
  HttpOptions options;
  options.headers = {{"Accept", "x\r\nHost: elsewhere"}};
  auto r = http_get("https://127.0.0.1:1/never", options);
  ASSERT_FALSE(r);
  EXPECT_EQ(text_of(r.error()), "cabeçalho HTTP inválido: Accept");
}

class UpdaterManifest : public ::testing::Test {
 protected:
  SigningKey key_;
  PublicKey public_ = *PublicKey::parse(key_.public_base64());
  std::string package_sig_ = key_.sign("package bytes");

  std::string release(std::string_view version = "0.17.0") const {
    return test::release_json(version, "https://releases.test/p.AppImage", 13, package_sig_).dump();
  }
  Result<Release> read(const std::string& text) const { return read_manifest(text, public_); }
};

TEST_F(UpdaterManifest, ReadsASignedRelease) {
  auto r = read(test::manifest(key_, release("0.17.1-beta")));
  ASSERT_TRUE(r) << text_of(r.error());
  EXPECT_EQ(r->version, "0.17.1-beta");
  EXPECT_EQ(r->parsed, (Version{{0, 17, 1}}));
  EXPECT_EQ(r->date, "2027-01-10");
  EXPECT_EQ(r->notes, "## [0.17.1-beta]\n- novidade");
  EXPECT_EQ(r->package.url, "https://releases.test/p.AppImage");
  EXPECT_EQ(r->package.size, 13u);
  EXPECT_EQ(std::string(r->package.signature.begin(), r->package.signature.end()), package_sig_);
}

TEST_F(UpdaterManifest, RefusesWhatIsNotSignedByTheKey) {
  const std::string text = release();
  const SigningKey stranger;
  Json tampered = Json::parse(test::manifest(key_, text));
  tampered["release"] = release("9.9.9");  // the signature covers the old text
  Json unsigned_ = Json::parse(test::manifest(key_, text));
  unsigned_["signature"] = "";
  const std::string cases[] = {
      test::manifest(stranger, text),
      tampered.dump(),
      unsigned_.dump(),
  };
  for (const auto& c : cases) {
    auto r = read(c);
    ASSERT_FALSE(r) << c;
    EXPECT_EQ(text_of(r.error()), "a assinatura do manifesto de atualização não confere") << c;
  }
}

TEST_F(UpdaterManifest, RefusesBrokenManifestsAndReleases) {
  const auto signed_release = [&](Json release) { return test::manifest(key_, release.dump()); };
  Json good = Json::parse(release());
  const auto with = [&](const char* key, Json value) {
    Json r = good;
    r[key] = std::move(value);
    return r;
  };
  const auto with_package = [&](const char* key, Json value) {
    Json r = good;
    r["package"][key] = std::move(value);
    return r;
  };
  Json no_version = good;
  no_version.erase("version");
  struct Case {
    std::string text;
    std::string part;  // of the error text
  } cases[] = {
      {"not json", "manifesto de atualização inválido"},
      {"[]", "não é um objeto JSON"},
      {R"({"format":"other","release":"{}","signature":""})", "formato desconhecido: other"},
      {R"({"release":"{}","signature":""})", "falta o campo format"},
      {R"({"format":"pallwyn-release","release":1,"signature":""})", "o campo release não é texto"},
      {signed_release(no_version), "falta o campo version"},
      {signed_release(with("version", "0.17")), "versão inválida: 0.17"},
      {signed_release(with("notes", 5)), "o campo notes não é texto"},
      {signed_release(with("package", "x")), "falta o campo package"},
      {signed_release(with_package("url", "http://releases.test/p")), "use https://"},
      {signed_release(with_package("size", 0)), "tamanho do pacote inválido"},
      {signed_release(with_package("size", -5)), "tamanho do pacote inválido"},
      {signed_release(with_package("size", 1.5)), "tamanho do pacote inválido"},
      {signed_release(with_package("size", std::uint64_t{3} << 30)), "tamanho do pacote inválido"},
      {signed_release(with_package("signature", base64("short"))), "assinatura do pacote ilegível"},
      {test::manifest(key_, "{\"version\":\"1.0.0\",\"version\":\"2.0.0\"}"),
       "manifesto de atualização inválido"},
  };
  for (const auto& c : cases) {
    auto r = read(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_NE(text_of(r.error()).find(c.part), std::string::npos)
        << c.text << " → " << text_of(r.error());
  }
}

}  // namespace
}  // namespace pallwyn::updater
