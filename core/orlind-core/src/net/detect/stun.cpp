#include "net/detect/stun.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "crypto/random.h"

namespace orlind::net::detect {
using SteadyClock = std::chrono::steady_clock;

std::array<std::uint8_t, 20> stun_binding_request(const StunTransactionId& id) {
  std::array<std::uint8_t, 20> m{};
  m[0] = 0x00;
  m[1] = 0x01;  // Binding Request; message length 0
  m[4] = 0x21;
  m[5] = 0x12;
  m[6] = 0xA4;
  m[7] = 0x42;
  std::memcpy(m.data() + 8, id.data(), id.size());
  return m;
}

bool is_stun_answer(std::span<const std::uint8_t> d, const StunTransactionId& id) {
  if (d.size() < 20) return false;
  if (d[0] != 0x01 || d[1] != 0x01) return false;
  const std::uint8_t cookie[4] = {0x21, 0x12, 0xA4, 0x42};
  return std::memcmp(d.data() + 4, cookie, 4) == 0 && std::memcmp(d.data() + 8, id.data(), 12) == 0;
}

namespace {
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};
std::string sys_error(const char* what) { return std::string(what) + ": " + std::strerror(errno); }
}  // namespace

std::expected<StunResult, std::string> stun_ok(const boost::asio::ip::udp::endpoint& target,
                                               std::chrono::milliseconds limit) {
  const auto deadline = SteadyClock::now() + limit;
  const bool v6 = target.address().is_v6();
  Fd sock{::socket(v6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)};
  if (sock.fd < 0) return std::unexpected(sys_error("socket"));
  sockaddr_storage local{};
  socklen_t local_len;
  if (v6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&local);
    a->sin6_family = AF_INET6;
    local_len = sizeof(sockaddr_in6);
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&local);
    a->sin_family = AF_INET;
    local_len = sizeof(sockaddr_in);
  }
  if (::bind(sock.fd, reinterpret_cast<sockaddr*>(&local), local_len) != 0) {
    return std::unexpected(sys_error("bind"));
  }

  StunTransactionId id;
  crypto::random_fill(id);
  const auto request = stun_binding_request(id);
  std::uint8_t buf[512];
  while (SteadyClock::now() < deadline) {
    if (::sendto(sock.fd, request.data(), request.size(), 0, target.data(), target.size()) < 0) {
      if (errno != ECONNREFUSED && errno != EAGAIN && errno != EWOULDBLOCK) {
        return std::unexpected(sys_error("send"));
      }
    }
    // Each wait is 500 ms, or what is left of the limit when that is less.
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - SteadyClock::now());
    const auto wait = std::clamp(left, std::chrono::microseconds(1000), std::chrono::microseconds(500000));
    timeval tv{static_cast<time_t>(wait.count() / 1000000), static_cast<suseconds_t>(wait.count() % 1000000)};
    ::setsockopt(sock.fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    const ssize_t n = ::recv(sock.fd, buf, sizeof buf, 0);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNREFUSED || errno == ECONNRESET ||
          errno == EINTR) {
        continue;
      }
      return std::unexpected(sys_error("receive"));
    }
    if (is_stun_answer({buf, static_cast<std::size_t>(n)}, id)) return StunResult::answered;
  }
  return StunResult::not_answered;
}

}  // namespace orlind::net::detect
