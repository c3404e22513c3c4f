#include "net/dial_state.h"

#include "net/tls.h"

namespace orlind::net {

DialState::DialState(std::shared_ptr<ServerDirectory> servers)
    : servers_(servers ? std::move(servers) : std::make_shared<ServerDirectory>()),
      tls_(std::make_unique<tls::ContextCache>()) {}

DialState::~DialState() {
  stop();
}

std::optional<strategy::Hint> DialState::hint_for(std::string_view url) const {
  return strategy::hint_for(route_hints_, servers_->hints, url);
}

}  // namespace orlind::net
