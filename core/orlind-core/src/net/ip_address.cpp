#include "net/ip_address.h"

#include <algorithm>

#include "net/asio_bridge.h"

namespace orlind::net {

IpAddress IpAddress::v4(const V4Bytes& bytes) {
  IpAddress a;
  std::copy(bytes.begin(), bytes.end(), a.bytes_.begin());
  return a;
}

IpAddress IpAddress::v6(const V6Bytes& bytes, std::uint32_t scope_id) {
  IpAddress a;
  a.v6_ = true;
  a.bytes_ = bytes;
  a.scope_ = scope_id;
  return a;
}

std::optional<IpAddress> IpAddress::parse(std::string_view text) {
  boost::system::error_code ec;
  auto a = boost::asio::ip::make_address(std::string(text), ec);
  if (ec) return std::nullopt;
  return from_asio(a);
}

bool IpAddress::is_loopback() const {
  if (!v6_) return bytes_[0] == 127;
  return std::all_of(bytes_.begin(), bytes_.end() - 1, [](std::uint8_t b) { return b == 0; }) &&
         bytes_[15] == 1;
}

IpAddress::V4Bytes IpAddress::v4_bytes() const {
  V4Bytes out{};
  std::copy_n(bytes_.begin(), 4, out.begin());
  return out;
}

std::string IpAddress::to_string() const {
  return to_asio(*this).to_string();
}

boost::asio::ip::address to_asio(const IpAddress& address) {
  if (address.is_v4()) return boost::asio::ip::address_v4(address.v4_bytes());
  return boost::asio::ip::address_v6(address.v6_bytes(), address.scope_id());
}

IpAddress from_asio(const boost::asio::ip::address& address) {
  if (address.is_v4()) return IpAddress::v4(address.to_v4().to_bytes());
  const auto v6 = address.to_v6();
  return IpAddress::v6(v6.to_bytes(), static_cast<std::uint32_t>(v6.scope_id()));
}

boost::asio::ip::tcp::endpoint to_asio_tcp(const IpEndpoint& endpoint) {
  return {to_asio(endpoint.address()), endpoint.port()};
}

boost::asio::ip::udp::endpoint to_asio_udp(const IpEndpoint& endpoint) {
  return {to_asio(endpoint.address()), endpoint.port()};
}

IpEndpoint from_asio(const boost::asio::ip::tcp::endpoint& endpoint) {
  return {from_asio(endpoint.address()), endpoint.port()};
}

IpEndpoint from_asio(const boost::asio::ip::udp::endpoint& endpoint) {
  return {from_asio(endpoint.address()), endpoint.port()};
}

}  // namespace orlind::net
