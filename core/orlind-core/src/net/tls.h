#pragma once
// TLS client set-up with our own certificate check: the chain must lead to one
// of the built-in trust anchors (or the extra anchor setting) and the leaf must
// fit the path's server name (host name or IP address).
#include <openssl/ssl.h>

#include <boost/asio/ssl/context.hpp>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "net/dial_error.h"

namespace orlind::net::tls {

// A new client context over the current trust anchors.
std::shared_ptr<boost::asio::ssl::context> new_client_context();

// The client context of one dialling state, built at first use and rebuilt
// when the extra anchor changes. Safe from any thread.
class ContextCache {
 public:
  std::shared_ptr<boost::asio::ssl::context> get();

 private:
  std::mutex mutex_;
  std::shared_ptr<boost::asio::ssl::context> cached_;
  unsigned generation_ = 0;
};

// Prepares one TLS client for a server name: SNI (not for an IP address) and
// the name the certificate must fit. Fails with the set-up category.
std::expected<void, DialError> prepare(SSL* ssl, std::string_view server_name);

// Why our certificate check refused the peer, or empty.
std::string verify_failure(SSL* ssl);

}  // namespace orlind::net::tls
