#include "messenger/engine/dialer.h"

#include "net/doh/doh_resolve.h"
#include "net/strategy/open.h"
#include "util/expected.h"
#include "util/utf8.h"

namespace orlind::messenger {

std::shared_ptr<net::strategy::Limiter> limiter_for(std::string_view url, net::DialState& state) {
  if (util::trim_white_space(url).starts_with("https://")) return state.limiter();
  return std::make_shared<net::strategy::Limiter>();
}

std::expected<Dialed, net::TransportError> StrategyDialer::dial(const DialRequest& request) {
  const util::Clock& clock = clock_ ? *clock_ : util::system_clock();
  net::strategy::Resolver resolver;
  if (request.memory.doh_blocked)
    resolver = [](std::string_view host) { return net::strategy::doh_skipped(host); };
  else
    resolver = [this, &clock](std::string_view host) {
      return net::strategy::doh_resolve(host, state_.doh_cache(), clock, &state_);
    };
  net::strategy::AttemptSetting setting;
  setting.limiter = limiter_for(request.url, state_);
  setting.background = &state_.background();
  setting.state = &state_;
  setting.connect_timeout = request.connect_timeout;
  setting.poll = request.poll;
  auto opened = net::strategy::open(request.url, request.memory, resolver, setting);
  ORLIND_TRY(std::move(opened));
  Dialed dialed;
  dialed.link = std::make_unique<ConnectionLink>(std::move(opened->connection));
  dialed.way = opened->way;
  dialed.worked = std::move(opened->worked);
  dialed.base = std::move(opened->base);
  return dialed;
}

}  // namespace orlind::messenger
