/*
 * Makes P-256 keys and X.509 certificates in memory with OpenSSL and hands them out as PEM text. A
 * certificate is built in a fixed order: new_cert fills in key, subject and validity, the issuer
 * name and extensions follow, and the signature comes last because it covers everything before it.
 * make_leaf parses the authority's PEM back into OpenSSL objects, so the authority has to exist
 * first. TestPki::shared runs the whole chain once and keeps the result for later callers.
 */
#include "support/test_certs.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

namespace quorvil::testing {
namespace {

struct Deleter {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
  void operator()(X509* p) const { X509_free(p); }
  void operator()(BIO* p) const { BIO_free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter>;
using CertPtr = std::unique_ptr<X509, Deleter>;
using BioPtr = std::unique_ptr<BIO, Deleter>;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

// The BIO owns its buffer, which has no terminating NUL; copying by length gives a string that
// stays valid after the BIO is freed.
std::string bio_text(BIO* bio) {
  char* data = nullptr;
  const long len = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(len));
}

std::string key_pem(EVP_PKEY* key) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  check(PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
        "key pem");
  return bio_text(bio.get());
}

std::string cert_pem(X509* cert) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  check(PEM_write_bio_X509(bio.get(), cert) == 1, "cert pem");
  return bio_text(bio.get());
}

KeyPtr read_key(const std::string& pem) {
  // The BIO reads straight from pem's storage, so pem must outlive it, as it does within this
  // call.
  BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  KeyPtr key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
  check(key != nullptr, "read key");
  return key;
}

CertPtr read_cert(const std::string& pem) {
  BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  CertPtr cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
  check(cert != nullptr, "read cert");
  return cert;
}

void add_name_entry(X509_NAME* name, const char* field, const std::string& value) {
  if (value.empty()) return;
  // The first -1 lets OpenSSL measure the NUL-terminated value; the second appends the entry at
  // the end, so entries keep call order: O, then CN.
  check(X509_NAME_add_entry_by_txt(name, field, MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(value.c_str()), -1, -1,
                                   0) == 1,
        "name entry");
}

// Values such as "hash" and "keyid:always" are computed from the two certificates in the context,
// so the subject's public key and the issuer's key identifier must already be set.
void add_extension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  check(ext != nullptr, "extension");
  // X509_add_ext stores a copy, so ext is still ours to free.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

CertPtr new_cert(EVP_PKEY* key, const std::string& cn, const std::string& org) {
  CertPtr cert(X509_new());
  // Versions count from zero: 2 means X.509 v3, which extensions require.
  X509_set_version(cert.get(), 2);
  unsigned char serial_bytes[16];
  RAND_bytes(serial_bytes, sizeof serial_bytes);
  // Clearing the top bit (0xff becomes 0x7f) lets the serial fit in 16 DER bytes without a leading
  // zero byte.
  serial_bytes[0] &= 0x7f;
  BIGNUM* serial = BN_bin2bn(serial_bytes, sizeof serial_bytes, nullptr);
  BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(cert.get()));
  BN_free(serial);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  add_name_entry(name, "O", org);
  add_name_entry(name, "CN", cn);
  return cert;
}

}  // namespace

CertKey make_ca(const std::string& common_name) {
  KeyPtr key(EVP_EC_gen("P-256"));
  check(key != nullptr, "ca key");
  CertPtr cert = new_cert(key.get(), common_name, "");
  X509_set_issuer_name(cert.get(), X509_get_subject_name(cert.get()));
  add_extension(cert.get(), cert.get(), NID_basic_constraints, "critical,CA:TRUE");
  add_extension(cert.get(), cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  // make_leaf's authority key identifier is copied from this one; without it, "keyid:always" fails
  // there.
  add_extension(cert.get(), cert.get(), NID_subject_key_identifier, "hash");
  check(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "ca sign");
  return {cert_pem(cert.get()), key_pem(key.get())};
}

CertKey make_leaf(const CertKey& ca, const LeafSpec& spec) {
  KeyPtr ca_key = read_key(ca.key_pem);
  CertPtr ca_cert = read_cert(ca.cert_pem);
  KeyPtr key(EVP_EC_gen("P-256"));
  check(key != nullptr, "leaf key");
  CertPtr cert = new_cert(key.get(), spec.common_name, spec.organization);
  X509_set_issuer_name(cert.get(), X509_get_subject_name(ca_cert.get()));
  add_extension(cert.get(), ca_cert.get(), NID_basic_constraints, "critical,CA:FALSE");
  add_extension(cert.get(), ca_cert.get(), NID_key_usage,
                "critical,digitalSignature,keyEncipherment");
  add_extension(cert.get(), ca_cert.get(), NID_ext_key_usage,
                spec.client ? "clientAuth" : "serverAuth");
  add_extension(cert.get(), ca_cert.get(), NID_authority_key_identifier, "keyid:always");
  std::string san;
  const auto add_name = [&san](const char* kind, const std::string& value) {
    if (!san.empty()) san.append(",");
    san.append(kind).append(value);
  };
  for (const auto& d : spec.dns_names) add_name("DNS:", d);
  for (const auto& ip : spec.ip_addresses) add_name("IP:", ip);
  if (!san.empty()) add_extension(cert.get(), ca_cert.get(), NID_subject_alt_name, san);
  check(X509_sign(cert.get(), ca_key.get(), EVP_sha256()) > 0, "leaf sign");
  return {cert_pem(cert.get()), key_pem(key.get())};
}

const TestPki& TestPki::shared() {
  // A function-local static is initialised once even when threads race here; if making it throws,
  // the next call tries again.
  static const TestPki pki = [] {
    TestPki p;
    p.ca = make_ca("quorvil test CA");
    p.server = make_leaf(p.ca, {"fake-apiserver", "", {"localhost"}, {"127.0.0.1"}, false});
    p.named_server = make_leaf(p.ca, {"api.cluster.test", "", {"api.cluster.test"}, {}, false});
    p.client = make_leaf(p.ca, {"test-user", "test-group", {}, {}, true});
    p.other_ca = make_ca("unrelated CA");
    // Covers the same host name and address as server, so a client that trusts ca rejects it for
    // its issuer, not for a name mismatch.
    p.rogue_server = make_leaf(p.other_ca, {"rogue", "", {"localhost"}, {"127.0.0.1"}, false});
    return p;
  }();
  return pki;
}

}  // namespace quorvil::testing
