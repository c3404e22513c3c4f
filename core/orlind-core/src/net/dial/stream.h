#pragma once
// A connected byte stream, plain TCP or TLS over TCP, with its own I/O context.
// Every operation is bounded by a deadline and runs on the calling thread.
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <vector>

#include "net/dial_error.h"
#include "net/path_spec.h"

namespace orlind::net::tls {
class ContextCache;
}

namespace orlind::net::dial {

using Deadline = std::chrono::steady_clock::time_point;

class Stream {
 public:
  struct Impl;
  explicit Stream(std::unique_ptr<Impl> impl);
  Stream(Stream&&) noexcept;
  Stream& operator=(Stream&&) noexcept;
  ~Stream();

  bool is_tls() const;
  TcpEndpoint remote() const;

  // Everything is written before the deadline, or an error.
  std::expected<void, DialError> write_all(std::span<const std::uint8_t> data, Deadline deadline);
  // Some bytes; 0 when the peer closed the stream.
  std::expected<std::size_t, DialError> read_some(std::span<std::uint8_t> into, Deadline deadline);
  // Closes without waiting; failures are ignored.
  void close();

  Impl& impl() { return *impl_; }
  // Hands the inside over, for layers that take the stream's place.
  std::unique_ptr<Impl> release();

 private:
  std::unique_ptr<Impl> impl_;
};

// Tries the addresses in order within one deadline over the whole list.
std::expected<Stream, DialError> connect_tcp(const std::vector<TcpEndpoint>& addrs,
                                             std::chrono::milliseconds limit);

// Runs the TLS handshake of the path (its server name, our certificate check)
// on a plain stream, which then carries TLS. The client context comes from
// `contexts`; a new one is built for this handshake when null.
std::expected<void, DialError> tls_handshake(Stream& stream, const PathSpec& path_spec,
                                             std::chrono::milliseconds limit,
                                             tls::ContextCache* contexts = nullptr);

}  // namespace orlind::net::dial
