#pragma once
// How the engine obtains a connection. The engine asks for one URL with what
// the path memory knows; the dialler decides how attempts are ordered and
// raced. `DirectDialer` dials the URL's own path over TCP (and TLS); a
// strategy that races several ways plugs in behind the same interface.
#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "messenger/engine/link.h"
#include "messenger/path_memory.h"
#include "net/path_spec.h"
#include "net/transport_error.h"
#include "util/clock.h"

namespace orlind::messenger {

struct DialRequest {
  std::string url;
  std::optional<std::string> network;
  PathMemory memory;
  std::chrono::milliseconds connect_timeout{15000};
  std::chrono::milliseconds poll{200};
};

struct Dialed {
  std::unique_ptr<Link> link;
  Way way;
  net::PathSpec worked;
  net::PathSpec base;
};

class Dialer {
 public:
  virtual ~Dialer() = default;
  // The first connection that opened, or the error of the attempt that counts.
  virtual std::expected<Dialed, net::TransportError> dial(const DialRequest& request) = 0;
};

class DirectDialer final : public Dialer {
 public:
  // `clock` measures send progress of the connections; the system clock when null.
  explicit DirectDialer(const util::Clock* clock = nullptr) : clock_(clock) {}
  std::expected<Dialed, net::TransportError> dial(const DialRequest& request) override;

 private:
  const util::Clock* clock_;
};

}  // namespace orlind::messenger
