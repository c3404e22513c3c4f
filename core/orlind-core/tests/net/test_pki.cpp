#include "net/test_pki.h"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <stdexcept>

namespace orlind::net::testing {
namespace {

Key new_key(int rsa_bits = 0) {
  Key k(rsa_bits ? EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(rsa_bits))
                 : EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  if (!k) throw std::runtime_error("keygen");
  return k;
}

void add_ext(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (ext == nullptr) throw std::runtime_error("extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

Cert new_cert(EVP_PKEY* subject_key, const std::string& cn, long from_s, long to_s) {
  static std::atomic<long> serial{1000};
  Cert c(X509_new());
  X509_set_version(c.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(c.get()), serial++);
  X509_gmtime_adj(X509_getm_notBefore(c.get()), from_s);
  X509_gmtime_adj(X509_getm_notAfter(c.get()), to_s);
  X509_set_pubkey(c.get(), subject_key);
  X509_NAME* name = X509_get_subject_name(c.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
  return c;
}

std::string to_pem(X509* c) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, c);
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<std::size_t>(n));
  BIO_free(bio);
  return out;
}

std::string key_pem(EVP_PKEY* k) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(bio, k, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<std::size_t>(n));
  BIO_free(bio);
  return out;
}

}  // namespace

TestCa::TestCa(const std::string& name) : key_(new_key()) {
  cert_ = new_cert(key_.get(), name, -86400, 10 * 86400);
  X509_set_issuer_name(cert_.get(), X509_get_subject_name(cert_.get()));
  add_ext(cert_.get(), cert_.get(), NID_basic_constraints, "critical,CA:TRUE");
  add_ext(cert_.get(), cert_.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  add_ext(cert_.get(), cert_.get(), NID_subject_key_identifier, "hash");
  X509_sign(cert_.get(), key_.get(), EVP_sha256());
}

TestCa::TestCa(const TestCa& parent, const std::string& name, bool is_ca) : key_(new_key()) {
  cert_ = new_cert(key_.get(), name, -86400, 10 * 86400);
  X509_set_issuer_name(cert_.get(), X509_get_subject_name(parent.cert_.get()));
  add_ext(cert_.get(), parent.cert_.get(), NID_basic_constraints,
          is_ca ? "critical,CA:TRUE" : "critical,CA:FALSE");
  add_ext(cert_.get(), parent.cert_.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  add_ext(cert_.get(), parent.cert_.get(), NID_subject_key_identifier, "hash");
  add_ext(cert_.get(), parent.cert_.get(), NID_authority_key_identifier, "keyid");
  X509_sign(cert_.get(), parent.key_.get(), EVP_sha256());
  chain_pem_ = to_pem(cert_.get()) + parent.chain_pem_;
}

std::string TestCa::cert_pem() const { return to_pem(cert_.get()); }

TestCa::Leaf TestCa::issue(const LeafOptions& o) const {
  Key k = new_key(o.rsa_bits);
  const std::string cn = o.dns_names.empty() ? "leaf" : o.dns_names.front();
  Cert c = new_cert(k.get(), cn, o.not_before_s, o.not_after_s);
  X509_set_issuer_name(c.get(), X509_get_subject_name(cert_.get()));
  add_ext(c.get(), cert_.get(), NID_basic_constraints, "critical,CA:FALSE");
  add_ext(c.get(), cert_.get(), NID_ext_key_usage, o.extended_key_usage);
  add_ext(c.get(), cert_.get(), NID_authority_key_identifier, "keyid");
  std::string san;
  for (const auto& d : o.dns_names) san += (san.empty() ? "" : ",") + std::string("DNS:") + d;
  for (const auto& ip : o.ip_addresses) san += (san.empty() ? "" : ",") + std::string("IP:") + ip;
  if (!san.empty() && !o.no_san) add_ext(c.get(), cert_.get(), NID_subject_alt_name, san);
  X509_sign(c.get(), key_.get(), o.sha1 ? EVP_sha1() : EVP_sha256());
  return {to_pem(c.get()) + chain_pem_, key_pem(k.get())};
}

}  // namespace orlind::net::testing
