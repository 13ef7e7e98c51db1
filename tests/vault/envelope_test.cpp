#include "vault/envelope.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "text/base64.hpp"

namespace pallwyn::vault {
namespace {

// Small stored costs keep these fast; the full-cost runs are in the interop suite.
const std::string kSalt16 = base64_encode(std::string_view("0123456789abcdef"));
KdfParams small_params(std::string salt = kSalt16) { return {"argon2id", salt, 8, 1, 1}; }

template <class T>
std::string outcome(const Result<T>& r) {
  return r ? std::string("ok") : debug_app_error(r.error());
}

VaultKey key_for(const KdfParams& kdf, std::string_view password) {
  auto k = derive_vault_key(kdf, password);
  EXPECT_TRUE(k) << outcome(k);
  return k ? *k : VaultKey{};
}

TEST(Envelope, NewParamsHaveFreshSaltAndFixedCosts) {
  std::set<std::string> salts;
  for (int i = 0; i < 2; ++i) {
    auto p = new_kdf_params();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->alg, "argon2id");
    EXPECT_EQ(p->salt.size(), 24u);
    EXPECT_TRUE(p->salt.ends_with("=="));
    EXPECT_EQ(base64_decode(p->salt)->size(), 16u);
    EXPECT_EQ(std::tie(p->m_cost, p->t_cost, p->p_cost), std::make_tuple(65536u, 3u, 1u));
    salts.insert(p->salt);
  }
  EXPECT_EQ(salts.size(), 2u);
}

TEST(Envelope, SealsWithFreshNonceAndOpensToThePayload) {
  const auto kdf = small_params();
  const auto key = key_for(kdf, "correct horse");
  const std::string payload = R"({"a":{"password":"x"}})";
  auto a = seal_payload(key, kdf, payload);
  auto b = seal_payload(key, kdf, payload);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->kdf, kdf);
  EXPECT_EQ(a->cipher, "aes-256-gcm");
  EXPECT_EQ(a->nonce.size(), 16u);
  EXPECT_NE(a->nonce, b->nonce);
  EXPECT_NE(a->ciphertext, b->ciphertext);
  EXPECT_EQ(open_sealed(key, *a).value(), payload);
  EXPECT_EQ(open_sealed(key, *b).value(), payload);
}

TEST(Envelope, EmptyPayloadIsTheTagAlone) {
  const auto kdf = small_params();
  const auto key = key_for(kdf, "");
  auto s = seal_payload(key, kdf, std::string_view());
  ASSERT_TRUE(s);
  EXPECT_EQ(s->ciphertext.size(), 24u);
  auto plain = open_sealed(key, *s);
  ASSERT_TRUE(plain);
  EXPECT_TRUE(plain->empty());
}

TEST(Envelope, DerivationChecksRunInOrder) {
  const std::string bad_salt = "QQ";  // unpadded
  struct Case {
    const char* name;
    KdfParams kdf;
    std::string expected;
  };
  const Case cases[] = {
      // Name first, even when every cost is out of range too.
      {"capital alg",
       {"Argon2id", bad_salt, 2000000, 99, 99},
       R"(Msg("KDF não suportada: Argon2id"))"},
      {"other alg", {"argon2i", kSalt16, 8, 1, 1}, R"(Msg("KDF não suportada: argon2i"))"},
      // Limits before the salt is looked at.
      {"memory over",
       {"argon2id", bad_salt, 1048577, 1, 1},
       R"(Msg("parâmetros de KDF fora dos limites"))"},
      {"time over",
       {"argon2id", bad_salt, 8, 21, 1},
       R"(Msg("parâmetros de KDF fora dos limites"))"},
      {"lanes over",
       {"argon2id", bad_salt, 8, 1, 17},
       R"(Msg("parâmetros de KDF fora dos limites"))"},
      // The largest allowed values pass the limits and reach the salt check.
      {"at limits", {"argon2id", bad_salt, 1048576, 20, 16}, R"(Msg("salt inválido"))"},
      {"unused bits", {"argon2id", "QR==", 8, 1, 1}, R"(Msg("salt inválido"))"},
      {"url-safe", {"argon2id", "MDEy-_==", 8, 1, 1}, R"(Msg("salt inválido"))"},
      // Salt before the Argon2id rules.
      {"bad salt and zero time", {"argon2id", bad_salt, 8, 0, 1}, R"(Msg("salt inválido"))"},
      {"memory under lanes",
       {"argon2id", kSalt16, 15, 1, 2},
       R"(Msg("parâmetros de KDF inválidos: custo de memória pequeno demais"))"},
      {"memory under 8",
       {"argon2id", kSalt16, 7, 1, 1},
       R"(Msg("parâmetros de KDF inválidos: custo de memória pequeno demais"))"},
      {"zero time",
       {"argon2id", kSalt16, 8, 0, 1},
       R"(Msg("parâmetros de KDF inválidos: custo de tempo pequeno demais"))"},
      {"zero lanes",
       {"argon2id", kSalt16, 8, 1, 0},
       R"(Msg("parâmetros de KDF inválidos: paralelismo pequeno demais"))"},
      {"salt of 4 bytes",
       {"argon2id", "AAECAw==", 8, 1, 1},
       R"~(Msg("falha ao derivar chave: salt curto demais (mínimo de 8 bytes)"))~"},
      {"empty salt",
       {"argon2id", "", 8, 1, 1},
       R"~(Msg("falha ao derivar chave: salt curto demais (mínimo de 8 bytes)"))~"},
      {"salt of 8 bytes", {"argon2id", "AAECAwQFBgc=", 8, 1, 1}, "ok"},
      {"several lanes", {"argon2id", kSalt16, 32, 1, 4}, "ok"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(derive_vault_key(c.kdf, "pw")), c.expected) << c.name;
  }
}

TEST(Envelope, KeyDependsOnEveryInput) {
  const auto base = small_params();
  const auto key = key_for(base, "pässwörd");
  auto sealed = seal_payload(key, base, std::string_view("payload"));
  ASSERT_TRUE(sealed);
  auto variant = [](KdfParams k, auto change) {
    change(k);
    return k;
  };
  const std::pair<const char*, KdfParams> others[] = {
      {"salt",
       variant(base,
               [](KdfParams& k) { k.salt = base64_encode(std::string_view("0123456789abcdeF")); })},
      {"memory", variant(base, [](KdfParams& k) { k.m_cost = 16; })},
      {"time", variant(base, [](KdfParams& k) { k.t_cost = 2; })},
      {"lanes", variant(base,
                        [](KdfParams& k) {
                          k.p_cost = 2;
                          k.m_cost = 16;
                        })},
  };
  for (const auto& [name, kdf] : others) {
    EXPECT_EQ(outcome(open_sealed(key_for(kdf, "pässwörd"), *sealed)), "BadPassword") << name;
  }
  // The password as given: no trimming, no normalisation (NFC vs NFD).
  for (const char* pw : {"pässwörd ", "pa\xcc\x88sswo\xcc\x88rd", "Pässwörd"}) {
    EXPECT_EQ(outcome(open_sealed(key_for(base, pw), *sealed)), "BadPassword") << pw;
  }
  EXPECT_EQ(outcome(open_sealed(key_for(base, "pässwörd"), *sealed)), "ok");
}

TEST(Envelope, OpenRefusesDamagedEnvelopes) {
  const auto kdf = small_params();
  const auto key = key_for(kdf, "pw");
  auto good = seal_payload(key, kdf, std::string_view("some payload"));
  ASSERT_TRUE(good);

  auto with = [&](auto change) {
    Sealed s = *good;
    change(s);
    return outcome(open_sealed(key, s));
  };
  EXPECT_EQ(with([](Sealed& s) { s.cipher = "AES-256-GCM"; }),
            R"(Msg("cifra não suportada: AES-256-GCM"))");
  EXPECT_EQ(with([](Sealed& s) { s.cipher = "chacha20-poly1305"; }),
            R"(Msg("cifra não suportada: chacha20-poly1305"))");
  // The cipher is checked first, even when everything else is broken.
  EXPECT_EQ(with([](Sealed& s) {
              s.cipher = "";
              s.nonce = "!";
            }),
            R"(Msg("cifra não suportada: "))");
  EXPECT_EQ(with([](Sealed& s) { s.nonce = base64_encode(std::string(16, 'n')); }), "BadPassword");
  EXPECT_EQ(with([](Sealed& s) { s.nonce = s.nonce.substr(0, 14); }), "BadPassword");
  EXPECT_EQ(with([](Sealed& s) { s.nonce = ""; }), "BadPassword");
  EXPECT_EQ(with([](Sealed& s) { s.ciphertext = ""; }), "BadPassword");
  EXPECT_EQ(with([](Sealed& s) { s.ciphertext = base64_encode(std::string(15, 'c')); }),
            "BadPassword");
  EXPECT_EQ(with([](Sealed& s) { s.ciphertext += "\n"; }), "BadPassword");
  EXPECT_EQ(with([](Sealed&) {}), "ok");
}

TEST(Envelope, EveryFlippedBitOfNonceCiphertextAndTagIsRefused) {
  const auto kdf = small_params();
  const auto key = key_for(kdf, "pw");
  auto good = seal_payload(key, kdf, std::string_view("0123456789"));
  ASSERT_TRUE(good);
  const auto nonce = *base64_decode(good->nonce);
  const auto data = *base64_decode(good->ciphertext);  // 10 bytes of ciphertext, then the tag
  for (std::size_t bit = 0; bit < nonce.size() * 8; ++bit) {
    auto n = nonce;
    n[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
    Sealed s = *good;
    s.nonce = base64_encode(n);
    ASSERT_EQ(outcome(open_sealed(key, s)), "BadPassword") << "nonce bit " << bit;
  }
  for (std::size_t bit = 0; bit < data.size() * 8; ++bit) {
    auto d = data;
    d[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
    Sealed s = *good;
    s.ciphertext = base64_encode(d);
    ASSERT_EQ(outcome(open_sealed(key, s)), "BadPassword") << "ciphertext/tag bit " << bit;
  }
}

TEST(Envelope, JsonFormKeepsMemberOrder) {
  Sealed s{{"argon2id", kSalt16, 65536, 3, 1}, "aes-256-gcm", "AAAAAAAAAAAAAAAA", "AAAA"};
  EXPECT_EQ(
      sealed_to_json(s).dump(),
      R"({"kdf":{"alg":"argon2id","salt":")" + kSalt16 +
          R"(","mCost":65536,"tCost":3,"pCost":1},"cipher":"aes-256-gcm","nonce":"AAAAAAAAAAAAAAAA","ciphertext":"AAAA"})");
}

}  // namespace
}  // namespace pallwyn::vault
