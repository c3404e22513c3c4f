#include "support/raw_client.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/ssl.hpp>

#include "net/beast.h"

namespace orlind::testsvc::testing {

namespace beast = boost::beast;
namespace ssl = boost::asio::ssl;
using tcp = boost::asio::ip::tcp;

namespace {

std::shared_ptr<ssl::context> client_tls(const std::string& ca_pem) {
  auto ctx = std::make_shared<ssl::context>(ssl::context::tls_client);
  ctx->add_certificate_authority(boost::asio::buffer(ca_pem));
  ctx->set_verify_mode(ssl::verify_peer);
  return ctx;
}

}  // namespace

struct RawClient::Streams {
  using Tls = beast::websocket::stream<beast::ssl_stream<beast::tcp_stream>>;
  using Plain = beast::websocket::stream<beast::tcp_stream>;

  template <class F>
  void with(F f) {
    if (tls) {
      f(*tls);
    } else {
      f(*plain);
    }
  }

  boost::asio::io_context io;
  std::shared_ptr<ssl::context> ctx;
  std::optional<Tls> tls;
  std::optional<Plain> plain;
  beast::flat_buffer buffer;
  beast::error_code ec;
};

RawClient::RawClient(TestService& svc, bool tls) : streams_(std::make_unique<Streams>()) {
  Streams& s = *streams_;
  const tcp::endpoint at(boost::asio::ip::make_address("127.0.0.1"),
                         tls ? svc.tls_port() : svc.plain_port());
  if (tls) {
    s.ctx = client_tls(svc.ca_pem());
    auto& ws = s.tls.emplace(s.io, *s.ctx);
    beast::get_lowest_layer(ws).expires_after(kWait);
    beast::get_lowest_layer(ws).connect(at);
    ws.next_layer().set_verify_callback(ssl::host_name_verification("127.0.0.1"));
    ws.next_layer().handshake(ssl::stream_base::client);
    beast::get_lowest_layer(ws).expires_never();
    ws.handshake("127.0.0.1", "/v1/ws");
    ws.binary(true);
  } else {
    auto& ws = s.plain.emplace(s.io);
    beast::get_lowest_layer(ws).expires_after(kWait);
    beast::get_lowest_layer(ws).connect(at);
    beast::get_lowest_layer(ws).expires_never();
    ws.handshake("127.0.0.1", "/v1/ws");
    ws.binary(true);
  }
}

RawClient::~RawClient() = default;

void RawClient::send_bytes(const std::string& bytes, bool binary) {
  streams_->with([&](auto& ws) {
    ws.binary(binary);
    ws.write(boost::asio::buffer(bytes));
  });
}

std::optional<v1::ServerFrame> RawClient::recv(std::chrono::milliseconds limit) {
  if (ended_) return std::nullopt;
  Streams& s = *streams_;
  if (!pending_) {
    pending_ = true;
    done_ = false;
    s.with([&](auto& ws) {
      ws.async_read(s.buffer, [this](beast::error_code ec, std::size_t) {
        done_ = true;
        streams_->ec = ec;
      });
    });
  }
  s.io.restart();
  s.io.run_for(limit);
  if (!done_) return std::nullopt;
  pending_ = false;
  if (s.ec) {
    ended_ = true;
    s.with([&](auto& ws) { close_code_ = ws.reason().code; });
    return std::nullopt;
  }
  v1::ServerFrame frame;
  const std::string data = beast::buffers_to_string(s.buffer.data());
  s.buffer.consume(s.buffer.size());
  if (!frame.ParseFromString(data)) return std::nullopt;
  return frame;
}

std::optional<v1::ServerFrame> RawClient::answer_to(std::uint64_t request_id) {
  for (int i = 0; i < 1000; ++i) {
    auto f = recv();
    if (!f) return std::nullopt;
    if (f->request_id() == request_id && !f->has_event()) return f;
    if (f->has_event()) events_.push_back(f->event());
  }
  return std::nullopt;
}

std::optional<v1::ServerFrame> RawClient::call(v1::ClientFrame frame) {
  if (frame.request_id() == 0) frame.set_request_id(next_id_++);
  send(frame);
  return answer_to(frame.request_id());
}

std::vector<v1::InboxEvent> RawClient::events_until_pong() {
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

std::optional<std::uint16_t> RawClient::wait_closed() {
  for (int i = 0; i < 1000 && !ended_; ++i) {
    if (!recv() && !ended_) return std::nullopt;
  }
  return close_code_;
}

void RawClient::close() {
  beast::error_code ignored;
  streams_->with([&](auto& ws) { beast::get_lowest_layer(ws).socket().close(ignored); });
  ended_ = true;
}

HttpResult http_call(TestService& svc, bool tls, beast::http::verb verb, const std::string& target,
                     const std::string& body) {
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

HttpResult raw_http(TestService& svc, const std::string& request) {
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
