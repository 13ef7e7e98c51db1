#include "ssh/ppk.hpp"

#include <argon2.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <charconv>
#include <map>
#include <memory>
#include <vector>

#include "ssh/wire.hpp"

namespace pallwyn::ssh {
namespace {

// Hostile files must not make us allocate or spin without bound.
constexpr std::uint32_t kMaxArgon2MemoryKiB = 1u << 20;  // 1 GiB
constexpr std::uint32_t kMaxArgon2Passes = 1000;
constexpr std::uint32_t kMaxArgon2Lanes = 64;
constexpr std::size_t kMaxLines = 4096;

struct WipedBytes {
  Bytes b;
  ~WipedBytes() { OPENSSL_cleanse(b.data(), b.size()); }
};

struct PpkFile {
  int version = 0;
  std::string algorithm;
  std::string encryption;
  std::string comment;
  Bytes public_blob;
  Bytes private_blob;  // as stored (encrypted when encryption is not "none")
  std::map<std::string, std::string, std::less<>> headers;
  std::string mac_hex;
};

std::optional<std::uint32_t> parse_u32(std::string_view s) {
  std::uint32_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

std::optional<Bytes> parse_hex(std::string_view s) {
  if (s.size() % 2) return std::nullopt;
  Bytes out;
  out.reserve(s.size() / 2);
  auto nib = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < s.size(); i += 2) {
    const int hi = nib(s[i]), lo = nib(s[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
  }
  return out;
}

class LineReader {
 public:
  explicit LineReader(std::string_view text) : text_(text) {}
  std::optional<std::string_view> next() {
    if (pos_ >= text_.size()) return std::nullopt;
    auto end = text_.find('\n', pos_);
    if (end == std::string_view::npos) end = text_.size();
    auto line = text_.substr(pos_, end - pos_);
    pos_ = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// "Name: value" with exactly that name.
std::optional<std::string_view> header(LineReader& lines, std::string_view name) {
  auto line = lines.next();
  if (!line || !line->starts_with(name) || line->size() < name.size() + 2 ||
      line->substr(name.size(), 2) != ": ") {
    return std::nullopt;
  }
  return line->substr(name.size() + 2);
}

std::optional<Bytes> base64_lines(LineReader& lines, std::string_view count_name) {
  auto count = header(lines, count_name);
  if (!count) return std::nullopt;
  auto n = parse_u32(*count);
  if (!n || *n > kMaxLines) return std::nullopt;
  std::string joined;
  for (std::uint32_t i = 0; i < *n; ++i) {
    auto line = lines.next();
    if (!line) return std::nullopt;
    joined += *line;
  }
  return base64_decode(joined);
}

Result<PpkFile> parse_file(std::string_view text) {
  LineReader lines(text);
  PpkFile f;
  auto first = lines.next();
  if (!first) return fail(AppError::msg("empty PuTTY key file"));
  if (first->starts_with("PuTTY-User-Key-File-2: ")) {
    f.version = 2;
  } else if (first->starts_with("PuTTY-User-Key-File-3: ")) {
    f.version = 3;
  } else if (first->starts_with("PuTTY-User-Key-File-")) {
    return fail(AppError::msg("unsupported PuTTY key file version"));
  } else {
    return fail(AppError::msg("not a PuTTY key file"));
  }
  f.algorithm = std::string(first->substr(first->find(": ") + 2));
  auto enc = header(lines, "Encryption");
  auto comment = header(lines, "Comment");
  if (!enc || !comment) return fail(AppError::msg("malformed PuTTY key file header"));
  f.encryption = std::string(*enc);
  f.comment = std::string(*comment);
  if (f.encryption != "none" && f.encryption != "aes256-cbc") {
    return fail(AppError::msg("unsupported PuTTY key encryption " + f.encryption));
  }
  auto pub = base64_lines(lines, "Public-Lines");
  if (!pub) return fail(AppError::msg("malformed public key in PuTTY key file"));
  f.public_blob = std::move(*pub);
  if (f.version == 3 && f.encryption != "none") {
    for (std::string_view name : {"Key-Derivation", "Argon2-Memory", "Argon2-Passes",
                                  "Argon2-Parallelism", "Argon2-Salt"}) {
      auto v = header(lines, name);
      if (!v) return fail(AppError::msg("malformed key derivation in PuTTY key file"));
      f.headers.emplace(std::string(name), std::string(*v));
    }
  }
  auto priv = base64_lines(lines, "Private-Lines");
  if (!priv) return fail(AppError::msg("malformed private key in PuTTY key file"));
  f.private_blob = std::move(*priv);
  auto mac = header(lines, f.version == 2 ? "Private-MAC" : "Private-MAC");
  if (!mac) return fail(AppError::msg("missing MAC in PuTTY key file"));
  f.mac_hex = std::string(*mac);
  return f;
}

struct Keys {
  WipedBytes cipher_key;  // 32 bytes
  WipedBytes iv;          // 16 bytes
  WipedBytes mac_key;
};

Bytes sha1(ByteView a, ByteView b) {
  Bytes out(20);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  EVP_DigestInit_ex(ctx.get(), EVP_sha1(), nullptr);
  EVP_DigestUpdate(ctx.get(), a.data(), a.size());
  EVP_DigestUpdate(ctx.get(), b.data(), b.size());
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx.get(), out.data(), &len);
  return out;
}

Result<Keys> derive_keys(const PpkFile& f, std::string_view passphrase) {
  Keys k;
  const ByteView pass = as_bytes(passphrase);
  if (f.version == 2) {
    static constexpr std::string_view kMacLabel = "putty-private-key-file-mac-key";
    k.mac_key.b = sha1(as_bytes(kMacLabel), pass);
    if (f.encryption != "none") {
      const std::uint8_t zero[4] = {0, 0, 0, 0}, one[4] = {0, 0, 0, 1};
      Bytes a = sha1(zero, pass), b = sha1(one, pass);
      k.cipher_key.b.assign(a.begin(), a.end());
      k.cipher_key.b.insert(k.cipher_key.b.end(), b.begin(), b.begin() + 12);
      OPENSSL_cleanse(a.data(), a.size());
      OPENSSL_cleanse(b.data(), b.size());
      k.iv.b.assign(16, 0);
    }
    return k;
  }
  if (f.encryption == "none") return k;  // format 3 without encryption: an empty MAC key

  const auto& kdf = f.headers.at("Key-Derivation");
  argon2_type type;
  if (kdf == "Argon2id")
    type = Argon2_id;
  else if (kdf == "Argon2i")
    type = Argon2_i;
  else if (kdf == "Argon2d")
    type = Argon2_d;
  else
    return fail(AppError::msg("unsupported PuTTY key derivation " + kdf));
  auto memory = parse_u32(f.headers.at("Argon2-Memory"));
  auto passes = parse_u32(f.headers.at("Argon2-Passes"));
  auto lanes = parse_u32(f.headers.at("Argon2-Parallelism"));
  auto salt = parse_hex(f.headers.at("Argon2-Salt"));
  if (!memory || !passes || !lanes || !salt || *memory > kMaxArgon2MemoryKiB ||
      *passes > kMaxArgon2Passes || *lanes == 0 || *lanes > kMaxArgon2Lanes) {
    return fail(AppError::msg("unacceptable Argon2 parameters in PuTTY key file"));
  }
  WipedBytes out;
  out.b.assign(80, 0);
  const int rc =
      argon2_hash(*passes, *memory, *lanes, passphrase.data(), passphrase.size(), salt->data(),
                  salt->size(), out.b.data(), out.b.size(), nullptr, 0, type, ARGON2_VERSION_13);
  if (rc != ARGON2_OK)
    return fail(AppError::msg(std::string("Argon2: ") + argon2_error_message(rc)));
  k.cipher_key.b.assign(out.b.begin(), out.b.begin() + 32);
  k.iv.b.assign(out.b.begin() + 32, out.b.begin() + 48);
  k.mac_key.b.assign(out.b.begin() + 48, out.b.end());
  return k;
}

VoidResult decrypt_in_place(Bytes& data, const Keys& k) {
  if (data.size() % 16) return fail(AppError::msg("PuTTY private key has a bad length"));
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                      &EVP_CIPHER_CTX_free);
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, k.cipher_key.b.data(),
                                 k.iv.b.data()) != 1) {
    return fail(AppError::msg("cannot set up AES"));
  }
  EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
  int out_len = 0, final_len = 0;
  if (EVP_DecryptUpdate(ctx.get(), data.data(), &out_len, data.data(),
                        static_cast<int>(data.size())) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), data.data() + out_len, &final_len) != 1) {
    return fail(AppError::msg("cannot decrypt PuTTY private key"));
  }
  return {};
}

bool mac_matches(const PpkFile& f, const Keys& k, ByteView private_plain) {
  WireWriter w;
  w.string(f.algorithm)
      .string(f.encryption)
      .string(f.comment)
      .string(f.public_blob)
      .string(private_plain);
  const EVP_MD* md = f.version == 2 ? EVP_sha1() : EVP_sha256();
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int mac_len = 0;
  static const unsigned char kEmpty = 0;
  const unsigned char* key = k.mac_key.b.empty() ? &kEmpty : k.mac_key.b.data();
  if (!HMAC(md, key, static_cast<int>(k.mac_key.b.size()), w.bytes().data(), w.bytes().size(), mac,
            &mac_len)) {
    return false;
  }
  Bytes body = w.take();
  OPENSSL_cleanse(body.data(), body.size());
  auto expected = parse_hex(f.mac_hex);
  return expected && constant_time_equal(*expected, ByteView(mac, mac_len));
}

// The key-specific fields of the OpenSSH private section, taken from PuTTY's two blobs.
Result<Bytes> openssh_key_fields(const PpkFile& f, ByteView priv) {
  WireReader pub(f.public_blob);
  auto type = pub.text();
  if (!type || *type != f.algorithm)
    return fail(AppError::msg("PuTTY key type does not match its public key"));
  WireReader pr(priv);
  WireWriter w;
  w.string(*type);
  if (*type == "ssh-ed25519") {
    auto pk = pub.string();
    auto seed = pr.string();
    if (!pk || pk->size() != 32 || !seed || seed->size() != 32) {
      return fail(AppError::msg("malformed ssh-ed25519 key in PuTTY key file"));
    }
    Bytes sk(seed->begin(), seed->end());
    sk.insert(sk.end(), pk->begin(), pk->end());
    w.string(*pk).string(sk);
    OPENSSL_cleanse(sk.data(), sk.size());
  } else if (*type == "ssh-rsa") {
    auto e = pub.string(), n = pub.string();
    auto d = pr.string(), p = pr.string(), q = pr.string(), iqmp = pr.string();
    if (!e || !n || !d || !p || !q || !iqmp)
      return fail(AppError::msg("malformed ssh-rsa key in PuTTY key file"));
    w.string(*n).string(*e).string(*d).string(*iqmp).string(*p).string(*q);
  } else if (type->starts_with("ecdsa-sha2-nistp")) {
    auto curve = pub.text();
    auto q = pub.string();
    auto d = pr.string();
    if (!curve || !q || !d || "ecdsa-sha2-" + std::string(*curve) != *type) {
      return fail(AppError::msg("malformed ECDSA key in PuTTY key file"));
    }
    w.string(*curve).string(*q).string(*d);
  } else {
    return fail(AppError::msg("unsupported key type in PuTTY key file: " + std::string(*type)));
  }
  return w.take();
}

}  // namespace

bool looks_like_ppk(std::string_view text) {
  const auto start = text.find_first_not_of(" \t\r\n");
  return start != std::string_view::npos && text.substr(start).starts_with("PuTTY-User-Key-File-");
}

Result<SecretText> ppk_to_openssh(std::string_view text,
                                  std::optional<std::string_view> passphrase) {
  const auto start = text.find_first_not_of(" \t\r\n");
  auto file = parse_file(start == std::string_view::npos ? text : text.substr(start));
  if (!file) return fail(file.error());
  const bool encrypted = file->encryption != "none";
  if (encrypted && !passphrase)
    return fail(AppError::msg("the PuTTY key file is encrypted and no passphrase was given"));
  auto keys = derive_keys(*file, encrypted ? *passphrase : std::string_view{});
  if (!keys) return fail(keys.error());
  WipedBytes priv;
  priv.b = std::move(file->private_blob);
  if (encrypted) {
    auto ok = decrypt_in_place(priv.b, *keys);
    if (!ok) return fail(ok.error());
  }
  if (!mac_matches(*file, *keys, priv.b)) {
    return fail(AppError::msg(encrypted ? "wrong passphrase or corrupted PuTTY key file"
                                        : "corrupted PuTTY key file (MAC mismatch)"));
  }
  auto fields = openssh_key_fields(*file, priv.b);
  if (!fields) return fail(fields.error());
  WipedBytes key_fields;
  key_fields.b = std::move(*fields);

  std::uint32_t check = 0;
  RAND_bytes(reinterpret_cast<unsigned char*>(&check), sizeof check);
  WireWriter section;
  section.u32(check).u32(check).raw(key_fields.b).string(file->comment);
  for (std::uint8_t pad = 1; section.bytes().size() % 8 != 0; ++pad) section.byte(pad);
  WipedBytes section_bytes;
  section_bytes.b = section.take();

  static constexpr std::string_view kMagic{"openssh-key-v1\0", 15};
  WireWriter whole;
  whole.raw(as_bytes(kMagic))
      .string("none")
      .string("none")
      .string("")
      .u32(1)
      .string(file->public_blob)
      .string(section_bytes.b);
  WipedBytes whole_bytes;
  whole_bytes.b = whole.take();

  const SecretText b64(base64_encode(whole_bytes.b));
  // Reserved whole first: a text that grew would leave its earlier buffers unwiped.
  std::string out;
  out.reserve(b64.size() + b64.size() / 70 + 80);
  out += "-----BEGIN OPENSSH PRIVATE KEY-----\n";
  for (std::size_t i = 0; i < b64.size(); i += 70) {
    out.append(b64.str(), i, 70);
    out += '\n';
  }
  out += "-----END OPENSSH PRIVATE KEY-----\n";
  return SecretText(std::move(out));
}

}  // namespace pallwyn::ssh
