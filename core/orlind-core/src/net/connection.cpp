#include "net/connection.h"

#include "net/ws_session.h"
#include "proto/frames.h"
#include "util/expected.h"

namespace orlind::net {
using Clock = std::chrono::steady_clock;

Connection::Connection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Connection::Connection(Connection&&) noexcept = default;
Connection& Connection::operator=(Connection&&) noexcept = default;
Connection::~Connection() = default;

std::expected<Connection, TransportError> Connection::upgrade(dial::Stream stream,
                                                              const PathSpec& path_spec,
                                                              const ConnectOptions& options) {
  const dial::Deadline deadline = Clock::now() + options.connect_timeout;
  const util::Clock& clock = options.clock ? *options.clock : util::system_clock();
  auto base = stream.release();
  const bool tls = base->tls != nullptr;
  auto impl = tls ? ws_session::upgrade_tls(std::move(base), path_spec, clock, deadline)
                  : ws_session::upgrade_plain(std::move(base), path_spec, clock, deadline);
  ORLIND_TRY(impl);
  (*impl)->poll = options.poll;
  (*impl)->peer_seen_as = options.peer_seen_as;
  return Connection(std::move(*impl));
}

std::expected<Connection, TransportError> Connection::open(const PathSpec& path_spec,
                                                           const ConnectOptions& options) {
  const auto start = Clock::now();
  auto left = [&] {
    auto d = std::chrono::duration_cast<std::chrono::milliseconds>(
        options.connect_timeout - (Clock::now() - start));
    return std::max(d, std::chrono::milliseconds(0));
  };
  auto addrs = path_spec.resolve(left());
  ORLIND_TRY_MAP(TransportError::connect_failed, addrs);
  auto stream = dial::connect_tcp(*addrs, left());
  ORLIND_TRY_MAP(TransportError::connect_failed, stream);
  if (path_spec.tls) {
    ORLIND_TRY_MAP(TransportError::connect_failed, dial::tls_handshake(*stream, path_spec, left()));
  }
  ConnectOptions rest = options;
  rest.connect_timeout = left();
  return upgrade(std::move(*stream), path_spec, rest);
}

std::expected<void, TransportError> Connection::send_message(std::span<const std::uint8_t> message) {
  return impl_->send(message);
}

std::expected<std::optional<std::vector<std::uint8_t>>, TransportError> Connection::recv_message() {
  return impl_->recv();
}

std::expected<void, TransportError> Connection::send(const v1::ClientFrame& frame) {
  if (proto::carries_token(frame) && !token_safe())
    return std::unexpected(TransportError::insecure());
  const std::string bytes = proto::encode_client_frame(frame);
  return impl_->send({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

namespace {

std::expected<std::optional<v1::ServerFrame>, TransportError> decoded_frame(
    std::expected<std::optional<std::vector<std::uint8_t>>, TransportError> message) {
  ORLIND_TRY(message);
  if (!*message) return std::optional<v1::ServerFrame>{};
  const auto& b = **message;
  auto frame = proto::decode_server_frame(
      {reinterpret_cast<const char*>(b.data()), b.size()},
      proto::DecodeLimits{config::kMaxServerMessageBytes, proto::kDefaultMaxDepth});
  if (!frame) return std::unexpected(TransportError::malformed_frame(frame.error().message));
  return std::optional<v1::ServerFrame>(std::move(*frame));
}

}  // namespace

std::expected<std::optional<v1::ServerFrame>, TransportError> Connection::recv() {
  return decoded_frame(impl_->recv());
}

std::expected<std::optional<v1::ServerFrame>, TransportError> Connection::recv_ready() {
  return decoded_frame(impl_->recv_ready());
}

std::expected<void, TransportError> Connection::set_poll(std::chrono::milliseconds poll) {
  if (impl_->error) return std::unexpected(*impl_->error);
  impl_->poll = poll;
  return {};
}

std::function<void()> Connection::waker() const {
  return [wake = impl_->wake] { wake->wake(); };
}

std::chrono::milliseconds Connection::poll() const { return impl_->poll; }
bool Connection::stalled(std::chrono::milliseconds d) const { return impl_->stalled(d); }
std::size_t Connection::pending_bytes() const { return impl_->pending_bytes(); }
bool Connection::token_safe() const { return impl_->token_safe(); }
void Connection::close() {
  if (impl_) impl_->close();
}

}  // namespace orlind::net
