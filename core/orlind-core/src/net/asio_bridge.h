#pragma once
// Conversions between the net layer's plain values and Asio's types, for the
// net layer's own sources and the headers only they include.
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/system/error_code.hpp>

#include "net/dial_error.h"
#include "net/ip_address.h"

namespace orlind::net {

boost::asio::ip::address to_asio(const IpAddress& address);
IpAddress from_asio(const boost::asio::ip::address& address);

boost::asio::ip::tcp::endpoint to_asio_tcp(const IpEndpoint& endpoint);
boost::asio::ip::udp::endpoint to_asio_udp(const IpEndpoint& endpoint);
IpEndpoint from_asio(const boost::asio::ip::tcp::endpoint& endpoint);
IpEndpoint from_asio(const boost::asio::ip::udp::endpoint& endpoint);

// Maps a system or stream error by its kind. During the TLS handshake resets
// and ends of stream are handshake resets, time-outs are handshake time-outs
// and everything else is a handshake failure.
DialError dial_error_from(const boost::system::error_code& ec, bool during_handshake);

}  // namespace orlind::net
