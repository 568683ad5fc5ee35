#include "support/test_certificates.hpp"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdlib.h>

namespace kelvo::testing {
namespace {

struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
using Key = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Cert = std::unique_ptr<X509, X509Free>;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificates: ") + what);
}

Key makeKey() {
  Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  check(key != nullptr, "key generation");
  return key;
}

void addExtension(X509* cert, X509V3_CTX* ctx, int nid, const char* value) {
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, ctx, nid, value);
  check(ext != nullptr, "extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A certificate for `key`, signed by `issuer` (self-signed when null).
Cert makeCert(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey,
              const char* subjectAltNames, long serial) {
  Cert cert(X509_new());
  X509* x = cert.get();
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), serial);
  X509_gmtime_adj(X509_getm_notBefore(x), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x), 7 * 24 * 3600);
  X509_set_pubkey(x, key);
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer) : name);
  X509V3_CTX ctx;
  X509V3_set_ctx(&ctx, issuer ? issuer : x, x, nullptr, nullptr, 0);
  if (subjectAltNames) {
    addExtension(x, &ctx, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(x, &ctx, NID_key_usage, "critical,digitalSignature");
    addExtension(x, &ctx, NID_ext_key_usage, "serverAuth");
    addExtension(x, &ctx, NID_subject_alt_name, subjectAltNames);
  } else {
    addExtension(x, &ctx, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(x, &ctx, NID_key_usage, "critical,keyCertSign,cRLSign");
  }
  addExtension(x, &ctx, NID_subject_key_identifier, "hash");
  check(X509_sign(x, issuerKey ? issuerKey : key, EVP_sha256()) > 0, "signing");
  return cert;
}

void writeCert(X509* cert, const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "w");
  check(f != nullptr, "open certificate file");
  const bool ok = PEM_write_X509(f, cert) == 1;
  std::fclose(f);
  check(ok, "write certificate");
}

void writeKey(EVP_PKEY* key, const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "w");
  check(f != nullptr, "open key file");
  const bool ok = PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  std::fclose(f);
  check(ok, "write key");
}

struct Generated {
  TestCertificates files;
  Generated() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kelvo-certs-XXXXXX").string();
    check(mkdtemp(pattern.data()) != nullptr, "temporary directory");
    files.dir = pattern;
    const auto at = [&](const char* name) { return files.dir + "/" + name; };
    files.caFile = at("ca.pem");
    files.serverCert = at("server.pem");
    files.serverKey = at("server-key.pem");
    files.wrongHostCert = at("wrong-host.pem");
    files.wrongHostKey = at("wrong-host-key.pem");
    files.untrustedCert = at("untrusted.pem");
    files.untrustedKey = at("untrusted-key.pem");

    const char* local = "DNS:localhost,IP:127.0.0.1,IP:::1";
    Key caKey = makeKey();
    Cert ca = makeCert(caKey.get(), "Kelvo Test CA", nullptr, nullptr, nullptr, 1);
    writeCert(ca.get(), files.caFile);

    Key serverKey = makeKey();
    writeKey(serverKey.get(), files.serverKey);
    writeCert(makeCert(serverKey.get(), "localhost", ca.get(), caKey.get(), local, 2).get(),
              files.serverCert);

    Key wrongKey = makeKey();
    writeKey(wrongKey.get(), files.wrongHostKey);
    writeCert(
        makeCert(wrongKey.get(), "other.invalid", ca.get(), caKey.get(), "DNS:other.invalid", 3)
            .get(),
        files.wrongHostCert);

    Key otherCaKey = makeKey();
    Cert otherCa = makeCert(otherCaKey.get(), "Untrusted CA", nullptr, nullptr, nullptr, 4);
    Key untrustedKey = makeKey();
    writeKey(untrustedKey.get(), files.untrustedKey);
    writeCert(
        makeCert(untrustedKey.get(), "localhost", otherCa.get(), otherCaKey.get(), local, 5).get(),
        files.untrustedCert);
  }
  ~Generated() {
    std::error_code ignored;
    std::filesystem::remove_all(files.dir, ignored);
  }
};

}  // namespace

const TestCertificates& testCertificates() {
  static const Generated generated;
  return generated.files;
}

}  // namespace kelvo::testing
