#include "net/detect/tls_try.h"

#include "net/dial/stream.h"
#include "util/expected.h"

namespace orlind::net::detect {

std::expected<void, DialError> tls_try(const PathSpec& path_spec, const IpAddress& addr,
                                       std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  auto stream = dial::connect_tcp({TcpEndpoint(addr, path_spec.port)}, limit);
  ORLIND_TRY(stream);
  const auto left = std::max(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 deadline - std::chrono::steady_clock::now()),
                             std::chrono::milliseconds(0));
  auto ok = dial::tls_handshake(*stream, path_spec, left);
  stream->close();
  return ok;
}

}  // namespace orlind::net::detect
