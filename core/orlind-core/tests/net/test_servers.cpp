#include "net/test_servers.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/asio/ssl.hpp>
#include <stdexcept>

#include "net/beast.h"

namespace orlind::net::testing {
namespace asio = boost::asio;
namespace websocket = boost::beast::websocket;
using tcp = asio::ip::tcp;

TestServer::TestServer(Accepted on_accept, int rcvbuf) : on_accept_(std::move(on_accept)) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (rcvbuf > 0) ::setsockopt(listen_fd_, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(listen_fd_, 16) != 0) {
    throw std::runtime_error("listen");
  }
  socklen_t len = sizeof a;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

void TestServer::accept_loop() {
  while (!stopping_) {
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (stopping_) return;
      continue;
    }
    std::lock_guard lock(m_);
    if (stopping_) {
      ::close(fd);
      return;
    }
    ++accepted_;
    fds_.push_back(fd);
    threads_.emplace_back([this, fd] {
      on_accept_(fd, *this);
      ::shutdown(fd, SHUT_RDWR);  // the peer sees the end when the handler is done
    });
  }
}

TestServer::~TestServer() {
  {
    std::lock_guard lock(m_);
    stopping_ = true;
    released_ = true;
    for (int fd : fds_) ::shutdown(fd, SHUT_RDWR);
  }
  cv_.notify_all();
  ::shutdown(listen_fd_, SHUT_RDWR);
  acceptor_.join();
  ::close(listen_fd_);
  for (auto& t : threads_) t.join();
  for (int fd : fds_) ::close(fd);
}

void TestServer::wait_release() {
  std::unique_lock lock(m_);
  cv_.wait(lock, [this] { return released_; });
}

void TestServer::release() {
  {
    std::lock_guard lock(m_);
    released_ = true;
  }
  cv_.notify_all();
}

void TestServer::record(std::string request) {
  std::lock_guard lock(m_);
  requests_.push_back(std::move(request));
}

std::vector<std::string> TestServer::requests() {
  std::lock_guard lock(m_);
  return requests_;
}

namespace {

std::shared_ptr<asio::ssl::context> server_context(const TlsIdentity& id) {
  auto ctx = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_server);
  if (id.security_level >= 0) SSL_CTX_set_security_level(ctx->native_handle(), id.security_level);
  if (id.max_version != 0) {
    SSL_CTX_set_min_proto_version(ctx->native_handle(), 0);
    SSL_CTX_set_max_proto_version(ctx->native_handle(), id.max_version);
  }
  ctx->use_certificate_chain(asio::buffer(id.cert_pem));
  ctx->use_private_key(asio::buffer(id.key_pem), asio::ssl::context::pem);
  return ctx;
}

// Reads up to the empty line; the socket layer is generic so TLS works too.
template <class S>
std::string read_head_from(S& s) {
  std::string head;
  char c;
  boost::system::error_code ec;
  while (head.size() < 65536) {
    const std::size_t n = asio::read(s, asio::buffer(&c, 1), ec);
    if (ec || n == 0) return {};
    head.push_back(c);
    if (head.ends_with("\r\n\r\n")) return head;
  }
  return {};
}

template <class S>
struct RawPeerOf final : RawPeer {
  S& s;
  TestServer& server;
  int fd;
  RawPeerOf(S& s, TestServer& server, int fd) : s(s), server(server), fd(fd) {}
  std::string read_head() override {
    std::string h = read_head_from(s);
    if (!h.empty()) server.record(h);
    return h;
  }
  bool write(std::string_view bytes) override {
    boost::system::error_code ec;
    asio::write(s, asio::buffer(bytes.data(), bytes.size()), ec);
    return !ec;
  }
  std::string read_some() override {
    char buf[4096];
    boost::system::error_code ec;
    const std::size_t n = s.read_some(asio::buffer(buf), ec);
    return ec ? std::string() : std::string(buf, n);
  }
  void end() override { ::shutdown(fd, SHUT_RDWR); }
};

template <class S>
struct WsPeerOf final : WsPeer {
  websocket::stream<S>& ws;
  explicit WsPeerOf(websocket::stream<S>& ws) : ws(ws) {}
  std::optional<std::string> read() override {
    boost::beast::flat_buffer b;
    boost::system::error_code ec;
    ws.read(b, ec);
    if (ec) return std::nullopt;
    return boost::beast::buffers_to_string(b.data());
  }
  bool write(std::string_view m, bool binary) override {
    boost::system::error_code ec;
    ws.binary(binary);
    ws.write(asio::buffer(m.data(), m.size()), ec);
    return !ec;
  }
  bool write_part(std::string_view piece, bool fin) override {
    boost::system::error_code ec;
    ws.binary(true);
    ws.write_some(fin, asio::buffer(piece.data(), piece.size()), ec);
    return !ec;
  }
  void close(std::uint16_t code) override {
    boost::system::error_code ec;
    ws.close(websocket::close_reason(code), ec);
    // Wait for the client's close answer so the code is seen before the TCP end.
    boost::beast::flat_buffer b;
    while (!ec) ws.read(b, ec);
  }
};

template <class Script, class Body>
TestServer::Accepted accepted_with(std::optional<TlsIdentity> tls, Body body) {
  std::shared_ptr<asio::ssl::context> ctx = tls ? server_context(*tls) : nullptr;
  return [ctx, body](int fd, TestServer& server) {
    asio::io_context ioc;
    // The server keeps `fd` open until it stops, so its number is never reused early.
    tcp::socket sock(ioc, tcp::v4(), ::dup(fd));
    if (ctx) {
      asio::ssl::stream<tcp::socket> s(std::move(sock), *ctx);
      boost::system::error_code ec;
      s.handshake(asio::ssl::stream_base::server, ec);
      if (ec) return;
      body(s, server, fd);
    } else {
      body(sock, server, fd);
    }
  };
}

}  // namespace

std::unique_ptr<TestServer> start_raw_server(std::optional<TlsIdentity> tls, RawScript script) {
  auto body = [script](auto& s, TestServer& server, int fd) {
    RawPeerOf<std::remove_reference_t<decltype(s)>> peer(s, server, fd);
    script(peer, server);
  };
  return std::make_unique<TestServer>(accepted_with<RawScript>(std::move(tls), body));
}

std::unique_ptr<TestServer> start_ws_server(std::optional<TlsIdentity> tls, WsScript script,
                                            int rcvbuf) {
  auto body = [script](auto& s, TestServer& server, int) {
    using S = std::remove_reference_t<decltype(s)>;
    websocket::stream<S&> ws(s);
    boost::system::error_code ec;
    ws.accept(ec);
    if (ec) return;
    WsPeerOf<S&> peer(ws);
    script(peer, server);
  };
  return std::make_unique<TestServer>(accepted_with<WsScript>(std::move(tls), body), rcvbuf);
}

std::uint16_t closed_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

}  // namespace orlind::net::testing
