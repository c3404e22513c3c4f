#include "messenger/engine/dialer.h"

#include "net/connection.h"

namespace orlind::messenger {

std::expected<Dialed, net::TransportError> DirectDialer::dial(const DialRequest& request) {
  auto base = net::PathSpec::from_url(request.url);
  if (!base) return std::unexpected(net::TransportError::bad_url(base.error()));
  // A remembered way is tried as such; otherwise the plain name.
  Way way = request.memory.way.value_or(Way{});
  net::PathSpec path = apply_way(*base, way);
  net::ConnectOptions options;
  options.connect_timeout = request.connect_timeout;
  options.poll = request.poll;
  options.clock = clock_;
  auto opened = net::Connection::open(path, options);
  if (!opened && !way.plain()) {
    way = Way{};
    path = *base;
    opened = net::Connection::open(path, options);
  }
  if (!opened) return std::unexpected(std::move(opened.error()));
  Dialed dialed;
  dialed.link = std::make_unique<ConnectionLink>(std::move(*opened));
  dialed.way = way;
  dialed.worked = std::move(path);
  dialed.base = std::move(*base);
  return dialed;
}

}  // namespace orlind::messenger
