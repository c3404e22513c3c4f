#include "net/ws_session.h"

#include "util/expected.h"

namespace orlind::net::ws_session {

std::expected<std::unique_ptr<Connection::Impl>, TransportError> upgrade_plain(
    std::unique_ptr<dial::Stream::Impl> base, const PathSpec& path_spec, const util::Clock& clock,
    dial::Deadline deadline) {
  auto tcp = std::move(*base->tcp);
  base->tcp.reset();
  auto ws = std::make_unique<WsImpl<asio::ip::tcp::socket>>(std::move(base), std::move(tcp), clock);
  ORLIND_TRY(ws->handshake(path_spec, deadline));
  return std::unique_ptr<Connection::Impl>(std::move(ws));
}

}  // namespace orlind::net::ws_session
