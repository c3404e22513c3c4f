#pragma once
// An IPv4 or IPv6 address, and an address with a port, as plain values: the
// headers that only carry addresses stay free of Asio. The sources that talk
// to sockets convert with net/asio_bridge.h.
#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orlind::net {

class IpAddress {
 public:
  using V4Bytes = std::array<std::uint8_t, 4>;
  using V6Bytes = std::array<std::uint8_t, 16>;

  // 0.0.0.0, as an address nobody set.
  IpAddress() = default;
  static IpAddress v4(const V4Bytes& bytes);
  static IpAddress v6(const V6Bytes& bytes, std::uint32_t scope_id = 0);
  // A dotted IPv4 or a textual IPv6 address (with an optional "%scope"), or nothing.
  static std::optional<IpAddress> parse(std::string_view text);

  bool is_v4() const { return !v6_; }
  bool is_v6() const { return v6_; }
  // 127.0.0.0/8, or ::1.
  bool is_loopback() const;
  V4Bytes v4_bytes() const;  // the first four bytes; meant for an IPv4 address
  const V6Bytes& v6_bytes() const { return bytes_; }
  std::uint32_t scope_id() const { return scope_; }
  // The usual text: dotted IPv4, compressed IPv6 with "%scope" when one is set.
  std::string to_string() const;

  // IPv4 before IPv6, then by bytes and scope; the two families never compare equal.
  auto operator<=>(const IpAddress&) const = default;

 private:
  bool v6_ = false;
  V6Bytes bytes_{};  // an IPv4 address in the first four bytes
  std::uint32_t scope_ = 0;
};

// An address and a port, of a TCP or a UDP socket.
class IpEndpoint {
 public:
  IpEndpoint() = default;
  IpEndpoint(IpAddress address, std::uint16_t port) : address_(address), port_(port) {}

  const IpAddress& address() const { return address_; }
  std::uint16_t port() const { return port_; }

  auto operator<=>(const IpEndpoint&) const = default;

 private:
  IpAddress address_;
  std::uint16_t port_ = 0;
};

using TcpEndpoint = IpEndpoint;
using UdpEndpoint = IpEndpoint;

}  // namespace orlind::net
