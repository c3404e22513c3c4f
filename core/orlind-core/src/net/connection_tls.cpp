#include "net/ws_session.h"

#include "util/expected.h"

namespace orlind::net::ws_session {

std::expected<std::unique_ptr<Connection::Impl>, TransportError> upgrade_tls(
    std::unique_ptr<dial::Stream::Impl> base, const PathSpec& path_spec, const util::Clock& clock,
    dial::Deadline deadline) {
  auto tls = std::move(base->tls);
  auto ws = std::make_unique<WsImpl<asio::ssl::stream<asio::ip::tcp::socket>>>(
      std::move(base), std::move(*tls), clock);
  tls.reset();
  ORLIND_TRY(ws->handshake(path_spec, deadline));
  return std::unique_ptr<Connection::Impl>(std::move(ws));
}

}  // namespace orlind::net::ws_session
