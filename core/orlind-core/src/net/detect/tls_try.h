#pragma once
// One TLS handshake towards one address, as the network detection runs it.
#include <chrono>
#include <expected>

#include "net/dial_error.h"
#include "net/path_spec.h"

namespace orlind::net::detect {

// A new TCP connection to `addr` and the path's port, then the path's TLS
// handshake, both within `limit`; the connection is closed afterwards.
std::expected<void, DialError> tls_try(const PathSpec& path_spec, const IpAddress& addr,
                                       std::chrono::milliseconds limit);

}  // namespace orlind::net::detect
