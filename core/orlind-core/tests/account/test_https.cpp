/*
 * Runs a small blocking HTTP or HTTPS server on a thread of its own, with certificates made
 * through OpenSSL on first use. The constructor loads the shared certificate, binds to a port the
 * system picks, and starts the thread last, once the listener is ready. The thread takes one
 * connection at a time: it reads one request, records it, asks the handler for a reply, sends that
 * and closes. The recorded requests are shared with the test under a mutex. Shutdown needs its
 * order: the flag is set first, then a connection wakes the blocked accept, then the thread is
 * joined.
 */
#include "account/test_https.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <stdexcept>

#include "net/config.h"

namespace orlind::account::testing {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

EVP_PKEY* new_key() { return EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"); }

// The context gives OpenSSL both certificates, because "hash" is worked out from the subject's key
// and "keyid" is taken from the issuer. The key must therefore be set before this is called.
// X509_add_ext stores a copy, so the extension made here is still ours to free.
void extend(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext == nullptr) throw std::runtime_error("certificate extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

X509* new_cert(EVP_PKEY* key, const char* cn, long serial) {
  X509* c = X509_new();
  // The version field counts from zero: 2 means X.509 v3, the version that allows extensions.
  X509_set_version(c, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(c), serial);
  // Valid from an hour ago, which leaves room for small clock differences, until one day from now.
  X509_gmtime_adj(X509_getm_notBefore(c), -3600);
  X509_gmtime_adj(X509_getm_notAfter(c), 86400);
  X509_set_pubkey(c, key);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(c), "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
  return c;
}

template <class Write>
std::string pem(Write write) {
  BIO* bio = BIO_new(BIO_s_mem());
  write(bio);
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio, &data);
  // The data pointer leads into the BIO's own buffer, so the text is copied out before the BIO is
  // freed.
  std::string out(data, static_cast<std::size_t>(n));
  BIO_free(bio);
  return out;
}

TestPki make_pki() {
  EVP_PKEY* ca_key = new_key();
  X509* ca = new_cert(ca_key, "Orlind Accounts Test CA", 1);
  X509_set_issuer_name(ca, X509_get_subject_name(ca));
  extend(ca, ca, NID_basic_constraints, "critical,CA:TRUE");
  extend(ca, ca, NID_key_usage, "critical,keyCertSign,cRLSign");
  // This must be in place before the leaf is extended, since the leaf's "keyid" is copied from it.
  extend(ca, ca, NID_subject_key_identifier, "hash");
  // Signing comes last because the signature covers the extensions; one added afterwards would
  // invalidate it.
  X509_sign(ca, ca_key, EVP_sha256());

  EVP_PKEY* leaf_key = new_key();
  X509* leaf = new_cert(leaf_key, "localhost", 2);
  X509_set_issuer_name(leaf, X509_get_subject_name(ca));
  extend(leaf, ca, NID_basic_constraints, "critical,CA:FALSE");
  extend(leaf, ca, NID_ext_key_usage, "serverAuth");
  extend(leaf, ca, NID_authority_key_identifier, "keyid");
  // url() uses the numeric address, and a DNS entry does not match an address, so the IP entry is
  // needed too.
  extend(leaf, ca, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
  X509_sign(leaf, ca_key, EVP_sha256());

  TestPki out{pem([&](BIO* b) { PEM_write_bio_X509(b, ca); }),
              pem([&](BIO* b) { PEM_write_bio_X509(b, leaf); }),
              pem([&](BIO* b) {
                PEM_write_bio_PrivateKey(b, leaf_key, nullptr, nullptr, 0, nullptr, nullptr);
              })};
  X509_free(leaf);
  X509_free(ca);
  EVP_PKEY_free(leaf_key);
  EVP_PKEY_free(ca_key);
  return out;
}

}  // namespace

const TestPki& trusted_pki() {
  // A function-local static is initialised once even when several threads arrive together, and the
  // anchor is set before any caller gets the certificates.
  static const TestPki pki = [] {
    TestPki p = make_pki();
    net::config::set_extra_anchor_pem(p.ca_pem);
    return p;
  }();
  return pki;
}

struct TestHttpServer::Impl {
  // Declared first because the acceptor is built on it, and so destroyed after the acceptor.
  asio::io_context ioc;
  tcp::acceptor acceptor{ioc};
  asio::ssl::context tls{asio::ssl::context::tls_server};
};

TestHttpServer::TestHttpServer(Handler handler, bool plain, const std::string& bind_address)
    : handler_(std::move(handler)), plain_(plain), impl_(std::make_unique<Impl>()) {
  const TestPki& pki = trusted_pki();
  impl_->tls.use_certificate_chain(asio::buffer(pki.cert_pem));
  impl_->tls.use_private_key(asio::buffer(pki.key_pem), asio::ssl::context::pem);
  const tcp::endpoint at(asio::ip::make_address(bind_address), 0);
  impl_->acceptor.open(at.protocol());
  impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  impl_->acceptor.bind(at);
  impl_->acceptor.listen();
  port_ = impl_->acceptor.local_endpoint().port();
  thread_ = std::thread([this] { serve(); });
}

TestHttpServer::~TestHttpServer() {
  // Set before the connection below: otherwise the thread could take it for a client, go back to
  // accept and leave the join waiting.
  stopping_ = true;
  // Wakes the blocking accept.
  boost::system::error_code ec;
  tcp::socket poke(impl_->ioc);
  poke.connect(impl_->acceptor.local_endpoint(), ec);
  thread_.join();
}

std::string TestHttpServer::url() const {
  return std::string(plain_ ? "http" : "https") + "://127.0.0.1:" + std::to_string(port_);
}

std::vector<SeenRequest> TestHttpServer::requests() {
  std::lock_guard lock(mutex_);
  return seen_;
}

namespace {

template <class Stream>
void answer(Stream& stream, const Reply& reply, unsigned version) {
  http::response<http::string_body> res{static_cast<http::status>(reply.status), version};
  res.set(http::field::content_type, "application/x-protobuf");
  // set() replaces a field of the same name, so a reply can override the content type; of repeated
  // names the last one stays.
  for (const auto& [name, value] : reply.headers) res.set(name, value);
  res.keep_alive(false);
  res.body() = reply.body;
  res.prepare_payload();
  boost::system::error_code ec;
  http::write(stream, res, ec);
}

void reset(tcp::socket& socket) {
  boost::system::error_code ec;
  // Lingering with a timeout of zero makes close send a reset instead of an orderly end.
  socket.set_option(asio::socket_base::linger(true, 0), ec);
  socket.close(ec);
}

}  // namespace

void TestHttpServer::serve() {
  while (true) {
    tcp::socket socket(impl_->ioc);
    boost::system::error_code ec;
    impl_->acceptor.accept(socket, ec);
    // Checked before the counter, so the waking connection is not counted as a client's.
    if (stopping_) return;
    if (ec) continue;
    ++connections_;

    auto handle = [&](auto& stream) {
      boost::beast::flat_buffer buffer;
      http::request<http::string_body> req;
      http::read(stream, buffer, req, ec);
      if (ec) return;
      SeenRequest seen{std::string(req.method_string()), std::string(req.target()), {}, req.body()};
      for (const auto& field : req) {
        std::string name(field.name_string());
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        seen.headers[name] = std::string(field.value());
      }
      {
        // The lock ends before the handler runs, so a handler may call requests() itself.
        // Recording comes before the answer, so a client that has its reply finds its request
        // listed.
        std::lock_guard lock(mutex_);
        seen_.push_back(seen);
      }
      const Reply reply = handler_(seen);
      if (reply.reset) {
        reset(socket);
        return;
      }
      answer(stream, reply, req.version());
    };

    if (plain_) {
      handle(socket);
    } else {
      // The TLS stream only borrows the socket, which is why the socket can still be closed below
      // once the stream is gone. A failed handshake counts as a connection but leaves no request.
      asio::ssl::stream<tcp::socket&> tls(socket, impl_->tls);
      tls.handshake(asio::ssl::stream_base::server, ec);
      if (!ec) handle(tls);
    }
    if (socket.is_open()) {
      socket.shutdown(tcp::socket::shutdown_send, ec);
      socket.close(ec);
    }
  }
}

std::uint16_t refused_port() {
  asio::io_context ioc;
  tcp::acceptor a(ioc, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  return a.local_endpoint().port();  // closed again when `a` goes
}

}  // namespace orlind::account::testing
