#pragma once
// A real HTTPS server on 127.0.0.1 for the updater tests: Python's http.server (https_stub.py)
// with a self-signed certificate made here, serving files the test puts in place.
#include <gtest/gtest.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "harness/build_paths.hpp"
#include "harness/temp_dir.hpp"
#include "updater/http_get.hpp"

namespace pallwyn::updater::test {

namespace fs = std::filesystem;

// A self-signed certificate for 127.0.0.1 that is also its own trust anchor.
inline void make_certificate(const fs::path& cert_path, const fs::path& key_path) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), EVP_PKEY_free);
  std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(cert.get(), name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert.get(), cert.get(), nullptr, nullptr, 0);
  for (auto [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1"},
                            std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    X509_add_ext(cert.get(), ext, -1);
    X509_EXTENSION_free(ext);
  }
  X509_sign(cert.get(), key.get(), EVP_sha256());
  FILE* c = std::fopen(cert_path.c_str(), "w");
  PEM_write_X509(c, cert.get());
  std::fclose(c);
  FILE* k = std::fopen(key_path.c_str(), "w");
  PEM_write_PrivateKey(k, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(k);
}

// Files under ROOT by name; "/moved" answers 302; "/stall/<name>" sends the headers and the
// first 64 KiB of <name>, then nothing more until the client goes.
class HttpsStub {
 public:
  explicit HttpsStub(const fs::path& dir) : root_(dir / "www") {
    fs::create_directories(root_);
    make_certificate(dir / "cert.pem", dir / "key.pem");
    ca_file_ = (dir / "cert.pem").string();
    if (::access("/usr/bin/python3", X_OK) != 0) {
      ADD_FAILURE() << "/usr/bin/python3 is missing: install the Debian package python3";
      return;
    }
    int out[2];
    if (::pipe(out) != 0) return;
    const std::string script = pallwyn::test::source_dir() + "/tests/updater/https_stub.py";
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::close(out[1]);
      ::execl("/usr/bin/python3", "python3", script.c_str(), ca_file_.c_str(),
              (dir / "key.pem").c_str(), root_.c_str(), nullptr);
      ::_exit(127);
    }
    ::close(out[1]);
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    port_ = line.empty() ? 0 : std::stoi(line);
    if (port_ == 0) ADD_FAILURE() << "the HTTPS stub did not start";
  }
  ~HttpsStub() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  std::string url(std::string_view path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }
  void put(const std::string& name, const std::string& content) const {
    pallwyn::test::write_file(root_ / name, content);
  }
  HttpOptions options() const {
    HttpOptions o;
    o.ca_file = ca_file_;
    return o;
  }

 private:
  fs::path root_;
  std::string ca_file_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace pallwyn::updater::test
