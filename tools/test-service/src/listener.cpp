/*
 * Serves HTTP on a loopback port, plain or over TLS, in front of one Hub. The accept loop wraps
 * each ready connection in an HttpConnection, which reads a request whole, offers it to a fixed
 * sequence of handlers and writes the first answer it gets; a keep-alive answer leads back to the
 * next read. WebSocket upgrades, model calls and package downloads take the stream away instead,
 * and the connection object ends there. Pending operations hold the shared pointers that keep
 * these objects alive, while the Hub and the io_context are plain references and must outlive
 * them.
 */
#include "listener.h"

#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/ssl.hpp>
#include <optional>

#include "model_relay.h"
#include "pstn_caller.h"
#include "pstn_voicemail.h"
#include "release_files.h"
#include "session.h"

namespace orlind::testsvc {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
using tcp = boost::asio::ip::tcp;

// A body of exactly 1,048,576 bytes still passes; one byte more fails the read with body_limit,
// which on_read answers with 413.
constexpr std::size_t kMaxBodyBytes = 1024 * 1024;
constexpr std::uint32_t kMaxHeaderBytes = 64 * 1024;
// One deadline per round: it covers the idle wait for the next request, the reading and the
// writing of the answer.
constexpr std::chrono::seconds kReadTimeout{30};
constexpr std::chrono::seconds kHandshakeTimeout{10};

// `keep` holds the stream's owner until the close has finished.
void end_stream(PlainStream& s, std::shared_ptr<void>) {
  // Only the sending side is shut, so the peer can still read what was sent. This is done at once,
  // so the owner need not be kept any longer.
  beast::error_code ignored;
  s.socket().shutdown(tcp::socket::shutdown_send, ignored);
}

void end_stream(TlsStream& s, std::shared_ptr<void> keep) {
  // A bounded close: the peer may never answer the TLS close.
  beast::get_lowest_layer(s).expires_after(std::chrono::seconds(2));
  // The handler exists to own `keep`: the stream is a member of that object and would otherwise be
  // destroyed under the pending shutdown.
  s.async_shutdown([keep = std::move(keep)](beast::error_code) {});
}

// Reading and answering strictly alternate, so the stream, buffer and parser serve one operation
// at a time without a lock. Create it with make_shared, since read() calls shared_from_this().
template <class Stream>
class HttpConnection final : public std::enable_shared_from_this<HttpConnection<Stream>> {
 public:
  HttpConnection(Stream stream, Hub& hub) : stream_(std::move(stream)), hub_(hub) {}

  void read() {
    // A parser takes a single message, so each round needs a new one with its limits set again.
    // buffer_ stays, because it may already hold the start of the next request.
    parser_.emplace();
    parser_->body_limit(kMaxBodyBytes);
    parser_->header_limit(kMaxHeaderBytes);
    beast::get_lowest_layer(stream_).expires_after(kReadTimeout);
    http::async_read(stream_, buffer_, *parser_,
                     [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                       self->on_read(ec);
                     });
  }

 private:
  void on_read(beast::error_code ec) {
    if (ec == http::error::body_limit) {
      // The rest of the body is still unread and would be taken for the next request, so the
      // connection is not kept.
      respond(413, "application/x-protobuf", too_large(), false);
      return;
    }
    if (ec) {
      // The peer closed between requests, which gets an orderly close. On other errors, a timeout
      // for instance, returning drops the last reference and the socket closes with it.
      if (ec == http::error::end_of_stream) end_stream(stream_, this->shared_from_this());
      return;
    }
    Request request = parser_->release();
    if (beast::websocket::is_upgrade(request)) {
      if (request.target() == "/v1/ws") {
        // stream_ is moved from here on, so nothing may read or respond afterwards.
        start_session(std::move(stream_), std::move(request), hub_);
        return;
      }
      if (is_pstn_target(std::string_view(request.target().data(), request.target().size()))) {
        start_pstn_call(std::move(stream_), std::move(request), hub_);
        return;
      }
      HttpAnswer a = hub_.http(false, "/no-such-socket", "");
      respond(404, a.content_type, std::move(a.body), false);
      return;
    }
    const bool post = request.method() == http::verb::post;
    const bool get = request.method() == http::verb::get;
    const std::string_view target(request.target().data(), request.target().size());
    if (is_model_target(target)) {
      start_model_answer(std::move(stream_), std::move(request), hub_);
      return;
    }
    if (get && is_package_target(hub_, target)) {
      start_package_answer(std::move(stream_), std::move(request), hub_);
      return;
    }
    const auto auth = request.find(http::field::authorization);
    const auto authorization =
        auth == request.end() ? std::string_view() : std::string_view(auth->value());
    auto header = [&](http::field f) {
      const auto h = request.find(f);
      return h == request.end() ? std::string_view() : std::string_view(h->value());
    };
    const auto upload_offset = request.find("Upload-Offset");
    // Built from views into `request`, which therefore has to stay in place until the last handler
    // below has run.
    const BlobRequest blob_request{
        std::string_view(request.method_string().data(), request.method_string().size()),
        target,
        authorization,
        upload_offset == request.end() ? std::string_view() : std::string_view(upload_offset->value()),
        header(http::field::range),
        request.body()};
    // An empty result means the handler does not take this target, and the next one is asked. The
    // first to return an answer wins, so the order of these blocks matters.
    if (auto blob = hub_.http_blobs(blob_request)) {
      if (request.method() == http::verb::head) blob->body.clear();  // a HEAD answer has none
      respond(blob->status, blob->content_type, std::move(blob->body), request.keep_alive(),
              blob->headers);
      return;
    }
    if (auto held = hub_.http_backup_import(blob_request)) {
      respond(held->status, held->content_type, std::move(held->body), request.keep_alive());
      return;
    }
    if (auto backup = hub_.http_backup(blob_request)) {
      respond(backup->status, backup->content_type, std::move(backup->body), request.keep_alive(),
              backup->headers);
      return;
    }
    if (auto ai = hub_.http_ai_inventory(post, target, request.body(), authorization)) {
      respond(ai->status, ai->content_type, std::move(ai->body), request.keep_alive());
      return;
    }
    if (auto vm = pstn_voicemail_answer(
            hub_, std::string_view(request.method_string().data(), request.method_string().size()),
            target, authorization)) {
      if (request.method() == http::verb::head) vm->body.clear();
      respond(vm->status, vm->content_type, std::move(vm->body), request.keep_alive());
      return;
    }
    if (auto duty = pstn_switch_answer(hub_, post, target, request.body(), authorization)) {
      respond(duty->status, duty->content_type, std::move(duty->body), request.keep_alive());
      return;
    }
    if (auto net = hub_.http_net(post, target, request.body(), authorization)) {
      respond(net->status, net->content_type, std::move(net->body), request.keep_alive(),
              net->headers);
      return;
    }
    // The last resort returns an answer, not an optional. Since a DELETE would look like a GET
    // here (`post` is false for both), its target is replaced first.
    HttpAnswer a = hub_.http(post, (post || get) ? target : "/unsupported-method", request.body(),
                             authorization);
    respond(a.status, a.content_type, std::move(a.body), request.keep_alive());
  }

  static std::string too_large() {
    v1::Error e;
    e.set_code(v1::Error::TooLarge);
    e.set_message("request body too large");
    return e.SerializeAsString();
  }

  void respond(unsigned status, const std::string& type, std::string body, bool keep_alive,
               const std::vector<std::pair<std::string, std::string>>& headers = {}) {
    // The message is shared with the write handler because async_write needs it alive until the
    // end. 11 means HTTP/1.1.
    auto res = std::make_shared<http::response<http::string_body>>(
        static_cast<http::status>(status), 11);
    res->set(http::field::server, "orlind-test-service");
    res->set(http::field::content_type, type);
    // set() replaces, so a handler's own header overrides the two above, and of a repeated name
    // the last value stays.
    for (const auto& [name, value] : headers) res->set(name, value);
    res->keep_alive(keep_alive);
    res->body() = std::move(body);
    // Computes Content-Length from the body, so it has to come after the body is assigned.
    res->prepare_payload();
    http::async_write(stream_, *res,
                      [self = this->shared_from_this(), res](beast::error_code ec, std::size_t) {
                        if (ec) return;
                        if (res->keep_alive()) {
                          self->read();
                        } else {
                          end_stream(self->stream_, self);
                        }
                      });
  }

  Stream stream_;
  Hub& hub_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
};

}  // namespace

Listener::Listener(boost::asio::io_context& io, Hub& hub,
                   std::shared_ptr<boost::asio::ssl::context> tls)
    : io_(io), hub_(hub), tls_(std::move(tls)), acceptor_(io) {}

std::expected<std::shared_ptr<Listener>, ServiceError> Listener::open(
    boost::asio::io_context& io, Hub& hub, std::shared_ptr<boost::asio::ssl::context> tls,
    std::uint16_t port) {
  // The constructor is private and out of reach of make_shared.
  std::shared_ptr<Listener> l(new Listener(io, hub, std::move(tls)));
  beast::error_code ec;
  const tcp::endpoint at(boost::asio::ip::make_address_v4("127.0.0.1"), port);
  l->acceptor_.open(at.protocol(), ec);
  // A fixed port is free again at once after a restart, not after the old sockets' wait.
  if (!ec && port != 0) l->acceptor_.set_option(tcp::acceptor::reuse_address(true), ec);
  // Each step runs only while `ec` is clear, so the first failure is the one reported.
  if (!ec) l->acceptor_.bind(at, ec);
  if (!ec) l->acceptor_.listen(boost::asio::socket_base::max_listen_connections, ec);
  if (ec)
    return std::unexpected(
        ServiceError{ServiceErrorKind::listen,
                     "listen on 127.0.0.1:" + std::to_string(port) + ": " + ec.message()});
  // Read back from the socket, since for port 0 the system has only now picked the number.
  l->port_ = l->acceptor_.local_endpoint().port();
  return l;
}

void Listener::start() { accept(); }

// Closing aborts the pending accept, whose handler then returns and releases its reference.
// Connections already accepted go on.
void Listener::stop() {
  beast::error_code ignored;
  acceptor_.close(ignored);
}

void Listener::accept() {
  acceptor_.async_accept(io_, [self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
    if (ec) {
      // Closed or cancelled ends the loop; another error concerns a single connection attempt, so
      // accepting continues.
      if (ec == boost::asio::error::operation_aborted || !self->acceptor_.is_open()) return;
      self->accept();
      return;
    }
    if (!self->tls_) {
      std::make_shared<HttpConnection<PlainStream>>(PlainStream(std::move(socket)), self->hub_)->read();
    } else {
      auto stream = std::make_shared<TlsStream>(PlainStream(std::move(socket)), *self->tls_);
      beast::get_lowest_layer(*stream).expires_after(kHandshakeTimeout);
      // The handler keeps the stream and the hub but not the listener. The handshake runs beside
      // the next accept, so a slow client does not hold up others.
      stream->async_handshake(boost::asio::ssl::stream_base::server,
                              [stream, &hub = self->hub_](beast::error_code hec) {
                                if (hec) return;
                                std::make_shared<HttpConnection<TlsStream>>(std::move(*stream), hub)
                                    ->read();
                              });
    }
    self->accept();
  });
}

}  // namespace orlind::testsvc
