#pragma once
// Bare clients for the service's own tests, on Beast: a WebSocket client that
// sends ClientFrames and reads ServerFrames, and a one-shot HTTPS POST/GET.
// Every wait has a bound; a read that runs out of time stays outstanding and
// is finished by the next call, so no frame is lost to a time-out.
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/ssl.hpp>
#include <chrono>
#include <optional>
#include <string>

#include "frames.pb.h"
#include "net/beast.h"
#include "service.h"

namespace orlind::testsvc::testing {

namespace beast = boost::beast;
namespace ssl = boost::asio::ssl;
using tcp = boost::asio::ip::tcp;

inline constexpr std::chrono::seconds kWait{10};

inline std::shared_ptr<ssl::context> client_tls(const std::string& ca_pem) {
  auto ctx = std::make_shared<ssl::context>(ssl::context::tls_client);
  ctx->add_certificate_authority(boost::asio::buffer(ca_pem));
  ctx->set_verify_mode(ssl::verify_peer);
  return ctx;
}

class RawClient {
 public:
  using Tls = beast::websocket::stream<beast::ssl_stream<beast::tcp_stream>>;
  using Plain = beast::websocket::stream<beast::tcp_stream>;

  // Opens a session on the TLS port (checked against the test CA) or the plain one.
  RawClient(TestService& svc, bool tls) {
    const tcp::endpoint at(boost::asio::ip::make_address("127.0.0.1"),
                           tls ? svc.tls_port() : svc.plain_port());
    if (tls) {
      ctx_ = client_tls(svc.ca_pem());
      auto& ws = tls_.emplace(io_, *ctx_);
      beast::get_lowest_layer(ws).expires_after(kWait);
      beast::get_lowest_layer(ws).connect(at);
      ws.next_layer().set_verify_callback(ssl::host_name_verification("127.0.0.1"));
      ws.next_layer().handshake(ssl::stream_base::client);
      beast::get_lowest_layer(ws).expires_never();
      ws.handshake("127.0.0.1", "/v1/ws");
      ws.binary(true);
    } else {
      auto& ws = plain_.emplace(io_);
      beast::get_lowest_layer(ws).expires_after(kWait);
      beast::get_lowest_layer(ws).connect(at);
      beast::get_lowest_layer(ws).expires_never();
      ws.handshake("127.0.0.1", "/v1/ws");
      ws.binary(true);
    }
  }

  void send(const v1::ClientFrame& frame) { send_bytes(frame.SerializeAsString(), true); }

  void send_bytes(const std::string& bytes, bool binary) {
    with([&](auto& ws) {
      ws.binary(binary);
      ws.write(boost::asio::buffer(bytes));
    });
  }

  // The next server frame, or nothing when none came within the bound or the
  // session ended (then `closed()` tells why).
  std::optional<v1::ServerFrame> recv(std::chrono::milliseconds limit = kWait) {
    if (ended_) return std::nullopt;
    if (!pending_) {
      pending_ = true;
      done_ = false;
      with([&](auto& ws) {
        ws.async_read(buffer_, [this](beast::error_code ec, std::size_t) {
          done_ = true;
          ec_ = ec;
        });
      });
    }
    io_.restart();
    io_.run_for(limit);
    if (!done_) return std::nullopt;
    pending_ = false;
    if (ec_) {
      ended_ = true;
      with([&](auto& ws) { close_code_ = ws.reason().code; });
      return std::nullopt;
    }
    v1::ServerFrame frame;
    const std::string data = beast::buffers_to_string(buffer_.data());
    buffer_.consume(buffer_.size());
    if (!frame.ParseFromString(data)) return std::nullopt;
    return frame;
  }

  // The next frame that answers `request_id`; pushed frames met on the way are kept.
  std::optional<v1::ServerFrame> answer_to(std::uint64_t request_id) {
    for (int i = 0; i < 1000; ++i) {
      auto f = recv();
      if (!f) return std::nullopt;
      if (f->request_id() == request_id && !f->has_event()) return f;
      if (f->has_event()) events_.push_back(f->event());
    }
    return std::nullopt;
  }

  // Sends the request and waits for its answer.
  std::optional<v1::ServerFrame> call(v1::ClientFrame frame) {
    if (frame.request_id() == 0) frame.set_request_id(next_id_++);
    send(frame);
    return answer_to(frame.request_id());
  }

  // Inbox events that arrived until the answer to a ping: everything the
  // service pushed before it read the ping.
  std::vector<v1::InboxEvent> events_until_pong() {
    v1::ClientFrame ping;
    ping.set_request_id(next_id_++);
    ping.mutable_ping()->set_client_time_ms(1);
    send(ping);
    for (int i = 0; i < 1000; ++i) {
      auto f = recv();
      if (!f) break;
      if (f->has_event()) events_.push_back(f->event());
      if (f->has_pong()) break;
    }
    std::vector<v1::InboxEvent> out;
    out.swap(events_);
    return out;
  }

  // Waits for the session to end; the close code, or nothing.
  std::optional<std::uint16_t> wait_closed() {
    for (int i = 0; i < 1000 && !ended_; ++i) {
      if (!recv() && !ended_) return std::nullopt;
    }
    return close_code_;
  }

  bool ended() const { return ended_; }

  void close() {
    beast::error_code ignored;
    with([&](auto& ws) { beast::get_lowest_layer(ws).socket().close(ignored); });
    ended_ = true;
  }

 private:
  template <class F>
  void with(F f) {
    if (tls_) {
      f(*tls_);
    } else {
      f(*plain_);
    }
  }

  boost::asio::io_context io_;
  std::shared_ptr<ssl::context> ctx_;
  std::optional<Tls> tls_;
  std::optional<Plain> plain_;
  beast::flat_buffer buffer_;
  bool pending_ = false;
  bool done_ = false;
  bool ended_ = false;
  beast::error_code ec_;
  std::optional<std::uint16_t> close_code_;
  std::uint64_t next_id_ = 1;
  std::vector<v1::InboxEvent> events_;
};

struct HttpResult {
  unsigned status = 0;
  std::string body;
};

// One request over TLS, checked against the test CA, or over plain HTTP.
inline HttpResult http_call(TestService& svc, bool tls, beast::http::verb verb,
                            const std::string& target, const std::string& body = {}) {
  namespace http = beast::http;
  boost::asio::io_context io;
  http::request<http::string_body> req(verb, target, 11);
  req.set(http::field::host, "127.0.0.1");
  req.set(http::field::content_type, "application/x-protobuf");
  req.body() = body;
  req.prepare_payload();
  beast::flat_buffer buffer;
  http::response<http::string_body> res;
  const tcp::endpoint at(boost::asio::ip::make_address("127.0.0.1"),
                         tls ? svc.tls_port() : svc.plain_port());
  if (tls) {
    auto ctx = client_tls(svc.ca_pem());
    beast::ssl_stream<beast::tcp_stream> s(io, *ctx);
    beast::get_lowest_layer(s).expires_after(kWait);
    beast::get_lowest_layer(s).connect(at);
    s.set_verify_callback(ssl::host_name_verification("127.0.0.1"));
    s.handshake(ssl::stream_base::client);
    http::write(s, req);
    http::read(s, buffer, res);
  } else {
    beast::tcp_stream s(io);
    s.expires_after(kWait);
    s.connect(at);
    http::write(s, req);
    http::read(s, buffer, res);
  }
  return HttpResult{res.result_int(), res.body()};
}

// Writes `request` as it stands to the plain port and reads one response; for
// requests no well-behaved client would send.
inline HttpResult raw_http(TestService& svc, const std::string& request) {
  namespace http = beast::http;
  boost::asio::io_context io;
  beast::tcp_stream s(io);
  s.expires_after(kWait);
  s.connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), svc.plain_port()));
  boost::asio::write(s, boost::asio::buffer(request));
  beast::flat_buffer buffer;
  http::response<http::string_body> res;
  http::read(s, buffer, res);
  return HttpResult{res.result_int(), res.body()};
}

}  // namespace orlind::testsvc::testing
