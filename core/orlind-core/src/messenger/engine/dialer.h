#pragma once
// How the engine obtains a connection. The engine asks for one URL with what
// the path memory knows; the dialler decides how attempts are ordered and
// raced. `StrategyDialer` plans the ways to the URL, races them and falls
// back to addresses looked up over DNS-over-HTTPS; tests plug in their own.
#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "messenger/base/path_memory.h"
#include "messenger/engine/link.h"
#include "net/dial_state.h"
#include "net/path_spec.h"
#include "net/strategy/limiter.h"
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

// Dialers may be called from the engine thread and from its pre-open thread.
class Dialer {
 public:
  virtual ~Dialer() = default;
  // The first connection that opened, or the error of the attempt that counts.
  virtual std::expected<Dialed, net::TransportError> dial(const DialRequest& request) = 0;
};

class StrategyDialer final : public Dialer {
 public:
  // Dials with what `state` (the messenger's dialling state, which must
  // outlive the dialler) knows and keeps its background threads there.
  // `clock` times the DNS-over-HTTPS cache; the system clock when null.
  explicit StrategyDialer(net::DialState& state, const util::Clock* clock = nullptr)
      : state_(state), clock_(clock) {}
  std::expected<Dialed, net::TransportError> dial(const DialRequest& request) override;

 private:
  net::DialState& state_;
  const util::Clock* clock_;
};

// The attempt limiter for dials towards a URL: the dialling state's one for
// "https://" URLs, a fresh unshared one for anything else.
std::shared_ptr<net::strategy::Limiter> limiter_for(std::string_view url, net::DialState& state);

}  // namespace orlind::messenger
