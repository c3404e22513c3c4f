#include "net/routes/node_entry.h"

#include <boost/asio/ip/address.hpp>
#include <cstring>

namespace orlind::net::routes {
namespace {

constexpr std::size_t kMaxName = 253;

// A DNS host name: labels of letters, digits and inner hyphens, 1 to 63 characters each.
bool host_name_ok(std::string_view name) {
  if (name.empty() || name.size() > kMaxName) return false;
  std::size_t label = 0;
  char prev = '.';
  for (char c : name) {
    if (c == '.') {
      if (label == 0 || prev == '-') return false;
      label = 0;
    } else {
      const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
      if (!alnum && !(c == '-' && label > 0)) return false;
      if (++label > 63) return false;
    }
    prev = c;
  }
  return label > 0 && prev != '-';
}

// An absolute request path without query, fragment, spaces or control bytes.
bool ws_path_ok(std::string_view path) {
  if (path.empty() || path.front() != '/') return false;
  for (char c : path) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7f || c == '?' || c == '#' || c == '\\') return false;
  }
  return true;
}

}  // namespace

std::string hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (auto b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

ParsedNode parse_node(std::span<const std::uint8_t> d) {
  if (d.empty()) return MalformedEntry{};
  if (d[0] != 1) return SkippedEntry{};
  std::size_t at = 1;
  auto take = [&](std::size_t n) -> const std::uint8_t* {
    if (d.size() - at < n) return nullptr;
    const std::uint8_t* p = d.data() + at;
    at += n;
    return p;
  };
  PushedNode node;
  const std::uint8_t* p = take(6 + 4 + 1 + 1);
  if (!p) return MalformedEntry{};
  std::memcpy(node.handle.data(), p, 6);
  node.expires =
      (std::uint32_t{p[6]} << 24) | (std::uint32_t{p[7]} << 16) | (std::uint32_t{p[8]} << 8) | p[9];
  const std::uint8_t flags = p[10];
  if ((flags & ~1u) != 0) return MalformedEntry{};
  const bool tls = (flags & 1u) != 0;
  boost::asio::ip::address addr;
  if (p[11] == 4) {
    const std::uint8_t* a = take(4);
    if (!a) return MalformedEntry{};
    boost::asio::ip::address_v4::bytes_type b;
    std::memcpy(b.data(), a, 4);
    addr = boost::asio::ip::address_v4(b);
  } else if (p[11] == 6) {
    const std::uint8_t* a = take(16);
    if (!a) return MalformedEntry{};
    boost::asio::ip::address_v6::bytes_type b;
    std::memcpy(b.data(), a, 16);
    addr = boost::asio::ip::address_v6(b);
  } else {
    return MalformedEntry{};
  }
  const std::uint8_t* port_bytes = take(3);
  if (!port_bytes) return MalformedEntry{};
  const auto port = static_cast<std::uint16_t>((port_bytes[0] << 8) | port_bytes[1]);
  if (port == 0) return MalformedEntry{};
  const std::size_t name_len = port_bytes[2];
  const std::uint8_t* name_bytes = take(name_len);
  if (!name_bytes) return MalformedEntry{};
  const std::string name(reinterpret_cast<const char*>(name_bytes), name_len);
  if (name_len > 0 && !host_name_ok(name)) return MalformedEntry{};
  const std::uint8_t* path_len = take(1);
  if (!path_len) return MalformedEntry{};
  const std::uint8_t* path_bytes = take(*path_len);
  if (!path_bytes) return MalformedEntry{};
  std::string ws_path(reinterpret_cast<const char*>(path_bytes), *path_len);
  if (ws_path.empty()) ws_path = "/v1/ws";
  if (!ws_path_ok(ws_path)) return MalformedEntry{};
  if (at != d.size()) return MalformedEntry{};

  const std::string ip = addr.to_string();
  const std::string host = name.empty() ? (addr.is_v6() ? "[" + ip + "]" : ip) : name;
  auto& e = node.entry;
  e.url = std::string(tls ? "https://" : "http://") + host + ":" + std::to_string(port);
  e.ips = {ip};
  e.port = port;
  if (!name.empty()) {
    e.host = name;
    e.sni = name;
  }
  e.ws_path = std::move(ws_path);
  e.kind = "pushed";
  e.expires = node.expires;
  return node;
}

std::vector<std::uint8_t> encode_node(const std::array<std::uint8_t, 6>& handle,
                                      std::uint32_t expires, bool tls, const std::string& address,
                                      std::uint16_t port, const std::string& name,
                                      const std::string& ws_path) {
  boost::system::error_code ec;
  const auto addr = boost::asio::ip::make_address(address, ec);
  if (ec || port == 0 || name.size() > 255 || ws_path.size() > 255) return {};
  std::vector<std::uint8_t> out = {1};
  out.insert(out.end(), handle.begin(), handle.end());
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(expires >> (24 - 8 * i)));
  out.push_back(tls ? 1 : 0);
  if (addr.is_v4()) {
    out.push_back(4);
    const auto b = addr.to_v4().to_bytes();
    out.insert(out.end(), b.begin(), b.end());
  } else {
    out.push_back(6);
    const auto b = addr.to_v6().to_bytes();
    out.insert(out.end(), b.begin(), b.end());
  }
  out.push_back(static_cast<std::uint8_t>(port >> 8));
  out.push_back(static_cast<std::uint8_t>(port));
  out.push_back(static_cast<std::uint8_t>(name.size()));
  out.insert(out.end(), name.begin(), name.end());
  out.push_back(static_cast<std::uint8_t>(ws_path.size()));
  out.insert(out.end(), ws_path.begin(), ws_path.end());
  return out;
}

}  // namespace orlind::net::routes
