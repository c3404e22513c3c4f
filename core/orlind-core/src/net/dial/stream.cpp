#include "net/dial/stream.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "net/asio_bridge.h"
#include "net/dial/stream_impl.h"
#include "net/tls.h"
#include "util/expected.h"

namespace orlind::net::dial {
namespace asio = boost::asio;
using boost::system::error_code;

bool run_until(asio::io_context& ioc, const bool& done, Deadline deadline) {
  while (!done) {
    if (ioc.stopped()) ioc.restart();
    if (std::chrono::steady_clock::now() >= deadline) return false;
    ioc.run_one_until(deadline);
  }
  return true;
}

void run_to_completion(asio::io_context& ioc, const bool& done) {
  while (!done) {
    if (ioc.stopped()) ioc.restart();
    if (ioc.run_one() == 0 && !done) {
      // Nothing left to run yet the handler never ran: give up rather than spin.
      return;
    }
  }
}

Stream::Stream(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Stream::Stream(Stream&&) noexcept = default;
Stream& Stream::operator=(Stream&&) noexcept = default;
Stream::~Stream() {
  if (impl_) close();
}

std::unique_ptr<Stream::Impl> Stream::release() { return std::move(impl_); }

bool Stream::is_tls() const { return impl_->tls != nullptr; }

TcpEndpoint Stream::remote() const {
  error_code ec;
  auto ep = impl_->socket().remote_endpoint(ec);
  return ec ? TcpEndpoint{} : from_asio(ep);
}

void Stream::close() {
  if (!impl_) return;
  error_code ec;
  if (impl_->tls) {
    impl_->tls->next_layer().close(ec);
  } else if (impl_->tcp) {
    impl_->tcp->close(ec);
  }
}

namespace {
DialError timed_out() { return DialError{DialCategory::timeout, "timed out"}; }

template <class S, class Op>
std::expected<std::size_t, DialError> run_io(Stream::Impl& impl, S& s, Deadline deadline, Op op) {
  bool done = false;
  error_code result;
  std::size_t n = 0;
  op(s, [&](const error_code& ec, std::size_t bytes) {
    result = ec;
    n = bytes;
    done = true;
  });
  if (!run_until(impl.ioc, done, deadline)) {
    error_code ignored;
    impl.socket().cancel(ignored);
    run_to_completion(impl.ioc, done);
    return std::unexpected(timed_out());
  }
  if (result) return std::unexpected(dial_error_from(result, false));
  return n;
}
}  // namespace

std::expected<void, DialError> Stream::write_all(std::span<const std::uint8_t> data,
                                                 Deadline deadline) {
  auto op = [&](auto& s, auto handler) {
    asio::async_write(s, asio::buffer(data.data(), data.size()), handler);
  };
  auto r = impl_->tls ? run_io(*impl_, *impl_->tls, deadline, op)
                      : run_io(*impl_, *impl_->tcp, deadline, op);
  ORLIND_TRY(r);
  return {};
}

std::expected<std::size_t, DialError> Stream::read_some(std::span<std::uint8_t> into,
                                                        Deadline deadline) {
  bool eof = false;
  auto op = [&](auto& s, auto handler) {
    s.async_read_some(asio::buffer(into.data(), into.size()),
                      [&eof, handler](const error_code& ec, std::size_t n) {
                        // A peer that closes (TLS without close_notify too) ends the stream.
                        if (ec == asio::error::eof || ec == asio::ssl::error::stream_truncated) {
                          eof = true;
                          handler(error_code{}, n);
                          return;
                        }
                        handler(ec, n);
                      });
  };
  auto r = impl_->tls ? run_io(*impl_, *impl_->tls, deadline, op)
                      : run_io(*impl_, *impl_->tcp, deadline, op);
  if (!r) return r;
  if (eof && *r == 0) return 0;
  return r;
}

std::expected<Stream, DialError> connect_tcp(const std::vector<TcpEndpoint>& addrs,
                                             std::chrono::milliseconds limit) {
  const Deadline deadline = std::chrono::steady_clock::now() + limit;
  std::optional<DialError> last;
  auto impl = std::make_unique<Stream::Impl>();
  for (const auto& ep : addrs) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return std::unexpected(DialError{DialCategory::timeout, "no address"});
    }
    asio::ip::tcp::socket sock(impl->ioc);
    bool done = false;
    error_code result;
    sock.async_connect(to_asio_tcp(ep), [&](const error_code& ec) {
      result = ec;
      done = true;
    });
    if (!run_until(impl->ioc, done, deadline)) {
      error_code ignored;
      sock.close(ignored);
      run_to_completion(impl->ioc, done);
      last = DialError{DialCategory::timeout, "connect timed out"};
      break;
    }
    if (result) {
      last = dial_error_from(result, false);
      continue;
    }
    error_code ignored;
    sock.set_option(asio::ip::tcp::no_delay(true), ignored);
    impl->tcp.emplace(std::move(sock));
    return Stream(std::move(impl));
  }
  if (last) return std::unexpected(*last);
  return std::unexpected(DialError{DialCategory::timeout, "no address"});
}

std::expected<void, DialError> tls_handshake(Stream& stream, const PathSpec& path_spec,
                                             std::chrono::milliseconds limit,
                                             tls::ContextCache* contexts) {
  const Deadline deadline = std::chrono::steady_clock::now() + limit;
  Stream::Impl& impl = stream.impl();
  if (impl.tls || !impl.tcp) {
    return std::unexpected(DialError{DialCategory::other, "stream is not a plain connection"});
  }
  auto ctx = contexts ? contexts->get() : tls::new_client_context();
  auto s = std::make_unique<asio::ssl::stream<asio::ip::tcp::socket>>(std::move(*impl.tcp), *ctx);
  impl.tcp.reset();
  if (auto ok = tls::prepare(s->native_handle(), path_spec.server_name); !ok) {
    impl.tls = std::move(s);
    impl.tls_context = ctx;
    stream.close();
    return std::unexpected(ok.error());
  }
  impl.tls = std::move(s);
  impl.tls_context = ctx;
  bool done = false;
  error_code result;
  impl.tls->async_handshake(asio::ssl::stream_base::client, [&](const error_code& ec) {
    result = ec;
    done = true;
  });
  if (!run_until(impl.ioc, done, deadline)) {
    stream.close();
    run_to_completion(impl.ioc, done);
    return std::unexpected(DialError{DialCategory::tls_timeout, "tls handshake timed out"});
  }
  if (result) {
    DialError e = dial_error_from(result, true);
    if (std::string why = tls::verify_failure(impl.tls->native_handle()); !why.empty()) {
      e.category = DialCategory::tls;
      e.message = why;
    } else if (e.category == DialCategory::tls_reset) {
      e.message = "connection reset during tls handshake";
    }
    stream.close();
    return std::unexpected(e);
  }
  return {};
}

}  // namespace orlind::net::dial
