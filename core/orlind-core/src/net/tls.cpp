#include "net/tls.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <boost/asio/ip/address.hpp>
#include <mutex>

#include "net/config.h"

namespace orlind::net::tls {
namespace {

struct VerifyState {
  std::string name;
  bool is_ip = false;
  std::string failure;
};

void free_state(void*, void* ptr, CRYPTO_EX_DATA*, int, long, void*) {
  delete static_cast<VerifyState*>(ptr);
}

int state_index() {
  static const int idx = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, free_state);
  return idx;
}

VerifyState* state_of(SSL* ssl) { return static_cast<VerifyState*>(SSL_get_ex_data(ssl, state_index())); }

int add_pem(X509_STORE* store, std::string_view pem) {
  int added = 0;
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (bio == nullptr) return 0;
  while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
    if (X509_STORE_add_cert(store, cert) == 1) ++added;
    X509_free(cert);
  }
  BIO_free(bio);
  ERR_clear_error();  // the loop ends on a "no start line" error
  return added;
}

// Our check of the peer: chain to our anchors, then the name of the path,
// which only the subjectAltName gives (never the Common Name).
int verify_peer(X509_STORE_CTX* sctx, void*) {
  SSL* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(sctx, SSL_get_ex_data_X509_STORE_CTX_idx()));
  VerifyState* st = ssl ? state_of(ssl) : nullptr;
  X509* leaf = X509_STORE_CTX_get0_cert(sctx);
  if (st == nullptr || leaf == nullptr) {
    X509_STORE_CTX_set_error(sctx, X509_V_ERR_UNSPECIFIED);
    return 0;
  }
  // The context OpenSSL made for this connection carries its verify settings
  // and security level (weak keys and digests anywhere in the chain fail), and
  // its store holds only our anchors.
  X509_STORE_CTX_set_purpose(sctx, X509_PURPOSE_SSL_SERVER);
  if (X509_verify_cert(sctx) != 1) {
    int err = X509_STORE_CTX_get_error(sctx);
    if (err == X509_V_OK) err = X509_V_ERR_UNSPECIFIED;
    st->failure = std::string("certificate not trusted: ") + X509_verify_cert_error_string(err);
    X509_STORE_CTX_set_error(sctx, err);
    return 0;
  }
  const int fits = st->is_ip ? X509_check_ip_asc(leaf, st->name.c_str(), 0)
                             : X509_check_host(leaf, st->name.data(), st->name.size(),
                                               X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS |
                                                   X509_CHECK_FLAG_NEVER_CHECK_SUBJECT,
                                               nullptr);
  if (fits != 1) {
    st->failure = "certificate does not fit the server name " + st->name;
    X509_STORE_CTX_set_error(sctx, st->is_ip ? X509_V_ERR_IP_ADDRESS_MISMATCH
                                             : X509_V_ERR_HOSTNAME_MISMATCH);
    return 0;
  }
  return 1;
}

std::shared_ptr<boost::asio::ssl::context> build_context() {
  auto ctx = std::make_shared<boost::asio::ssl::context>(boost::asio::ssl::context::tls_client);
  SSL_CTX* native = ctx->native_handle();
  SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION);
  // At least 112-bit security: no RSA under 2048 bits, no SHA-1 signatures.
  if (SSL_CTX_get_security_level(native) < 2) SSL_CTX_set_security_level(native, 2);
  X509_STORE* store = X509_STORE_new();
  add_pem(store, config::builtin_anchors_pem());
  const std::string extra = config::extra_anchor_pem();
  if (!extra.empty()) add_pem(store, extra);
  SSL_CTX_set_cert_store(native, store);  // takes ownership
  SSL_CTX_set_verify(native, SSL_VERIFY_PEER, nullptr);
  SSL_CTX_set_cert_verify_callback(native, verify_peer, nullptr);
  return ctx;
}

// A host name that may go into SNI and be matched against a certificate.
bool name_ok(std::string_view name) {
  if (name.empty() || name.size() > 253) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '.' || c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

std::shared_ptr<boost::asio::ssl::context> new_client_context() {
  return build_context();
}

std::shared_ptr<boost::asio::ssl::context> ContextCache::get() {
  std::lock_guard lock(mutex_);
  const unsigned now = config::anchors_generation();
  if (!cached_ || generation_ != now) {
    cached_ = build_context();
    generation_ = now;
  }
  return cached_;
}

std::expected<void, DialError> prepare(SSL* ssl, std::string_view server_name) {
  auto st = std::make_unique<VerifyState>();
  boost::system::error_code ec;
  auto addr = boost::asio::ip::make_address(std::string(server_name), ec);
  st->is_ip = !ec;
  if (st->is_ip) {
    st->name = addr.to_string();
  } else {
    if (!name_ok(server_name)) {
      return std::unexpected(
          DialError{DialCategory::tls_setup, "cannot set up TLS for this server name"});
    }
    st->name = std::string(server_name);
    if (SSL_set_tlsext_host_name(ssl, st->name.c_str()) != 1) {
      ERR_clear_error();
      return std::unexpected(
          DialError{DialCategory::tls_setup, "cannot set up TLS for this server name"});
    }
  }
  if (SSL_set_ex_data(ssl, state_index(), st.get()) != 1) {
    return std::unexpected(DialError{DialCategory::tls_setup, "cannot set up TLS"});
  }
  st.release();
  return {};
}

std::string verify_failure(SSL* ssl) {
  VerifyState* st = state_of(ssl);
  return st ? st->failure : std::string();
}

}  // namespace orlind::net::tls
