#pragma once
// Keys and certificates made at test time: a CA and leaf certificates that
// the tests choose names, validity and issuer for.
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <vector>

namespace orlind::net::testing {

struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
  void operator()(X509* c) const { X509_free(c); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

struct LeafOptions {
  std::vector<std::string> dns_names;
  std::vector<std::string> ip_addresses;
  long not_before_s = -3600;  // from now
  long not_after_s = 86400;
  // Refused-certificate cases: a weak key or digest, no subjectAltName (the
  // first DNS name then only in the Common Name), another purpose.
  int rsa_bits = 0;  // 0: an EC P-256 key
  bool sha1 = false;
  bool no_san = false;
  std::string extended_key_usage = "serverAuth";
};

class TestCa {
 public:
  explicit TestCa(const std::string& name = "Orlind Test CA");
  // An intermediate under `parent`; `is_ca` false makes one that may not sign.
  TestCa(const TestCa& parent, const std::string& name, bool is_ca);
  std::string cert_pem() const;
  // A leaf key and certificate signed by this CA, both as PEM; the
  // certificate is followed by the intermediates up to the root.
  struct Leaf {
    std::string cert_pem;
    std::string key_pem;
  };
  Leaf issue(const LeafOptions& options) const;

 private:
  Key key_;
  Cert cert_;
  std::string chain_pem_;  // the intermediates above this one, for a leaf's chain
};

}  // namespace orlind::net::testing
