#include "lib/secret_print.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdlib>
#include <memory>

#include "lib/wiping.hpp"

namespace pallwyn {
namespace {

struct CtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using Ctx = std::unique_ptr<EVP_MD_CTX, CtxFree>;

using Key = std::array<unsigned char, 32>;

const Key& process_key() {
  static const Key key = [] {
    Key k{};
    // No randomness: nothing secret may go on.
    if (RAND_bytes(k.data(), static_cast<int>(k.size())) != 1) std::abort();
    return k;
  }();
  return key;
}

// SHA-256 over the process key and then the text; the key's part is hashed once per thread.
class Printer {
 public:
  Printer() : keyed_(EVP_MD_CTX_new()), work_(EVP_MD_CTX_new()) {
    const Key& key = process_key();
    if (!keyed_ || !work_ || EVP_DigestInit_ex(keyed_.get(), EVP_sha256(), nullptr) != 1 ||
        EVP_DigestUpdate(keyed_.get(), key.data(), key.size()) != 1) {
      std::abort();
    }
  }
  SecretPrint print(std::string_view text) {
    SecretPrint out;
    out.length = text.size();
    unsigned int n = 0;
    if (EVP_MD_CTX_copy_ex(work_.get(), keyed_.get()) != 1 ||
        EVP_DigestUpdate(work_.get(), text.data(), text.size()) != 1 ||
        EVP_DigestFinal_ex(work_.get(), out.mac.data(), &n) != 1) {
      std::abort();
    }
    return out;
  }

 private:
  Ctx keyed_;
  Ctx work_;
};

Printer& printer() {
  // The contexts are one thread's; the key is the process's.
  thread_local Printer p;
  return p;
}

}  // namespace

SecretPrint secret_print(std::string_view secret) { return printer().print(secret); }

void redact_printed(std::string& text, std::span<const SecretPrint> prints) {
  for (const SecretPrint& print : prints) {
    if (print.length == 0) continue;
    std::string out;
    std::size_t at = 0;
    bool found = false;
    while (at + print.length <= text.size()) {
      if (printer().print(std::string_view(text).substr(at, print.length)) == print) {
        out.append("***");
        at += print.length;
        found = true;
      } else {
        out.push_back(text[at]);
        ++at;
      }
    }
    if (!found) continue;
    out.append(text, at);
    wipe_string(text);
    text = std::move(out);
  }
}

}  // namespace pallwyn
